// The management window (modalRemoteManage): inventory, processes, services, software and a
// remote shell of one computer, each through the gateway's agent RPC.

var activeManageStreamerId = "";
var activeManageStreamerName = "";
var cachedProcesses = [];
var cachedServices = [];
var cachedSoftware = [];

var MANAGE_TERMINAL_FOCUS_DELAY_MS = 100;

// Tab -> its loader; the terminal only takes the focus.
var MANAGE_TABS = {
  sysinfo: function () { return loadRemoteSysInfo(); },
  processes: function () { return loadRemoteProcesses(); },
  services: function () { return loadRemoteServices(); },
  software: function () { return loadRemoteSoftware(); },
  terminal: function () {
    setTimeout(function () { document.getElementById("remoteTerminalInput").focus(); }, MANAGE_TERMINAL_FOCUS_DELAY_MS);
  }
};

function openRemoteManage(streamerId, name, initialTab = "sysinfo") {
  activeManageStreamerId = textOf(streamerId);
  activeManageStreamerName = textOf(name);
  document.getElementById("manageModalTitle").textContent = "Endpoint Management — " + activeManageStreamerName;
  installManageFocusTrap();
  openModal("modalRemoteManage");
  switchManageTab(initialTab);
  var tabButton = document.getElementById("btnMgmtTab-" + initialTab) || document.getElementById("btnManageClose");
  tabButton.focus();
}

// For the session window's toolbar: the computer the user connected to. The connect reply may
// leave its `streamer_id` out, and the window never falls back to another computer, where End Task
// or the shell would act on a machine the user did not choose.
function openManageCurrentSession(tab = "processes") {
  var id = currentSessionComputerId();
  if (!id) {
    showToast(MANAGE_NO_SESSION_COMPUTER, "error");
    return;
  }
  var title = document.getElementById("modalCompName");
  var name = title ? textOf(title.textContent).replace(/^Remote: /, "") : "";
  if (!name) {
    var record = cachedStreamers.find(function (s) { return textOf(s.id) === id; });
    name = record ? textOf(record.name) : id;
  }
  openRemoteManage(id, name, tab);
}

var MANAGE_NO_SESSION_COMPUTER = "The computer of this session is not known: open Terminal / TaskMgr from the computer list.";

// The id the user chose when connecting; only a page that does not keep it reads the connect
// reply's `streamer_id` instead. "" when there is no session.
function currentSessionComputerId() {
  if (typeof activeSessionStreamerId !== "undefined") return textOf(activeSessionStreamerId);
  return activeSession ? textOf(activeSession.streamer_id) : "";
}

// The focus goes back to where it was before the window opened (closeModal).
function closeRemoteManage() {
  closeModal("modalRemoteManage");
}

function switchManageTab(tab) {
  if (!Object.prototype.hasOwnProperty.call(MANAGE_TABS, tab)) return;
  for (var name in MANAGE_TABS) {
    var button = document.getElementById("btnMgmtTab-" + name);
    var active = name === tab;
    button.classList.toggle("btn-primary", active);
    button.classList.toggle("btn-outline", !active);
    button.setAttribute("aria-selected", String(active));
    document.getElementById("mgmtPane-" + name).hidden = !active;
  }
  MANAGE_TABS[tab]();
}

// One agent RPC. Resolves with the answer object; fails with the gateway's error text, "RPC
// request failed", the network failure or the JSON parser's message. A success without a body
// says the agent did it and had nothing to report.
async function callAgentRPC(action, params) {
  var reply = await callGateway("/api/v1/streamers/rpc", {
    method: "POST",
    body: { streamer_id: activeManageStreamerId, action: action, params: params || {} }
  });
  if (!reply.ok) throw new Error(gatewayErrorText(reply, "RPC request failed"));
  if (reply.bodyError) throw new Error(reply.bodyError);
  return reply.hasBody ? gatewayReplyObject(reply) : { success: true };
}

// --- Inventory -----------------------------------------------------------------------------

function manageElement(tag, className, text) {
  var el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

function inventoryCard(title, lines) {
  var card = manageElement("div", "manage-card");
  card.appendChild(manageElement("div", "manage-card-title", title));
  lines.forEach(function (line) {
    var row = manageElement("div", "manage-line");
    if (line.label) row.appendChild(manageElement("span", "manage-label", line.label));
    row.appendChild(manageElement("span", "manage-value" + (line.mono ? " mono" : ""), line.value));
    card.appendChild(row);
  });
  return card;
}

function diskLines(disks) {
  if (!Array.isArray(disks) || !disks.length) return [{ value: "💾 Primary Disk Online" }];
  return disks.map(function (d) {
    d = d || {};
    return { value: "💾 " + textOf(d.Drive) + " — " + textOf(d.FreeGB) + " GB free of " + textOf(d.SizeGB) + " GB" };
  });
}

function inventoryCards(info) {
  var cpuLoad = info.CPULoad === undefined || info.CPULoad === null ? "Active" : textOf(info.CPULoad) + "%";
  return [
    inventoryCard("🖥️ Operating System", [
      { label: "OS:", value: textOf(info.OSName || info.os) },
      { label: "Version / Build:", value: textOf(info.OSVersion) + " (" + textOf(info.OSBuild || info.arch) + ")" },
      { label: "Hostname:", value: textOf(info.hostname) },
      { label: "Logged-in User:", value: textOf(info.Username) || "Active Session" },
      { label: "Last Boot:", value: textOf(info.LastBoot) || "N/A" }
    ]),
    inventoryCard("⚡ Processor & Graphics", [
      { label: "CPU:", value: textOf(info.CPUName) || textOf(info.cpus) + " Cores" },
      { label: "Physical Cores / Logical:", value: textOf(info.CPUCores || info.cpus) + " / " + textOf(info.cpus) },
      { label: "CPU Load:", value: cpuLoad },
      { label: "GPU:", value: textOf(info.GPUName) || "Standard Display Adapter" },
      { label: "Active Monitors:", value: textOf(info.displays || 1) }
    ]),
    inventoryCard("🧠 Memory, Hardware & Storage", [
      { label: "System Model:", value: textOf(info.Manufacturer) + " " + textOf(info.Model) },
      { label: "BIOS Serial:", value: textOf(info.Serial) || "N/A", mono: true },
      { label: "Total RAM:", value: (textOf(info.TotalRAMGB || "") || "N/A") + " GB (" + textOf(info.FreeRAMGB || "") + " GB Free)" },
      { label: "Internal IP:", value: textOf(info.internal_ip), mono: true }
    ].concat(diskLines(info.Disks)))
  ];
}

async function loadRemoteSysInfo() {
  var container = document.getElementById("sysInfoContainer");
  container.replaceChildren(manageElement("div", "manage-note", "Querying live hardware & WMI inventory from " + activeManageStreamerName + "..."));
  try {
    var info = await callAgentRPC("sysinfo", {});
    container.replaceChildren.apply(container, inventoryCards(info));
  } catch (e) {
    container.replaceChildren(manageElement("div", "manage-error", "⚠️ " + e.message));
  }
}

// --- Tables --------------------------------------------------------------------------------

function manageTableNote(bodyId, columns, text, className) {
  var cell = manageElement("td", className, text);
  cell.colSpan = columns;
  var row = document.createElement("tr");
  row.appendChild(cell);
  redrawManageTableBody(bodyId, [row]);
}

// A focused row button that a redraw removes hands the focus to the table's search field.
function redrawManageTableBody(bodyId, rows) {
  var body = document.getElementById(bodyId);
  var view = Object.keys(MANAGE_TABLES).find(function (name) { return MANAGE_TABLES[name].bodyId === bodyId; });
  redrawKeepingFocus(body, function () { body.replaceChildren.apply(body, rows); }, view ? document.getElementById(MANAGE_TABLES[view].searchId) : null);
}

// How each table loads, searches and draws. `key` is the answer's list; `fields` give the texts
// the search looks in (lower-cased by the view where the rule says so).
var MANAGE_TABLES = {
  processes: {
    action: "processes", key: "processes", bodyId: "remoteProcessTableBody", searchId: "procSearchInput", columns: 6,
    loading: "Fetching running processes from ", empty: "No matching processes",
    fields: function (p) { return [textOf(p.ProcessName).toLowerCase(), textOf(p.Id), textOf(p.MainWindowTitle).toLowerCase()]; },
    row: processRow
  },
  services: {
    action: "services", key: "services", bodyId: "remoteServicesTableBody", searchId: "svcSearchInput", columns: 5,
    loading: "Querying system services & daemons from ", empty: "No matching services found",
    fields: function (s) { return [textOf(s.Name).toLowerCase(), textOf(s.DisplayName).toLowerCase(), textOf(s.Status).toLowerCase()]; },
    row: serviceRow
  },
  software: {
    action: "software", key: "software", bodyId: "remoteSoftwareTableBody", searchId: "softSearchInput", columns: 4,
    loading: "Scanning registry for installed software on ", empty: "No matching applications found",
    fields: function (a) { return [textOf(a.DisplayName).toLowerCase(), textOf(a.Publisher).toLowerCase()]; },
    row: softwareRow
  }
};

var MANAGE_CACHES = {
  processes: function (list) { if (list) cachedProcesses = list; return cachedProcesses; },
  services: function (list) { if (list) cachedServices = list; return cachedServices; },
  software: function (list) { if (list) cachedSoftware = list; return cachedSoftware; }
};

// The entries of a view that its search field lets through, in the agent's order.
function filteredManageEntries(view) {
  var table = MANAGE_TABLES[view];
  var search = document.getElementById(table.searchId).value.toLowerCase();
  return MANAGE_CACHES[view]().filter(function (entry) {
    if (!search) return true;
    return table.fields(entry).some(function (text) { return text.indexOf(search) !== -1; });
  });
}

function drawManageTable(view) {
  var table = MANAGE_TABLES[view];
  var entries = filteredManageEntries(view);
  if (!entries.length) {
    manageTableNote(table.bodyId, table.columns, table.empty, "manage-note");
    return;
  }
  redrawManageTableBody(table.bodyId, entries.map(table.row));
}

async function loadManageTable(view) {
  var table = MANAGE_TABLES[view];
  manageTableNote(table.bodyId, table.columns, table.loading + activeManageStreamerName + "...", "manage-note");
  try {
    var answer = await callAgentRPC(table.action, {});
    var list = Array.isArray(answer[table.key]) ? answer[table.key] : [];
    MANAGE_CACHES[view](list.filter(function (e) { return e !== null && typeof e === "object"; }));
    drawManageTable(view);
  } catch (e) {
    manageTableNote(table.bodyId, table.columns, "⚠️ " + e.message, "manage-error");
  }
}

function loadRemoteProcesses() { return loadManageTable("processes"); }
function loadRemoteServices() { return loadManageTable("services"); }
function loadRemoteSoftware() { return loadManageTable("software"); }
function filterProcessTable() { drawManageTable("processes"); }
function filterServicesTable() { drawManageTable("services"); }
function filterSoftwareTable() { drawManageTable("software"); }

function tableRow(cells) {
  var row = document.createElement("tr");
  cells.forEach(function (cell) { row.appendChild(cell); });
  return row;
}

function textCell(text, className) {
  return manageElement("td", className, text);
}

function buttonCell(buttons) {
  var cell = manageElement("td", "manage-actions");
  buttons.forEach(function (b) {
    var button = manageElement("button", "btn btn-sm " + b.kind, b.label);
    button.type = "button";
    if (b.title) button.title = b.title;
    button.addEventListener("click", b.run);
    cell.appendChild(button);
  });
  return cell;
}

function processRow(p) {
  return tableRow([
    textCell(textOf(p.Id), "mono"),
    textCell(textOf(p.ProcessName), "manage-strong"),
    textCell(textOf(p.MainWindowTitle) || "-", "manage-dim manage-ellipsis"),
    textCell(textOf(p.MemoryMB || 0) + " MB"),
    textCell(textOf(p.CPU || 0)),
    buttonCell([{ label: "✕ End Task", kind: "btn-danger", run: function () { terminateRemoteProcess(p.Id, textOf(p.ProcessName)); } }])
  ]);
}

function serviceRow(s) {
  var status = textOf(s.Status);
  var badge = manageElement("span", "badge " + (status.toLowerCase().indexOf("run") !== -1 ? "badge-online" : "badge-offline"), status || "Unknown");
  var statusCell = manageElement("td");
  statusCell.appendChild(badge);
  var name = textOf(s.Name);
  return tableRow([
    textCell(name, "mono"),
    textCell(textOf(s.DisplayName) || name),
    statusCell,
    textCell(textOf(s.StartType) || "Auto"),
    buttonCell([
      { label: "▶ Start", kind: "btn-outline", title: "Start Service", run: function () { controlRemoteService(name, "start"); } },
      { label: "🔄 Restart", kind: "btn-outline", title: "Restart Service", run: function () { controlRemoteService(name, "restart"); } },
      { label: "⏹ Stop", kind: "btn-danger", title: "Stop Service", run: function () { controlRemoteService(name, "stop"); } }
    ])
  ]);
}

function uninstallCommandOf(app) {
  return textOf(app.QuietUninstallString) || textOf(app.UninstallString);
}

function softwareRow(app, index) {
  var action = uninstallCommandOf(app)
    ? buttonCell([{ label: "🗑 Uninstall", kind: "btn-danger", run: function () { triggerRemoteUninstall(index); } }])
    : textCell("System", "manage-dim");
  return tableRow([
    textCell(textOf(app.DisplayName), "manage-strong"),
    textCell(textOf(app.DisplayVersion) || "-", "mono"),
    textCell(textOf(app.Publisher) || "-"),
    action
  ]);
}

// --- Actions -------------------------------------------------------------------------------

// A confirmation from inside the window; the focus comes back to where it was afterwards.
async function confirmInManage(title, message) {
  var focused = document.activeElement;
  var answer = await orvaConfirm(title, message);
  var overlay = document.getElementById("modalRemoteManage");
  if (overlay.classList.contains("active")) {
    if (focused && focused.isConnected && overlay.contains(focused)) focused.focus();
    else focusFirstInManage();
  }
  return answer;
}

async function terminateRemoteProcess(pid, procName) {
  var computer = activeManageStreamerName;
  var ok = await confirmInManage("Terminate Remote Process",
    'Are you sure you want to forcibly terminate process "' + procName + '" (PID: ' + pid + ") on " + computer + "?");
  if (!ok) return;
  try {
    var answer = await callAgentRPC("kill_process", { pid: String(pid) });
    if (answer.success) {
      showToast("Terminated " + procName + " (PID " + pid + ")");
      loadRemoteProcesses();
    } else {
      showToast("Failed to kill process: " + (textOf(answer.error) || "Access denied"), "error");
    }
  } catch (e) {
    showToast(e.message, "error");
  }
}

async function controlRemoteService(svcName, action) {
  var upper = String(action).toUpperCase();
  var ok = await confirmInManage(upper + " System Service",
    "Are you sure you want to " + upper + ' service "' + svcName + '" on ' + activeManageStreamerName + "?");
  if (!ok) return;
  var lower = String(action).toLowerCase();
  try {
    var answer = await callAgentRPC("service_action", { name: svcName, service_action: lower });
    if (answer.success) {
      showToast(textOf(answer.message) || "Service " + svcName + " (" + lower + ") completed");
      loadRemoteServices();
    } else {
      showToast("Service " + lower + " failed: " + (textOf(answer.error) || "Permission denied"), "error");
    }
  } catch (e) {
    showToast(e.message, "error");
  }
}

// Acts on the idx-th row of the list as the table shows it, filtered by the search text.
async function triggerRemoteUninstall(idx) {
  var app = filteredManageEntries("software")[idx];
  if (!app) return;
  var name = textOf(app.DisplayName);
  var command = uninstallCommandOf(app);
  var ok = await confirmInManage("Remote Software Uninstaller",
    'Launch uninstaller for "' + name + '" on ' + activeManageStreamerName + "?\nCommand: " + command);
  if (!ok) return;
  try {
    var answer = await callAgentRPC("uninstall_software", { name: name, uninstall_string: command });
    if (answer.success) showToast(textOf(answer.message) || "Uninstaller launched for " + name);
    else showToast("Uninstall failed: " + (textOf(answer.error) || "Error"), "error");
  } catch (e) {
    showToast(e.message, "error");
  }
}

// --- Shell ---------------------------------------------------------------------------------

function appendTerminalText(text) {
  var output = document.getElementById("remoteTerminalOutput");
  output.appendChild(document.createTextNode(text));
  output.scrollTop = output.scrollHeight;
}

async function runRemoteTerminalCmd() {
  var input = document.getElementById("remoteTerminalInput");
  var command = input.value.trim();
  if (!command) return;
  input.value = "";
  // The echo reads "PS " whatever the shell.
  appendTerminalText("\nPS " + activeManageStreamerName + "> " + command + "\n");
  try {
    var answer = await callAgentRPC("exec_terminal", { command: command, shell: document.getElementById("remoteShellType").value });
    var output = textOf(answer.output);
    appendTerminalText(output ? output + "\n" : "(Command completed with exit code " + textOf(answer.exit_code) + ")\n");
  } catch (e) {
    appendTerminalText("[ERROR] " + e.message + "\n");
  }
}

function onRemoteTerminalKey(event) {
  if (event.key !== "Enter") return;
  event.preventDefault();
  runRemoteTerminalCmd();
}

function clearRemoteTerminal() {
  document.getElementById("remoteTerminalOutput").textContent = "ORVA Remote Background Shell Ready.\n";
}

// --- Focus ---------------------------------------------------------------------------------

function focusFirstInManage() {
  var list = focusableIn(document.getElementById("modalRemoteManage"));
  if (list.length) list[0].focus();
}

var manageFocusTrapInstalled = false;

function installManageFocusTrap() {
  if (manageFocusTrapInstalled) return;
  manageFocusTrapInstalled = true;
  document.addEventListener("keydown", onManageTrapKey, true);
}

// While the window is open (and no confirmation above it), Tab cycles inside it and Escape
// closes it. The window is modal: a key pressed while the focus is outside it (after a click on
// the backdrop) does nothing else, and Tab brings the focus back in.
function onManageTrapKey(event) {
  var overlay = document.getElementById("modalRemoteManage");
  if (!overlay.classList.contains("active")) return;
  var dialog = document.getElementById("modalOrvaDialog");
  if (dialog && dialog.classList.contains("active")) return;
  if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    closeRemoteManage();
    return;
  }
  var outside = !overlay.contains(document.activeElement);
  if (outside) event.stopPropagation();
  if (event.key === "Tab") keepTabIn(overlay, event);
  else if (outside) event.preventDefault();
}

// Key presses inside the window (set on it in the markup) stay in it: they do not travel on to the
// handlers of the whole page, where a live session behind the window would send them to the
// remote computer. Their default actions (typing, a button's Enter) still happen. Key releases
// go on, so a key already held on the remote computer is still let go.
function onManageWindowKey(event) {
  event.stopPropagation();
}
