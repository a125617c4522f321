// The keyboard focus and the overlays. An overlay that opens takes the focus (onto the control
// marked data-initial-focus, else the first control of its body, else its first control; the
// screen's own code may then move it on), Tab and Shift+Tab go round inside the topmost overlay
// only, Escape closes the overlays that a Cancel closes, and when an overlay closes the focus goes
// back to the control that had it before, so that it is never left on the page's body. The
// management window keeps its own keys (manage.js) and uses the same helpers.

// Overlay id -> the element that had the focus when it opened.
var overlayReturnFocus = {};

// Overlays that Escape closes, and how (the same as their Cancel or "✕").
var OVERLAY_ESCAPE_CLOSERS = {
  modalGatewaySwitch: function () { closeModal("modalGatewaySwitch"); },
  modalAddUser: function () { closeModal("modalAddUser"); },
  modalAddGroup: function () { closeModal("modalAddGroup"); },
  modalSyslogConfig: function () { closeModal("modalSyslogConfig"); },
  playbackModal: function () { runPageAction("closePlaybackModal"); }
};

var FOCUSABLE_SELECTOR = "button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])";

// Whether `el` is a control the keyboard can reach now (shown, enabled, in the tab order).
function isFocusable(el) {
  return el.matches(FOCUSABLE_SELECTOR) && !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0 &&
    getComputedStyle(el).visibility !== "hidden";
}

// The controls in `root` that Tab reaches, in document order.
function focusableIn(root) {
  return Array.prototype.filter.call(root.querySelectorAll(FOCUSABLE_SELECTOR), isFocusable);
}

function overlayShowing(el) {
  return !!el && el.classList.contains("active") && el.style.display !== "none";
}

// The overlay that takes the keyboard: the dialog above all, then the management window, then
// the last shown of the others (they share one level, later ones on top).
function topOverlay() {
  var dialog = document.getElementById("modalOrvaDialog");
  if (overlayShowing(dialog)) return dialog;
  var manage = document.getElementById("modalRemoteManage");
  if (overlayShowing(manage)) return manage;
  var open = Array.prototype.filter.call(document.querySelectorAll(".modal-overlay"), overlayShowing);
  return open.length ? open[open.length - 1] : null;
}

// Notes where the focus is as `overlay` opens, so that closing it can bring the focus back.
function noteOverlayOpener(overlay) {
  var focused = document.activeElement;
  if (focused && focused !== document.body && !overlay.contains(focused)) overlayReturnFocus[overlay.id] = focused;
}

// Puts the focus into a newly shown overlay, unless it is there already.
function focusIntoOverlay(overlay) {
  if (overlay.contains(document.activeElement)) return;
  var marked = overlay.querySelector("[data-initial-focus]");
  var body = overlay.querySelector(".modal-body");
  var target = marked && focusableIn(overlay).indexOf(marked) !== -1 ? marked : (body && focusableIn(body)[0]) || focusableIn(overlay)[0];
  if (target) target.focus({ preventScroll: true });
}

// After `overlay` has closed: the focus, when it was inside (or is lost to the body), goes back to
// where it was before the overlay opened, or into the overlay still shown.
function returnFocusFrom(overlay) {
  var target = overlayReturnFocus[overlay.id];
  delete overlayReturnFocus[overlay.id];
  var focused = document.activeElement;
  if (focused && focused !== document.body && !overlay.contains(focused)) return;
  if (target && target.isConnected && isFocusable(target)) {
    target.focus({ preventScroll: true });
    return;
  }
  var below = topOverlay();
  if (below) focusIntoOverlay(below);
  else focusShownScreen();
}

// The first control of the workspace's shown section (the computer list on its tab).
function focusShownScreen() {
  var sections = document.querySelectorAll("#stMainWorkspace > section");
  for (var i = 0; i < sections.length; i++) {
    if (sections[i].style.display === "none") continue;
    var first = focusableIn(sections[i])[0];
    if (first) first.focus({ preventScroll: true });
    return;
  }
}

// Redraws `container` with `draw()` and keeps the focus in it when it was there: on the control
// at the same place, or the last one, or else on `fallback`.
function redrawKeepingFocus(container, draw, fallback) {
  var before = focusableIn(container);
  var at = before.indexOf(document.activeElement);
  draw();
  if (at === -1 || container.contains(document.activeElement)) return;
  var after = focusableIn(container);
  var target = after[Math.min(at, after.length - 1)] || fallback;
  if (target) target.focus({ preventScroll: true });
}

// Tab and Shift+Tab go round the controls of `overlay`; a focus outside it comes back in.
function keepTabIn(overlay, event) {
  var list = focusableIn(overlay);
  if (!list.length) return;
  var first = list[0], last = list[list.length - 1];
  var current = document.activeElement;
  if (!overlay.contains(current)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (event.shiftKey && current === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && current === last) {
    event.preventDefault();
    first.focus();
  }
}

// Keys for the topmost overlay, before any other handler. The session window's keys go to the
// remote computer while its picture or toolbar has them (session-input.js), so Tab stays its
// own there.
function onOverlayKey(event) {
  var overlay = topOverlay();
  if (!overlay || overlay.id === "modalRemoteManage") return;
  if (event.key === "Tab") {
    if (overlay.id === "remoteModal" && runPageAction("keyEventForwardable", event)) return;
    keepTabIn(overlay, event);
  } else if (event.key === "Escape" && Object.prototype.hasOwnProperty.call(OVERLAY_ESCAPE_CLOSERS, overlay.id)) {
    event.preventDefault();
    OVERLAY_ESCAPE_CLOSERS[overlay.id]();
  }
}

// The session window's drawers: an opened drawer takes the focus; one that closes with the focus
// inside hands it to the toolbar button that opens it (data-drawer names the drawer).
function focusIntoDrawer(drawer) {
  var first = focusableIn(drawer)[0];
  if (first) first.focus({ preventScroll: true });
}

function focusDrawerOpener(drawer) {
  if (!drawer.contains(document.activeElement)) return;
  var opener = document.querySelector('[data-drawer="' + drawer.id + '"]');
  if (opener) opener.focus({ preventScroll: true });
}
