// The page's one confirmation and text-entry dialog (modalOrvaDialog), used instead of the
// browser's blocking confirm() and prompt().

var DIALOG_FOCUS_DELAY_MS = 40;

// Settles the dialog on screen as cancelled; set while a dialog is showing.
var cancelShownDialog = null;

// Resolves with the field's text or null (prompt), or with true or false (confirmation).
// Opening a dialog while another is showing answers the earlier one as cancelled.
function orvaDialog({ title = "Confirm Action", message = "", showInput = false, defaultValue = "" } = {}) {
  if (cancelShownDialog) cancelShownDialog();

  var overlay = document.getElementById("modalOrvaDialog");
  var input = document.getElementById("orvaDialogInput");
  var okBtn = document.getElementById("orvaDialogOkBtn");
  var cancelBtn = document.getElementById("orvaDialogCancelBtn");
  var closeBtn = document.getElementById("orvaDialogCloseBtn");

  document.getElementById("orvaDialogTitle").textContent = String(title);
  document.getElementById("orvaDialogMessage").textContent = String(message);
  document.getElementById("orvaDialogInputWrap").style.display = showInput ? "" : "none";
  input.value = showInput && defaultValue != null ? String(defaultValue) : "";

  return new Promise(function (resolve) {
    var settled = false;
    var focusTimer = null;

    function settle(confirmed) {
      if (settled) return;
      settled = true;
      clearTimeout(focusTimer);
      overlay.classList.remove("active");
      returnFocusFrom(overlay);
      okBtn.removeEventListener("click", onOk);
      cancelBtn.removeEventListener("click", onCancel);
      closeBtn.removeEventListener("click", onCancel);
      input.removeEventListener("keydown", onKey);
      if (cancelShownDialog === onCancel) cancelShownDialog = null;
      if (showInput) resolve(confirmed ? input.value : null);
      else resolve(confirmed);
    }
    function onOk() { settle(true); }
    function onCancel() { settle(false); }
    function onKey(event) {
      if (event.key === "Enter") {
        event.preventDefault();
        settle(true);
      } else if (event.key === "Escape") {
        event.preventDefault();
        settle(false);
      }
    }

    okBtn.addEventListener("click", onOk);
    cancelBtn.addEventListener("click", onCancel);
    closeBtn.addEventListener("click", onCancel);
    input.addEventListener("keydown", onKey);
    cancelShownDialog = onCancel;

    noteOverlayOpener(overlay);
    overlay.classList.add("active");
    focusTimer = setTimeout(function () {
      if (showInput) {
        input.focus();
        input.select();
      } else {
        okBtn.focus();
      }
    }, DIALOG_FOCUS_DELAY_MS);
  });
}

function orvaConfirm(title, message) {
  return orvaDialog({ title: title, message: message });
}

function orvaPrompt(title, message, defaultValue = "") {
  return orvaDialog({ title: title, message: message, showInput: true, defaultValue: defaultValue });
}
