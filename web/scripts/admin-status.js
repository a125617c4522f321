// The status tab: the gateway's counters, the STUN probe, and what the status load keeps current
// elsewhere (the status bar's count and gateway label, the deployment tab's install commands).

var STUN_PROBING_TEXT = "Probing UDP/3478...";

// A counter as shown; "0" when the gateway left it out.
function counterText(value) {
  return value === undefined || value === null ? "0" : textOf(value);
}

async function loadSystemStatus() {
  var status;
  try {
    var res = await fetch("/api/v1/system/status", { headers: gatewayHeaders() });
    if (res.status === 401) {
      logout();
      return;
    }
    if (!res.ok) throw new Error("HTTP " + res.status);
    status = await res.json();
    if (!status || typeof status !== "object" || Array.isArray(status)) throw new Error("the reply is not a status object");
  } catch (e) {
    console.error("Failed to load status:", e);
    return;
  }
  showSystemStatus(status);
}

function showSystemStatus(status) {
  var online = counterText(status.online_computers);
  var total = counterText(status.total_computers);
  document.getElementById("statusOnlineHosts").textContent = online + " / " + total;
  document.getElementById("statusActiveSessions").textContent = counterText(status.active_sessions);
  document.getElementById("statusDbSize").textContent = counterText(status.database_size_kb) + " KB";

  document.getElementById("statusFooterComputers").textContent =
    online + " Online / " + total + (status.total_computers === 1 ? " Computer" : " Computers");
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
  var res;
  var data;
  try {
    res = await fetch("/api/v1/stun/probe", { headers: gatewayHeaders() });
    data = await res.json();
  } catch (e) {
    showToast("STUN Probe Request Error: " + e.message, "error");
    return;
  }
  if (!data || typeof data !== "object") data = {};
  if (!res.ok) {
    showToast("STUN Probe Failed: " + (textOf(data.error) || res.statusText), "error");
    cell.textContent = "Probe Error";
    return;
  }
  var rtt = Number(data.rtt_ms).toFixed(2);
  var mapped = textOf(data.mapped_address);
  cell.replaceChildren(stunMonoSpan("stun-rtt mono", rtt + " ms"), document.createTextNode(" • Mapped: "), stunMonoSpan("mono", mapped));
  document.getElementById("stunStatsBadge").textContent = stunCounterText(data.total_stun_requests, data.last_stun_client);
  showToast("✅ STUN Binding OK! Reflexive Address: " + mapped + " (" + rtt + " ms)");
}
