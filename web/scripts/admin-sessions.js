// The sessions tab: the ledger of brokered sessions and the deletion of their recordings. The
// player of a recording is recording-player.js.

// Local date and time of a gateway time stamp in the user's locale (a time stamp without a zone
// is UTC, see parseGatewayTime); "N/A" when there is none, the text as it came when it is not a
// time stamp.
function localDateTimeText(value) {
  if (value === undefined || value === null || value === "") return "N/A";
  var text = textOf(value);
  var date = parseGatewayTime(text);
  return date ? date.toLocaleString() : text;
}

// The first eight characters of a session id, as the ledger and the messages show it.
function sessionId8(id) {
  return textOf(id).slice(0, 8);
}

function adminCell(className, text) {
  var td = document.createElement("td");
  if (className) td.className = className;
  if (text !== undefined) td.textContent = text;
  return td;
}

function adminSpan(className, text) {
  var span = document.createElement("span");
  span.className = className;
  span.textContent = text;
  return span;
}

// A row button; the value it acts on is bound here, never written into markup.
function adminRowButton(className, text, title, action) {
  var button = document.createElement("button");
  button.type = "button";
  button.className = className;
  button.textContent = text;
  if (title) button.title = title;
  button.addEventListener("click", action);
  return button;
}

// One table row holding only a note across all columns.
function adminNoteRow(columns, text) {
  var tr = document.createElement("tr");
  var td = adminCell("admin-table-note", text);
  td.colSpan = columns;
  tr.appendChild(td);
  return tr;
}

function byteCount(value) {
  var n = Number(value);
  return isFinite(n) ? n : 0;
}

function sessionRow(s) {
  var tr = document.createElement("tr");
  var status = s.status === undefined || s.status === null ? "ended" : textOf(s.status);
  var statusCell = adminCell("");
  statusCell.appendChild(adminSpan("badge " + (s.status === "active" ? "badge-online" : "badge-offline"), status.toUpperCase()));
  tr.appendChild(statusCell);
  tr.appendChild(adminCell("session-operator", textOf(s.user_email)));
  tr.appendChild(adminCell("", textOf(s.streamer_name)));
  tr.appendChild(adminCell("mono", textOf(s.relay_addr)));
  tr.appendChild(adminCell("session-started", localDateTimeText(s.started_at)));
  tr.appendChild(adminCell("mono", formatBytes(byteCount(s.bytes_sent) + byteCount(s.bytes_recv))));

  var id = textOf(s.id);
  var actions = adminCell("session-actions");
  actions.appendChild(adminSpan("telemetry-tag", sessionId8(id) + "..."));
  if (textOf(s.recording_path) !== "") {
    actions.appendChild(adminRowButton("btn btn-primary btn-sm", "▶ Play", "", function () { watchSessionRecording(id); }));
    actions.appendChild(adminRowButton("btn btn-outline btn-outline-danger btn-sm", "🗑 Delete", "Delete Session Recording", function () { deleteSessionRecording(id); }));
  } else {
    actions.appendChild(adminSpan("admin-dim", "No Recording"));
  }
  tr.appendChild(actions);
  return tr;
}

var SESSION_COLUMNS = 7;

async function loadSessions() {
  var list;
  try {
    var res = await fetch("/api/v1/sessions", { headers: gatewayHeaders() });
    if (!res.ok) throw new Error("HTTP " + res.status);
    list = await res.json();
    if (list === null) list = [];
    if (!Array.isArray(list)) throw new Error("the reply is not a list of sessions");
  } catch (e) {
    console.error("Load sessions error:", e);
    return;
  }
  var body = document.getElementById("sessionTableBody");
  if (!list.length) {
    body.replaceChildren(adminNoteRow(SESSION_COLUMNS, "No active or recent sessions recorded."));
    return;
  }
  body.replaceChildren.apply(body, list.map(function (s) { return sessionRow(s && typeof s === "object" ? s : {}); }));
}

// The reply's "error" text, or "" when the reply has none or is not JSON.
async function replyErrorText(res) {
  var data = await readJsonObject(res);
  return textOf(data.error);
}

async function deleteSessionRecording(sessionId) {
  var id = textOf(sessionId);
  var confirmed = await orvaConfirm("Delete Session Recording", "Are you sure you want to permanently delete the recording for session " + sessionId8(id) + "...?");
  if (!confirmed) return;
  try {
    var res = await fetch("/api/v1/sessions/recording/delete?id=" + encodeURIComponent(id), { method: "POST", headers: gatewayHeaders() });
    if (!res.ok) {
      showToast((await replyErrorText(res)) || "Failed to delete recording", "error");
      return;
    }
  } catch (e) {
    showToast("Error deleting recording: " + e.message, "error");
    return;
  }
  showToast("🗑 Session recording permanently deleted");
  if (id === currentPlaybackSessionId) closePlaybackModal();
  loadSessions();
}

function deleteCurrentPlaybackRecording() {
  if (!currentPlaybackSessionId) return undefined;
  return deleteSessionRecording(currentPlaybackSessionId);
}

async function deleteAllSessionRecordings() {
  var confirmed = await orvaConfirm("Delete All Session Recordings", "Are you sure you want to permanently delete ALL saved session recordings from the Gateway?");
  if (!confirmed) return;
  var data;
  try {
    var res = await fetch("/api/v1/sessions/recording/delete?id=all", { method: "POST", headers: gatewayHeaders() });
    data = await readJsonObject(res);
    if (!res.ok) {
      showToast(textOf(data.error) || "Failed to delete recordings", "error");
      return;
    }
  } catch (e) {
    showToast("Error deleting recordings: " + e.message, "error");
    return;
  }
  var count = data.deleted_count === undefined || data.deleted_count === null ? 0 : data.deleted_count;
  showToast("🗑 Deleted all session recordings (" + textOf(count) + " file(s) removed)");
  loadSessions();
}
