// Overlays and calls into screens by name.

// Opening an overlay moves the focus into it; closing it brings the focus back (overlay-focus.js).
function openModal(id) {
  var el = document.getElementById(id);
  if (!el) return;
  if (!el.classList.contains("active")) noteOverlayOpener(el);
  el.classList.add("active");
  focusIntoOverlay(el);
}

function closeModal(id) {
  var el = document.getElementById(id);
  if (!el || !el.classList.contains("active")) return;
  el.classList.remove("active");
  returnFocusFrom(el);
}

// Names already reported as missing, so the developer console gets one line per name.
var missingPageActions = {};

// The page function of that name, or null when no screen defines it. The shell's toolbar, tabs,
// refresh timer and the screens reach each other through this, so a screen can be added without
// the caller knowing more than its entry points' names; a name nobody defines is said once on the
// developer console instead of passing silently.
function findPageAction(name) {
  var fn = window[name];
  if (typeof fn === "function") return fn;
  if (!Object.prototype.hasOwnProperty.call(missingPageActions, name)) {
    missingPageActions[name] = true;
    console.warn("Page action not defined by any screen: " + name);
  }
  return null;
}

// Calls the page function of that name with the remaining arguments, when a screen defines it.
function runPageAction(name) {
  var fn = findPageAction(name);
  if (!fn) return undefined;
  return fn.apply(null, Array.prototype.slice.call(arguments, 1));
}
