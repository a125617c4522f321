// Account menu under the account block of the toolbar. From the keyboard: Enter, Space or Down on
// the block opens it on its first item, Up and Down move between the items, Escape (and Tab, which
// leaves it) closes it, Escape with the focus back on the block.

function toggleStAccountMenu(event) {
  if (event) event.stopPropagation();
  document.getElementById("menuGatewayHost").textContent = getGatewayHostPort() || ORVA_LOCAL_GATEWAY_HOST;
  var open = document.getElementById("stAccountMenu").classList.toggle("open");
  document.getElementById("stAccountDropdownTrigger").setAttribute("aria-expanded", String(open));
}

function closeStAccountMenu() {
  var menu = document.getElementById("stAccountMenu");
  if (!menu.classList.contains("open")) return;
  menu.classList.remove("open");
  document.getElementById("stAccountDropdownTrigger").setAttribute("aria-expanded", "false");
}

function accountMenuItems() {
  return Array.prototype.slice.call(document.querySelectorAll("#stAccountMenu .st-menu-item"));
}

function onAccountTriggerKey(event) {
  if (event.key === "Enter" || event.key === " " || event.key === "ArrowDown") {
    event.preventDefault();
    var menu = document.getElementById("stAccountMenu");
    if (event.key === "ArrowDown" && menu.classList.contains("open")) {
      accountMenuItems()[0].focus();
      return;
    }
    toggleStAccountMenu(event);
    if (menu.classList.contains("open")) accountMenuItems()[0].focus();
  } else if (event.key === "Escape") {
    closeStAccountMenu();
  }
}

function onAccountMenuKey(event) {
  var items = accountMenuItems();
  var at = items.indexOf(document.activeElement);
  if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    var step = event.key === "ArrowDown" ? 1 : -1;
    items[(at + step + items.length) % items.length].focus();
  } else if (event.key === "Home" || event.key === "End") {
    event.preventDefault();
    items[event.key === "Home" ? 0 : items.length - 1].focus();
  } else if (event.key === "Escape") {
    event.preventDefault();
    closeStAccountMenu();
    document.getElementById("stAccountDropdownTrigger").focus();
  } else if (event.key === "Tab") {
    closeStAccountMenu();
  }
}
