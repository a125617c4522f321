// Keys the desktop keeps for itself (Alt+Tab, the Super key, Alt+F4, Ctrl+Alt+arrows) reach the
// remote computer while the native window grabs the keyboard for the page. The grab is asked for
// while the session window has focus and either the pointer is over the remote picture or the
// "⌨️ Capture Keys" toggle is on; leaving the picture, turning the toggle off, the window losing
// focus, an overlay opening above the session and the end of the session let it go, and every key
// the host holds from this page goes up. Browsers offer no such grab: there the toggle stays hidden.

var captureKeysToggled = false;
var pointerOverPicture = false;
// The last state asked of the window, and what it answered.
var keyboardGrabAsked = false;
var keyboardGrabHeld = false;
var keyCaptureInstalled = false;

function nativeKeyboardGrab() {
  var handlers = window.webkit && window.webkit.messageHandlers;
  return handlers && handlers.orvaKeyboardGrab ? handlers.orvaKeyboardGrab : null;
}

function keyCaptureWanted() {
  return !!activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN && sessionWindowShown() && !isViewOnly &&
    document.hasFocus() && !overlayAboveSession() && (pointerOverPicture || captureKeysToggled);
}

function showKeyCaptureState() {
  var tag = document.getElementById("keyCaptureTag");
  if (tag) tag.hidden = !keyboardGrabHeld;
  var button = document.getElementById("btnCaptureKeys");
  if (button) {
    button.className = "btn btn-sm " + (captureKeysToggled ? "btn-primary" : "btn-outline");
    button.setAttribute("aria-pressed", captureKeysToggled ? "true" : "false");
  }
}

function updateKeyboardGrab() {
  var grab = nativeKeyboardGrab();
  var wanted = keyCaptureWanted();
  if (!grab || wanted === keyboardGrabAsked) return;
  keyboardGrabAsked = wanted;
  // Keys held while the grab goes would otherwise stay down on the host.
  if (!wanted) releaseHeldRemoteKeys();
  // What the window answers, once it has taken or let go of the keyboard, is what the page shows.
  Promise.resolve(grab.postMessage(wanted)).then(function (held) {
    if (wanted !== keyboardGrabAsked) return;
    keyboardGrabHeld = held === true;
    showKeyCaptureState();
  }, function (err) {
    console.error("Keyboard grab failed:", err);
    // A window that could not answer a release is not shown as still holding the keys.
    if (!wanted && wanted === keyboardGrabAsked) {
      keyboardGrabHeld = false;
      showKeyCaptureState();
    }
  });
}

function toggleCaptureKeys() {
  captureKeysToggled = !captureKeysToggled;
  showKeyCaptureState();
  updateKeyboardGrab();
}

// Once per page: the toggle appears where the window can grab, and every change that bears on
// the grab is watched.
function installKeyCapture() {
  if (keyCaptureInstalled || !nativeKeyboardGrab()) return;
  keyCaptureInstalled = true;
  document.getElementById("btnCaptureKeys").hidden = false;
  var canvas = document.getElementById("desktopCanvas");
  canvas.addEventListener("mouseenter", function () { pointerOverPicture = true; updateKeyboardGrab(); });
  canvas.addEventListener("mouseleave", function () { pointerOverPicture = false; updateKeyboardGrab(); });
  window.addEventListener("focus", updateKeyboardGrab);
  window.addEventListener("blur", updateKeyboardGrab);
  var overlays = new MutationObserver(updateKeyboardGrab);
  document.querySelectorAll(".modal-overlay").forEach(function (overlay) {
    overlays.observe(overlay, { attributes: true, attributeFilter: ["class"] });
  });
  showKeyCaptureState();
}
