// Toast messages: bottom right, newest last, each gone 4.3 s after it appeared.

var TOAST_LIFETIME_MS = 4000;
var TOAST_FADE_MS = 300;

// Only type "error" changes the look; any other type shows as success. The message is text.
function showToast(message, type) {
  var isError = type === "error";
  var toast = document.createElement("div");
  toast.className = "toast " + (isError ? "toast-error" : "toast-success");
  toast.setAttribute("role", isError ? "alert" : "status");
  toast.textContent = (isError ? "⚠️" : "✓") + " " + String(message);
  document.getElementById("toastContainer").appendChild(toast);
  setTimeout(function () {
    toast.style.opacity = "0";
    setTimeout(function () { toast.remove(); }, TOAST_FADE_MS);
  }, TOAST_LIFETIME_MS);
}
