// The file messages of the stream channel: the listings and files asked of the remote computer
// that wait for their answer, the host's errors and whom they are for, its confirmations of
// uploads, the files on its clipboard, and the dispatch of the file message types.

var lastSyncedRemoteClipboardFileSig = "";
// Listings and files asked of the remote computer and not answered yet, oldest first:
// {kind: "listing" | "read", path, ws, sentAt}. A "file_error" is charged to them first.
var pendingFileRequests = [];
// A request left unanswered this long is taken to have been dropped by the host.
var FILE_REQUEST_ANSWER_MS = CHUNK_ACK_TIMEOUT_MS;

function noteFileRequest(kind, path) {
  pendingFileRequests.push({ kind: kind, path: String(path), ws: activeStreamWS, sentAt: performance.now() });
}

// The requests still open on the current channel.
function openFileRequests() {
  var now = performance.now();
  pendingFileRequests = pendingFileRequests.filter(function (request) {
    return request.ws === activeStreamWS && now - request.sentAt < FILE_REQUEST_ANSWER_MS;
  });
  return pendingFileRequests;
}

// An answer came for the oldest open request of that kind; answers that request, or null.
function settleFileRequest(kind) {
  var open = openFileRequests();
  for (var i = 0; i < open.length; i++) {
    if (open[i].kind === kind) return open.splice(i, 1)[0];
  }
  return null;
}

// The host stored an upload. The toast speaks only of a file the page may call whole.
function handleWriteResp(msg) {
  if (!noteFileWriteResp(msg)) {
    refreshCurrentDir();
    return;
  }
  var text = "✅ File transferred";
  if (typeof msg.size === "number") text += " (" + formatBytes(msg.size) + ")";
  if (msg.path != null && msg.path !== "") text += " → " + String(msg.path);
  showToast(text);
  refreshCurrentDir();
}

// A file operation failed on the remote computer: a request that waits for its answer, else the
// running transfers (fileErrorOwner says which). A download the host gave up sends no more.
function handleFileError(msg) {
  var message = msg.message == null ? "" : String(msg.message);
  var requests = openFileRequests();
  var uploads = Array.from(runningUploads);
  var downloads = runningDownloads();
  var transfers = uploads.map(function (u) { return { id: u.transferId, path: u.destPath }; })
    .concat(downloads.map(function (d) { return { id: d.key, path: d.record.remotePath }; }));
  var owner = fileErrorOwner(msg, requests, transfers);
  if (owner.request !== undefined) {
    var request = requests.splice(owner.request, 1)[0];
    if (request.kind === "listing") wakeRemoteListingWaiters();
  } else {
    owner.transfers.forEach(function (i) {
      if (i < uploads.length) failUpload(uploads[i], new Error(message));
      else endDownloadWithError(downloads[i - uploads.length].key, downloads[i - uploads.length].record, message);
    });
  }
  showToast("File Error: " + message, "error");
}

// Files copied on the remote computer: the first one comes to the workstation's clipboard (and
// Downloads folder), once per path and size, when it is not too large to pull unasked.
function handleRemoteClipboardFiles(msg) {
  if (!hasLocalBridge || !Array.isArray(msg.files) || msg.files.length === 0) return;
  var first = msg.files[0];
  if (!first || typeof first.path !== "string" || !first.path) return;
  var size = Number(first.size);
  var sig = first.path + ":" + first.size;
  if (sig === lastSyncedRemoteClipboardFileSig || !(size >= 0 && size <= REMOTE_CLIPBOARD_FILE_LIMIT)) return;
  lastSyncedRemoteClipboardFileSig = sig;
  lastSyncedLocalClipboardFileSig = String(first.name) + ":" + first.size;
  requestRemoteFile(first.path, true);
}

var FILE_MESSAGE_HANDLERS = {
  file_list_resp: showRemoteListing,
  file_write_chunk_ack: handleChunkAck,
  file_read_chunk: queueReadChunk,
  file_read_resp: handleReadResp,
  file_write_resp: handleWriteResp,
  file_error: handleFileError,
  clipboard_files_resp: handleRemoteClipboardFiles
};

function handleRemoteFileMessage(msg) {
  if (!msg || !Object.prototype.hasOwnProperty.call(FILE_MESSAGE_HANDLERS, msg.type)) return undefined;
  return FILE_MESSAGE_HANDLERS[msg.type](msg);
}
