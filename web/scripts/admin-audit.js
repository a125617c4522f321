// The audit tab: the gateway's audit trail and its export as a JSON file.

function auditRow(entry) {
  var tr = document.createElement("tr");
  tr.appendChild(adminCell("audit-time", localDateTimeText(entry.timestamp)));
  tr.appendChild(adminCell("", textOf(entry.user_email)));
  var action = adminCell("");
  var code = textOf(entry.action);
  if (code) action.appendChild(adminSpan("audit-action", code));
  tr.appendChild(action);
  tr.appendChild(adminCell("audit-target", textOf(entry.target)));
  tr.appendChild(adminCell("mono", textOf(entry.ip_address)));
  tr.appendChild(adminCell("audit-details", textOf(entry.details)));
  return tr;
}

// The audit trail as the gateway lists it; fails on a failing status or a reply that is not a list.
async function fetchAuditLogs() {
  var res = await fetch("/api/v1/audit-logs", { headers: gatewayHeaders() });
  if (!res.ok) throw new Error("HTTP " + res.status);
  var list = await res.json();
  if (list === null) return [];
  if (!Array.isArray(list)) throw new Error("the reply is not a list of audit entries");
  return list;
}

async function loadAuditLogs() {
  var list;
  try {
    list = await fetchAuditLogs();
  } catch (e) {
    console.error("Load audit logs error:", e);
    return;
  }
  var body = document.getElementById("auditTableBody");
  body.replaceChildren.apply(body, list.map(function (entry) { return auditRow(entry && typeof entry === "object" ? entry : {}); }));
}

// Standard base64 of a text's UTF-8 bytes.
function utf8Base64(text) {
  return arrayBufferToBase64(new TextEncoder().encode(text));
}

async function exportSyslog() {
  var list;
  try {
    list = await fetchAuditLogs();
  } catch (e) {
    console.error("Export audit logs error:", e);
    return;
  }
  var name = "orva_gateway_syslog_" + Date.now() + ".json";
  await saveFileViaNativeOrBrowser(name, utf8Base64(JSON.stringify(list, null, 2)), "application/json");
}
