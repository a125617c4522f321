// Key names as the UI Events standard gives them, whichever engine reported the key. WebKitGTK
// calls the Windows/Super key "Super" with code "OSLeft"; the host expects "Meta" and "MetaLeft",
// as other engines send them. No DOM access.

var LEGACY_KEY_NAMES = { Super: "Meta", OS: "Meta", Hyper: "Meta", Win: "Meta" };
var LEGACY_KEY_CODES = { OSLeft: "MetaLeft", OSRight: "MetaRight" };

function standardKeyName(key) {
  return Object.prototype.hasOwnProperty.call(LEGACY_KEY_NAMES, key) ? LEGACY_KEY_NAMES[key] : key;
}

function standardKeyCode(code) {
  return Object.prototype.hasOwnProperty.call(LEGACY_KEY_CODES, code) ? LEGACY_KEY_CODES[code] : code;
}
