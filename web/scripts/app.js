// The running console: first loads, the periodic refresh and the gateway's console channel.

var REFRESH_INTERVAL_MS = 4000;
var FIRST_LOADERS = ["loadSystemStatus", "loadComputers", "loadUsers", "loadPolicies", "loadSessions", "loadAuditLogs"];
var REFRESH_LOADERS = ["loadSystemStatus", "loadComputers"];

var refreshTimer = null;
var consoleSocket = null;

function initApp() {
  if (currentUser) {
    document.getElementById("userName").textContent = currentUser.email || ORVA_DEFAULT_ADMIN_EMAIL;
    document.getElementById("userRole").textContent = currentUser.role ? String(currentUser.role).toUpperCase() : "ADMIN";
  }
  runLoaders(FIRST_LOADERS);
  if (refreshTimer !== null) return;
  connectRealtimeConsole();
  // Runs until the page reloads; a 401 on these loads logs out, which reloads.
  refreshTimer = setInterval(function () { runLoaders(REFRESH_LOADERS); }, REFRESH_INTERVAL_MS);
}

function runLoaders(names) {
  for (var i = 0; i < names.length; i++) runPageAction(names[i]);
}

// Message type -> what the page does about it. Other types are ignored.
var CONSOLE_MESSAGE_HANDLERS = {
  STREAMER_STATUS: function () {
    runPageAction("loadComputers");
    runPageAction("loadSystemStatus");
  }
};

// The gateway announces changes of the computer list here. The channel is opened once; when it
// closes the 4000 ms refresh still keeps the list current.
function connectRealtimeConsole() {
  try {
    consoleSocket = new WebSocket(getGatewayWsBase() + "/api/v1/ws/console");
  } catch (e) {
    consoleSocket = null;
    return;
  }
  consoleSocket.onmessage = handleConsoleMessage;
}

function handleConsoleMessage(event) {
  if (typeof event.data !== "string") return;
  var message;
  try {
    message = JSON.parse(event.data);
  } catch (e) {
    return;
  }
  if (!message || typeof message.type !== "string") return;
  if (!Object.prototype.hasOwnProperty.call(CONSOLE_MESSAGE_HANDLERS, message.type)) return;
  CONSOLE_MESSAGE_HANDLERS[message.type](message);
}
