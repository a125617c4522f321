// The session window's progress panel for the file transfer in progress: title, file name, bar,
// bytes done, the average speed since the transfer began with the time left, and a Cancel for
// the running transfer. Progress within one transfer is painted a few times a second at most (a
// fast transfer reports a chunk every few milliseconds); a new title, a new file, the end and a
// hide are painted at once.

var TRANSFER_HUD_PAINT_MS = 250;
// A screen reader hears a transfer at its start, at each quarter and at its end, not at every
// paint; the last thing it was told.
var TRANSFER_ANNOUNCE_STEP_PERCENT = 25;
var transferAnnounced = null;
var transferHudHideTimer = null;
// The transfer the panel measures: its file name, when and at which offset it began, and the
// last offset shown. A new name or an offset going backwards starts a new measurement.
var transferHudRun = null;
// What the panel shows now ({title, name}) and when it was painted; the latest progress that
// waits for its turn, and the timer that paints it.
var transferHudShown = null;
var transferHudPaintedAt = 0;
var transferHudPending = null;
var transferHudPaintTimer = null;
// What the Cancel button does for the running transfer, or null when none can be cancelled.
var transferCancelHandler = null;

function updateTransferProgressHUD(title, filename, offset, totalSize, hideDelayMs = 0) {
  var panel = document.getElementById("transferProgress");
  if (!panel) return;
  var done = Number(offset) || 0;
  var total = Number(totalSize) || 0;
  var name = filename == null ? "" : String(filename);
  var now = performance.now();
  if (!transferHudRun || transferHudRun.name !== name || done < transferHudRun.last) {
    transferHudRun = { name: name, startedAt: now, startOffset: done, last: done };
  }
  transferHudRun.last = done;
  var view = {
    title: String(title),
    name: name,
    done: done,
    total: total,
    speed: transferSpeedText(done - transferHudRun.startOffset, now - transferHudRun.startedAt),
    left: done < total ? transferTimeLeftText(total - done, done - transferHudRun.startOffset, now - transferHudRun.startedAt) : ""
  };

  clearTimeout(transferHudHideTimer);
  transferHudHideTimer = null;
  if (hideDelayMs > 0) {
    transferHudHideTimer = setTimeout(function () {
      transferHudHideTimer = null;
      panel.hidden = true;
    }, hideDelayMs);
  }

  var changed = panel.hidden || !transferHudShown || transferHudShown.title !== view.title || transferHudShown.name !== view.name;
  var wait = TRANSFER_HUD_PAINT_MS - (now - transferHudPaintedAt);
  if (changed || hideDelayMs > 0 || done >= total || wait <= 0) {
    paintTransferHUD(panel, view, now);
    return;
  }
  transferHudPending = view;
  if (!transferHudPaintTimer) {
    transferHudPaintTimer = setTimeout(function () {
      transferHudPaintTimer = null;
      if (transferHudPending) paintTransferHUD(panel, transferHudPending, performance.now());
    }, wait);
  }
}

function paintTransferHUD(panel, view, now) {
  transferHudPending = null;
  transferHudShown = { title: view.title, name: view.name };
  transferHudPaintedAt = now;
  var percent = transferPercent(view.done, view.total);
  panel.hidden = false;
  document.getElementById("transferProgressTitle").textContent = view.title;
  document.getElementById("transferProgressName").textContent = view.name;
  document.getElementById("transferProgressBar").style.width = percent + "%";
  document.getElementById("transferProgressStats").textContent =
    formatBytes(view.done) + " / " + formatBytes(view.total) + " (" + percent + "%)";
  document.getElementById("transferProgressSpeed").textContent = view.left ? view.speed + " · " + view.left : view.speed;
  announceTransfer(view, percent);
}

function announceTransfer(view, percent) {
  var announcer = document.getElementById("transferAnnouncer");
  if (!announcer) return;
  var step = Math.floor(percent / TRANSFER_ANNOUNCE_STEP_PERCENT) * TRANSFER_ANNOUNCE_STEP_PERCENT;
  var key = view.title + "\n" + view.name;
  if (transferAnnounced && transferAnnounced.key === key && transferAnnounced.step === step) return;
  transferAnnounced = { key: key, step: step };
  announcer.textContent = view.title + " " + view.name + ": " + percent + "%";
}

// The running transfer offers its cancel; the button acts on the last one that did.
function setTransferCancelHandler(handler) {
  transferCancelHandler = handler;
  var button = document.getElementById("transferProgressCancel");
  if (button) button.disabled = false;
}

// A finished transfer takes its cancel back (unless another transfer's is offered by now).
function clearTransferCancelHandler(handler) {
  if (transferCancelHandler !== handler) return;
  transferCancelHandler = null;
  var button = document.getElementById("transferProgressCancel");
  if (button) button.disabled = true;
}

function cancelRunningTransfer() {
  var handler = transferCancelHandler;
  clearTransferCancelHandler(handler);
  if (handler) handler();
}
