// Start-up wiring; the only place that listens for the document being ready.

// A click anywhere outside the account menu closes it (clicks inside stop before the document).
document.addEventListener("click", closeStAccountMenu);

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
