// Mouse and keyboard of the remote session, and its control actions: view-only, blank screen,
// lock, reboot and the special keys. Every message goes out through sendInput.

var isViewOnly = false;
var isBlankScreen = false;
// Time of the last sent mouse_move (monotonic ms); kept for the page's life, like the two flags.
var lastMoveTime = 0;
var MOVE_INTERVAL_MS = 16;
var CLIPBOARD_READ_DELAY_MS = 180;
var CHORD_CODES = { KeyC: true, KeyX: true, KeyA: true, KeyZ: true };
var CLIPBOARD_READ_CODES = { KeyC: true, KeyX: true };

// Keys the host holds down because this page sent their key_down (code -> key). When the page
// can no longer see their release (the window loses focus, view-only starts, the session ends)
// it sends the key_up itself, so no modifier stays stuck on the host.
var heldRemoteKeys = new Map();
// Set by Escape in the session window: the keys then stay with the page (Tab moves between the
// window's controls) until the remote picture has the focus again. A keyboard user reaches the
// toolbar and the drawers this way; without it every key goes to the remote computer.
var sessionKeysWithPage = false;
var pendingClipboardReads = [];
var keyReleaseOnFocusLossInstalled = false;
// Keys whose press stayed with the page (in a dialog, a field, an overlay above the session):
// their release stays too, even when the focus is back in the session window by then (Enter on
// a dialog's button closes it at the press and hands the focus back to the button that opened it).
var keysPressedLocally = new Set();

function getNormalizedCoords(e, canvas) {
  var box = canvas.getBoundingClientRect();
  return letterboxedCoords(box, canvas.width, canvas.height, e.clientX, e.clientY);
}

function sessionWindowShown() {
  return document.getElementById("remoteModal").classList.contains("active");
}

function sendKeyMessage(ws, type, key, code) {
  key = standardKeyName(key);
  code = standardKeyCode(code);
  if (!sendInput(ws, { type: type, key: key, code: code })) return;
  if (type === "key_down") heldRemoteKeys.set(code, key);
  else heldRemoteKeys.delete(code);
}

function releaseHeldRemoteKeys() {
  var held = Array.from(heldRemoteKeys.entries());
  heldRemoteKeys.clear();
  for (var i = 0; i < held.length; i++) sendInput(activeStreamWS, { type: "key_up", key: held[i][1], code: held[i][0] });
}

// A new channel (or a closed one) knows nothing of keys held on the old one.
function forgetHeldRemoteKeys() {
  heldRemoteKeys.clear();
}

function cancelPendingInputTimers() {
  pendingClipboardReads.forEach(clearTimeout);
  pendingClipboardReads = [];
}

function installKeyReleaseOnFocusLoss() {
  if (keyReleaseOnFocusLossInstalled) return;
  keyReleaseOnFocusLossInstalled = true;
  window.addEventListener("blur", releaseHeldRemoteKeys);
  document.addEventListener("keydown", noteLocalKeyPress, true);
  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "hidden") releaseHeldRemoteKeys();
  });
}

// Before any handler acts on the press (and may move the focus): does it stay with the page?
function noteLocalKeyPress(e) {
  if (keyEventForwardable(e)) keysPressedLocally.delete(e.code);
  else keysPressedLocally.add(e.code);
}

// The remote computer is a Mac when its record in the computer list says darwin.
function remoteIsMac() {
  if (!activeSession) return false;
  var id = activeSessionStreamerId || activeSession.streamer_id;
  var record = (cachedStreamers || []).find(function (s) { return s && s.id === id; });
  return !!record && String(record.platform || "").toLowerCase().indexOf("darwin") !== -1;
}

function setupInputHandlers(ws) {
  var canvas = document.getElementById("desktopCanvas");
  canvas.onfocus = onSessionPictureFocus;
  canvas.onmousemove = function (e) {
    if (isViewOnly) return;
    var now = performance.now();
    if (now - lastMoveTime < MOVE_INTERVAL_MS) return;
    lastMoveTime = now;
    var pos = getNormalizedCoords(e, canvas);
    sendInput(activeStreamWS, { type: "mouse_move", x: pos.x, y: pos.y });
  };
  canvas.onmousedown = function (e) {
    runPageAction("resumeRemoteAudioForClick");
    if (isViewOnly) return;
    var pos = getNormalizedCoords(e, canvas);
    sendInput(activeStreamWS, { type: "mouse_down", button: e.button, x: pos.x, y: pos.y });
    setTimeout(function () { runPageAction("tryPushLocalClipboardToRemote", true); }, 0);
  };
  canvas.onmouseup = function (e) {
    if (isViewOnly) return;
    var pos = getNormalizedCoords(e, canvas);
    sendInput(activeStreamWS, { type: "mouse_up", button: e.button, x: pos.x, y: pos.y });
  };
  canvas.oncontextmenu = function (e) {
    e.preventDefault();
  };
  canvas.onwheel = function (e) {
    if (isViewOnly) return;
    e.preventDefault();
    sendInput(activeStreamWS, { type: "wheel", delta_y: e.deltaY });
  };
  // Window handlers, each replaced at every attach: paste and copy, then the keys.
  runPageAction("installSessionPasteHandler");
  runPageAction("installSessionCopyHandler");
  window.onkeydown = handleSessionKeyDown;
  window.onkeyup = handleSessionKeyUp;
  installKeyReleaseOnFocusLoss();
  return ws;
}

// Any overlay shown besides the session window lies above it (a dialog, the management window,
// the login window) and owns the keyboard. The login window keeps its class when hidden.
function overlayAboveSession() {
  var open = document.querySelectorAll(".modal-overlay.active");
  for (var i = 0; i < open.length; i++) {
    if (open[i].id !== "remoteModal" && open[i].getClientRects().length > 0) return true;
  }
  return false;
}

// Text the user selected in the page (a chat message, say), which a copy key copies here.
function pageTextSelected() {
  var selection = window.getSelection ? window.getSelection() : null;
  return !!selection && !selection.isCollapsed && String(selection).length > 0;
}

function isCopyKey(e) {
  return (e.ctrlKey || e.metaKey) && e.code === "KeyC";
}

// Keys go to the host only from the session window itself (its picture, its toolbar buttons, the
// page around them), never from a text field, an overlay above it, or a copy of selected text.
function keyEventForwardable(e) {
  if (isViewOnly || !activeStreamWS || !sessionWindowShown() || overlayAboveSession()) return false;
  var target = e.target;
  var tag = target && target.tagName;
  if (tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA") return false;
  if (sessionKeysWithPage && target !== document.getElementById("desktopCanvas")) return false;
  if (target && target !== document.body && target !== document.documentElement && target !== document &&
      target !== window && !document.getElementById("remoteModal").contains(target)) return false;
  if (isCopyKey(e) && pageTextSelected()) return false;
  return e.key !== "Escape";
}

function handleSessionKeyDown(e) {
  if (e.key === "Escape" && sessionWindowShown() && !overlayAboveSession() && !e.defaultPrevented) {
    focusSessionToolbar();
    return;
  }
  if (!keyEventForwardable(e)) return;
  // The session's clipboard and file shortcuts may take the key first.
  if (runPageAction("handleSessionShortcutKey", e) === true) return;
  var ws = activeStreamWS;
  e.preventDefault();
  if ((e.ctrlKey || e.metaKey) && CHORD_CODES[e.code] === true) {
    var mod = remoteIsMac() ? { key: "Meta", code: "MetaLeft" } : { key: "Control", code: "ControlLeft" };
    sendKeyMessage(ws, "key_down", mod.key, mod.code);
    sendKeyMessage(ws, "key_down", e.key, e.code);
    sendKeyMessage(ws, "key_up", e.key, e.code);
    sendKeyMessage(ws, "key_up", mod.key, mod.code);
    if (CLIPBOARD_READ_CODES[e.code] === true) {
      pendingClipboardReads.push(setTimeout(function () {
        sendInput(activeStreamWS, { type: "clipboard_get" });
        sendInput(activeStreamWS, { type: "clipboard_files_get" });
      }, CLIPBOARD_READ_DELAY_MS));
    }
    return;
  }
  sendKeyMessage(ws, "key_down", e.key, e.code);
}

// A key-up also goes out when the host holds that key from this page, even where a key-up would
// otherwise stay local (focus moved into a text field while it was down).
function handleSessionKeyUp(e) {
  if (e.key === "Escape") return;
  var heldByHost = !!activeStreamWS && heldRemoteKeys.has(standardKeyCode(e.code));
  var local = keysPressedLocally.delete(e.code) || !keyEventForwardable(e);
  if (local && !heldByHost) return;
  e.preventDefault();
  sendKeyMessage(activeStreamWS, "key_up", e.key, e.code);
}

// Escape: the focus goes to the session toolbar's first control and the keys stay with the page.
function focusSessionToolbar() {
  sessionKeysWithPage = true;
  var controls = document.querySelector("#remoteModal .session-controls");
  var first = controls ? focusableIn(controls)[0] : null;
  if (first && !controls.contains(document.activeElement)) first.focus();
}

// The remote picture has the focus (by Tab, by a click, or as the window opens): keys go to the
// remote computer again.
function onSessionPictureFocus() {
  sessionKeysWithPage = false;
}

function setToggleButton(id, text, style) {
  var button = document.getElementById(id);
  button.textContent = text;
  button.className = "btn btn-sm " + style;
}

function toggleViewOnlyMode() {
  isViewOnly = !isViewOnly;
  runPageAction("updateKeyboardGrab");
  if (isViewOnly) {
    releaseHeldRemoteKeys();
    setToggleButton("btnViewOnly", "👁️ View Only", "btn-primary");
    showToast("View-Only Mode enabled (mouse/keyboard input paused)");
  } else {
    setToggleButton("btnViewOnly", "🖱️ Control ON", "btn-outline");
    showToast("Interactive Mouse/Keyboard Control enabled");
  }
}

function toggleBlankScreen() {
  isBlankScreen = !isBlankScreen;
  if (isBlankScreen) {
    setToggleButton("btnBlankScreen", "👁️ Blanked", "btn-danger");
    showToast("Privacy Screen activated: local monitor obscured");
  } else {
    setToggleButton("btnBlankScreen", "👁️ Blank Screen", "btn-outline");
    showToast("Privacy Screen deactivated");
  }
  sendInput(activeStreamWS, { type: "blank_screen", enabled: isBlankScreen });
}

function lockRemoteHost() {
  if (!streamChannelOpen()) return;
  sendInput(activeStreamWS, { type: "command", command: "lock" });
  showToast("Dispatched Workstation Lock signal");
}

async function rebootCurrentHost() {
  if (!streamChannelOpen()) return;
  var confirmed = await orvaConfirm("Reboot Remote Host",
    "Are you sure you want to reboot the remote computer? It will automatically reconnect when ORVA Streamer starts back up.");
  if (!confirmed || !streamChannelOpen()) return;
  sendInput(activeStreamWS, { type: "command", command: "reboot" });
  showToast("Reboot command sent to remote host");
}

function sendSpecialKey(key) {
  if (key && streamChannelOpen()) {
    sendInput(activeStreamWS, { type: "command", command: "special_key", key: key });
    showToast("Sent " + key + " sequence");
  }
  document.getElementById("specialKeySelect").value = "";
}
