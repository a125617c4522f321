// The status tab: the gateway's counters, the STUN probe, and what the status load keeps current
// elsewhere (the status bar's count and gateway label, the deployment tab's install commands).

var STUN_PROBING_TEXT = "Probing UDP/3478...";

// A counter as shown; "0" when the gateway left it out.
function counterText(value) {
  return value === undefined || value === null ? "0" : textOf(value);
}

var systemStatusOrder = newShownOrder();

async function loadSystemStatus() {
  var ticket = takeRequestTicket();
  var status;
  try {
    var reply = await callGateway("/api/v1/system/status");
    if (reply.status === 401) {
      logout();
      return;
    }
    if (!reply.ok) throw new Error("HTTP " + reply.status);
    if (reply.bodyError) throw new Error(reply.bodyError);
    status = reply.data;
    if (!status || typeof status !== "object" || Array.isArray(status)) throw new Error("the reply is not a status object");
  } catch (e) {
    console.error("Failed to load status:", e);
    return;
  }
  // A reply to an earlier load that answers after a later one shows older figures.
  if (!systemStatusOrder.show(ticket)) return;
  showSystemStatus(status, ticket);
}

function showSystemStatus(status, ticket) {
  var online = counterText(status.online_computers);
  var total = counterText(status.total_computers);
  document.getElementById("statusOnlineHosts").textContent = online + " / " + total;
  document.getElementById("statusActiveSessions").textContent = counterText(status.active_sessions);
  document.getElementById("statusDbSize").textContent = counterText(status.database_size_kb) + " KB";

  showComputerCount(online + " Online / " + total + (status.total_computers === 1 ? " Computer" : " Computers"), ticket);
  document.getElementById("headerGatewayLabel").textContent = getGatewayHostPort() || serverAddressOf(status);

  if (typeof status.stun_requests === "number") {
    document.getElementById("stunStatsBadge").textContent = stunCounterText(status.stun_requests, status.last_stun_client);
  }
  updateInstallCommands(status);
}

// "{server_ip}:{server_port}" of a status reply, with the defaults of a gateway that names neither.
function serverAddressOf(status) {
  var ip = textOf(status.server_ip) || "127.0.0.1";
  var port = status.server_port === undefined || status.server_port === null || status.server_port === "" ? 9080 : status.server_port;
  return ip + ":" + textOf(port);
}

function stunCounterText(requests, lastClient) {
  var last = textOf(lastClient);
  return "(" + textOf(requests) + " STUN bindings" + (last ? " • Last: " + last : "") + ")";
}

function stunMonoSpan(className, text) {
  var span = document.createElement("span");
  span.className = className;
  span.textContent = text;
  return span;
}

async function runSTUNProbe() {
  var cell = document.getElementById("stunLatencyCell");
  cell.textContent = STUN_PROBING_TEXT;
  var reply;
  try {
    reply = await callGateway("/api/v1/stun/probe");
  } catch (e) {
    showToast("STUN Probe Request Error: " + e.message, "error");
    return;
  }
  // The status first: a refusal is told as one even when its body is not JSON (a proxy's page).
  if (!reply.ok) {
    showToast("STUN Probe Failed: " + gatewayErrorText(reply, reply.statusText || "HTTP " + reply.status), "error");
    cell.textContent = "Probe Error";
    return;
  }
  if (reply.bodyError || !reply.hasBody) {
    showToast("STUN Probe Request Error: " + (reply.bodyError || "the gateway sent no probe result"), "error");
    return;
  }
  var data = gatewayReplyObject(reply);
  var rtt = Number(data.rtt_ms).toFixed(2);
  var mapped = textOf(data.mapped_address);
  cell.replaceChildren(stunMonoSpan("stun-rtt mono", rtt + " ms"), document.createTextNode(" • Mapped: "), stunMonoSpan("mono", mapped));
  document.getElementById("stunStatsBadge").textContent = stunCounterText(data.total_stun_requests, data.last_stun_client);
  showToast("✅ STUN Binding OK! Reflexive Address: " + mapped + " (" + rtt + " ms)");
}
