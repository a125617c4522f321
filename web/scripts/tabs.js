// Workspace tabs and the administration bar.

// The loader each tab starts when it is shown.
var TAB_LOADERS = {
  computers: "loadComputers",
  status: "loadSystemStatus",
  users: "loadUsers",
  policies: "loadPolicies",
  sessions: "loadSessions",
  audit: "loadAuditLogs",
  enroll: "loadSystemStatus"
};

function switchTab(tab, button) {
  if (!Object.prototype.hasOwnProperty.call(TAB_LOADERS, tab)) return;
  var section = document.getElementById("tab-" + tab);
  var workspace = document.getElementById("stMainWorkspace");
  if (!section) return;

  document.querySelectorAll(".tab-btn").forEach(function (btn) {
    btn.classList.toggle("active", btn.dataset.tab === tab);
    btn.setAttribute("aria-selected", String(btn.dataset.tab === tab));
  });
  workspace.querySelectorAll(":scope > section").forEach(function (el) {
    el.style.display = "none";
  });
  if (button) button.classList.add("active");

  if (tab === "computers") {
    section.style.display = "flex";
    workspace.classList.remove("admin-dark-mode");
  } else {
    section.style.display = "block";
    workspace.classList.add("admin-dark-mode");
    document.getElementById("stAdminSubbar").classList.add("visible");
    document.getElementById("btnToolbarAdminConsole").classList.add("active-mode");
  }
  workspace.scrollTop = 0;
  runPageAction(TAB_LOADERS[tab]);
}

function toggleAdminConsoleBar() {
  var visible = document.getElementById("stAdminSubbar").classList.toggle("visible");
  document.getElementById("btnToolbarAdminConsole").classList.toggle("active-mode", visible);
}

// The toolbar's "↻" button.
function refreshComputerList() {
  runPageAction("loadComputers");
  runPageAction("loadSystemStatus");
  showToast("Computer list refreshed");
}
