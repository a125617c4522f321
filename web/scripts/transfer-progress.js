// The session window's progress panel for the file transfer in progress: title, file name, bar,
// bytes done, the average speed since the transfer began, and a Cancel for the running transfer.

var transferHudHideTimer = null;
// The transfer the panel measures: its file name, when and at which offset it began, and the
// last offset shown. A new name or an offset going backwards starts a new measurement.
var transferHudRun = null;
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
  var percent = transferPercent(done, total);

  panel.hidden = false;
  document.getElementById("transferProgressTitle").textContent = String(title);
  document.getElementById("transferProgressName").textContent = name;
  document.getElementById("transferProgressBar").style.width = percent + "%";
  document.getElementById("transferProgressStats").textContent =
    formatBytes(done) + " / " + formatBytes(total) + " (" + percent + "%)";
  document.getElementById("transferProgressSpeed").textContent =
    transferSpeedText(done - transferHudRun.startOffset, now - transferHudRun.startedAt);

  clearTimeout(transferHudHideTimer);
  transferHudHideTimer = null;
  if (hideDelayMs > 0) {
    transferHudHideTimer = setTimeout(function () {
      transferHudHideTimer = null;
      panel.hidden = true;
    }, hideDelayMs);
  }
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
