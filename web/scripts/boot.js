// Start-up wiring; the only place that listens for the document being ready.

// Refusals of the content rules go to the developer console as errors, from the first one on.
document.addEventListener("securitypolicyviolation", reportPolicyViolation);

// A click anywhere outside the account menu closes it (clicks inside stop before the document).
document.addEventListener("click", closeStAccountMenu);

// Tab and Escape of the topmost overlay come before every other key handler.
document.addEventListener("keydown", onOverlayKey, true);

// The controls' actions first, so that every later listener of the same element comes after it.
document.addEventListener("DOMContentLoaded", function () { bindMarkupActions(document); });
document.addEventListener("DOMContentLoaded", bootConsole);

async function bootConsole() {
  await detectNativeClient();
  if (!authToken) {
    showLoginWindow();
  } else {
    hideLoginWindow();
    initApp();
  }
}
