// Account menu under the account block of the toolbar.

function toggleStAccountMenu(event) {
  if (event) event.stopPropagation();
  document.getElementById("menuGatewayHost").textContent = getGatewayHostPort() || ORVA_LOCAL_GATEWAY_HOST;
  document.getElementById("stAccountMenu").classList.toggle("open");
}

function closeStAccountMenu() {
  document.getElementById("stAccountMenu").classList.remove("open");
}

function onAccountTriggerKey(event) {
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    toggleStAccountMenu(event);
  } else if (event.key === "Escape") {
    closeStAccountMenu();
  }
}
