// Downloads from the remote computer and the file messages of the stream channel. A download is
// pushed in chunks; each goes to the local pane's folder or the Downloads folder through the local
// bridge, or, without the bridge, is held until the last one and handed to the browser.

// Transfer key -> {name, total, received, written, target, destination, chunks, setClipboard,
// failed}. `written` counts the bytes stored in order, so that only a whole file is reported done.
var incomingFileTransfers = new Map();
// Transfer key -> the promise of its last chunk: chunks of one transfer are handled one at a time.
var incomingChunkChains = new Map();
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

// An answer came for the oldest open request of that kind.
function settleFileRequest(kind) {
  var open = openFileRequests();
  for (var i = 0; i < open.length; i++) {
    if (open[i].kind === kind) {
      open.splice(i, 1);
      return;
    }
  }
}

function requestRemoteFile(filePath, setClipboard) {
  if (sendInput(activeStreamWS, { type: "file_read", path: String(filePath), set_clipboard: setClipboard === true })) {
    noteFileRequest("read", filePath);
  }
}

function downloadRemoteFile(filePath, setClipboard = false) {
  if (!streamChannelOpen()) return;
  requestRemoteFile(filePath, setClipboard);
  showToast("⬇ Requesting file transfer from remote...");
}

function readChunkKey(msg) {
  if (msg.transfer_id != null && msg.transfer_id !== "") return String(msg.transfer_id);
  if (msg.filename != null && msg.filename !== "") return String(msg.filename);
  return "dl";
}

function queueReadChunk(msg) {
  var key = readChunkKey(msg);
  var previous = incomingChunkChains.get(key) || Promise.resolve();
  var next = previous.then(function () { return handleReadChunk(key, msg); }).catch(function (e) {
    console.error("Download chunk error:", e);
  });
  incomingChunkChains.set(key, next);
  next.then(function () {
    if (incomingChunkChains.get(key) === next) incomingChunkChains.delete(key);
  });
  return next;
}

function newDownloadRecord(msg) {
  var setClipboard = msg.set_clipboard === true;
  var name = safeLocalFileName(msg.filename);
  var target = downloadTargetOf({ hasBridge: hasLocalBridge, drawerOpen: fileDrawerOpen(), setClipboard: setClipboard, localPath: localCurrentPath });
  return {
    name: name,
    total: Number(msg.total_size) || 0,
    received: 0,
    written: 0,
    target: target,
    destination: target === "local" ? joinLocalPath(localCurrentPath, name) : "",
    chunks: [],
    setClipboard: setClipboard,
    failed: false,
    cancel: null
  };
}

async function handleReadChunk(key, msg) {
  var record = incomingFileTransfers.get(key);
  var offset = Number(msg.offset) || 0;
  var last = msg.eof === true;
  if (!record || (record.failed && offset === 0)) {
    // A transfer that failed or was cancelled ends at its last chunk; before that its chunks are
    // ignored. A stray chunk that is not a transfer's first is ignored as well.
    if (offset !== 0) return;
    settleFileRequest("read");
    record = newDownloadRecord(msg);
    record.cancel = function () { cancelDownload(key, record); };
    incomingFileTransfers.set(key, record);
  }
  if (record.failed) {
    if (last) incomingFileTransfers.delete(key);
    return;
  }
  setTransferCancelHandler(record.cancel);
  var content = typeof msg.content_b64 === "string" ? msg.content_b64 : "";
  var length = base64DecodedLength(content);
  record.received = offset + length;
  var title = record.setClipboard ? "📋 Syncing Remote File to Local Clipboard..." : "⬇ Downloading from Remote...";
  updateTransferProgressHUD(title, record.name, record.received, record.total);

  // A chunk that does not continue the file where the last one ended would leave a hole.
  if (offset !== record.written) {
    failDownload(key, record, "a chunk arrived out of place", last);
    return;
  }
  if (last && offset + length !== record.total) {
    failDownload(key, record, "got " + formatBytes(offset + length) + " of " + formatBytes(record.total), last);
    return;
  }

  if (record.target !== "memory") {
    var stored = await writeChunkThroughBridge(record, offset, content, last);
    if (record.failed) return;
    if (!stored.ok) {
      if (offset === 0) {
        // Nothing is on disk yet: the whole file goes the browser's way instead.
        console.warn("Saving through the local bridge failed, using the browser download:", stored.error);
        record.target = "memory";
      } else {
        failDownload(key, record, stored.error, last);
        return;
      }
    } else {
      record.written = offset + length;
      if (last) finishBridgeDownload(key, record, stored.data);
      return;
    }
  }

  try {
    record.chunks.push(base64ToBytes(content));
  } catch (e) {
    failDownload(key, record, "the chunk is not base64", last);
    return;
  }
  record.written = offset + length;
  if (last) finishMemoryDownload(key, record);
}

// One chunk to the local folder or the Downloads folder: {ok, data} or {ok: false, error}.
async function writeChunkThroughBridge(record, offset, content, last) {
  var body = record.target === "local"
    ? { path: record.destination, content_b64: content, offset: offset, append: offset > 0, set_clipboard: last }
    : { filename: record.name, content_b64: content, offset: offset, append: offset > 0, set_clipboard: last };
  try {
    var res = await postLocalFileChunk(record.target === "local" ? "/api/local/write" : "/api/local/save-download", body);
    var data = await readJsonObject(res);
    if (!res.ok) return { ok: false, error: data.error || res.statusText || "HTTP " + res.status };
    return { ok: true, data: data };
  } catch (e) {
    return { ok: false, error: e.message };
  }
}

function endDownload(key, record) {
  incomingFileTransfers.delete(key);
  clearTransferCancelHandler(record.cancel);
}

function finishBridgeDownload(key, record, reply) {
  endDownload(key, record);
  var size = formatBytes(record.total);
  if (record.target === "local") {
    updateTransferProgressHUD("✅ Pulled to Local Folder", record.name, record.total, record.total, 2800);
    showToast("✅ Pulled " + record.name + " (" + size + ") → " + record.destination);
  } else {
    if (reply.saved_path) lastSyncedLocalClipboardFileSig = record.name + ":" + record.total;
    if (record.setClipboard) {
      updateTransferProgressHUD("📋 Ready to Paste Locally (Cmd+V / Ctrl+V)", record.name, record.total, record.total, 3000);
      showToast("📋 Remote file \"" + record.name + "\" (" + size + ") synced to local clipboard & Downloads!");
    } else {
      updateTransferProgressHUD("✅ Saved to Downloads", record.name, record.total, record.total, 3000);
      showToast("✅ Downloaded " + record.name + " (" + size + ") → " + (reply.saved_path || "Downloads"));
    }
  }
  refreshLocalDir();
}

function finishMemoryDownload(key, record) {
  endDownload(key, record);
  downloadBlobViaBrowser(new Blob(record.chunks, { type: "application/octet-stream" }), record.name);
  record.chunks = [];
  updateTransferProgressHUD("✅ Download Complete", record.name, record.total, record.total, 2800);
  showToast("Downloaded " + record.name + " (" + formatBytes(record.total) + ")");
}

// The transfer stops here: what is on disk is not a whole file, and the chunks still coming are
// ignored until its last one.
function failDownload(key, record, reason, last) {
  record.failed = true;
  if (last) incomingFileTransfers.delete(key);
  record.chunks = [];
  clearTransferCancelHandler(record.cancel);
  updateTransferProgressHUD("❌ Download Failed", record.name, record.written, record.total, 4000);
  showToast("Download failed: " + record.name + ": " + reason, "error");
}

function cancelDownload(key, record) {
  if (record.failed || incomingFileTransfers.get(key) !== record) return;
  record.failed = true;
  record.chunks = [];
  updateTransferProgressHUD("⏹ Download Cancelled", record.name, record.written, record.total, 2800);
  showToast("Download cancelled: " + record.name, "error");
}

// A whole file in one message.
async function handleReadResp(msg) {
  settleFileRequest("read");
  var name = safeLocalFileName(msg.filename);
  var content = typeof msg.content_b64 === "string" ? msg.content_b64 : "";
  var size = formatBytes(Number(msg.size) || 0);
  if (hasLocalBridge && localCurrentPath && localCurrentPath !== "~") {
    var destination = joinLocalPath(localCurrentPath, name);
    try {
      var res = await postLocalJson("/api/local/write", { path: destination, content_b64: content, set_clipboard: true });
      if (res.ok) {
        showToast("✅ Pulled " + name + " (" + size + ") → " + destination);
        refreshLocalDir();
        return;
      }
      console.warn("Writing the pulled file failed:", (await readJsonObject(res)).error || res.statusText);
    } catch (e) {
      console.warn("Writing the pulled file failed:", e);
    }
  }
  await saveFileViaNativeOrBrowser(name, content);
  showToast("Downloaded " + name + " (" + size + ")");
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
// running transfers (fileErrorOwner says which).
function handleFileError(msg) {
  var message = msg.message == null ? "" : String(msg.message);
  var requests = openFileRequests();
  var uploads = Array.from(runningUploads);
  var owner = fileErrorOwner(msg, requests, uploads.map(function (u) { return { id: u.transferId, path: u.destPath }; }));
  if (owner.request !== undefined) {
    var request = requests.splice(owner.request, 1)[0];
    if (request.kind === "listing") wakeRemoteListingWaiters();
  } else {
    owner.transfers.forEach(function (i) { failUpload(uploads[i], new Error(message)); });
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
