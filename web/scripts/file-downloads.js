// Downloads from the remote computer. A download is pushed in chunks; through the local bridge
// each goes to the local pane's folder or the Downloads folder, under a temporary name that the
// file gives up for its own once its last byte is there, so that a download that fails never
// leaves a part of a file where a whole one stood. Without the bridge the chunks are held until
// the last one and handed to the browser. A whole file in one message takes the same way.

// Transfer key -> {name, total, received, next, written, writes, lastArrived, target,
// partialName, partialPath, chunks, setClipboard, failed, ws, remotePath, cancel}. `next` is
// where the next chunk must begin; `written` counts the bytes stored without a gap, and `writes`
// holds the bridge writes under way by offset, so that only a whole file is reported done;
// `partialPath` is where the bridge holds them.
var incomingFileTransfers = new Map();
// Transfer key -> the promise of its last step: the chunks of one transfer, and the removal of
// what a failed one wrote, are handled one at a time.
var incomingChunkChains = new Map();
// Channels whose close ends the downloads that came on them.
var downloadChannelsWatched = new WeakSet();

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

// Runs `step` after every step queued before it for that transfer.
function afterTransferSteps(key, step) {
  var previous = incomingChunkChains.get(key) || Promise.resolve();
  var next = previous.then(step).catch(function (e) {
    console.error("Download step error:", e);
  });
  incomingChunkChains.set(key, next);
  next.then(function () {
    if (incomingChunkChains.get(key) === next) incomingChunkChains.delete(key);
  });
  return next;
}

function queueReadChunk(msg) {
  var key = readChunkKey(msg);
  return afterTransferSteps(key, function () { return handleReadChunk(key, msg); });
}

function newDownloadRecord(msg, request) {
  var setClipboard = msg.set_clipboard === true;
  var target = downloadTargetOf({ hasBridge: hasLocalBridge, drawerOpen: fileDrawerOpen(), setClipboard: setClipboard, localPath: localCurrentPath });
  var partialName = partialFileName(newTransferId("", Date.now(), Math.random()));
  return {
    name: safeLocalFileName(msg.filename),
    total: Number(msg.total_size) || 0,
    received: 0,
    next: 0,
    written: 0,
    writes: new Map(),
    lastArrived: false,
    target: target,
    partialName: partialName,
    // The bridge's Downloads folder is always the home folder's "Downloads".
    partialPath: target === "local" ? joinLocalPath(localCurrentPath, partialName) : "~/Downloads/" + partialName,
    chunks: [],
    setClipboard: setClipboard,
    failed: false,
    ws: activeStreamWS,
    remotePath: request ? request.path : "",
    cancel: null
  };
}

// A channel that closes ends every download still coming on it.
function watchDownloadChannel(ws) {
  if (!ws || downloadChannelsWatched.has(ws)) return;
  downloadChannelsWatched.add(ws);
  ws.addEventListener("close", function () {
    incomingFileTransfers.forEach(function (record, key) {
      if (record.ws === ws) endDownloadWithError(key, record, CONNECTION_CLOSED_TEXT);
    });
  });
}

// The downloads still running, for the host's errors: {key, record}.
function runningDownloads() {
  var running = [];
  incomingFileTransfers.forEach(function (record, key) {
    if (!record.failed) running.push({ key: key, record: record });
  });
  return running;
}

async function handleReadChunk(key, msg) {
  var record = incomingFileTransfers.get(key);
  var offset = Number(msg.offset) || 0;
  var last = msg.eof === true;
  if (!record || (record.failed && offset === 0)) {
    // A transfer that failed or was cancelled ends at its last chunk; before that its chunks are
    // ignored. A stray chunk that is not a transfer's first is ignored as well.
    if (offset !== 0) return;
    record = newDownloadRecord(msg, settleFileRequest("read"));
    record.cancel = function () { cancelDownload(key, record); };
    incomingFileTransfers.set(key, record);
    watchDownloadChannel(record.ws);
  }
  if (record.failed) {
    if (last) incomingFileTransfers.delete(key);
    return;
  }
  setTransferCancelHandler(record.cancel);
  var content = chunkBase64Of(msg);
  var length = base64DecodedLength(content);
  record.received = offset + length;
  var title = record.setClipboard ? "📋 Syncing Remote File to Local Clipboard..." : "⬇ Downloading from Remote...";
  updateTransferProgressHUD(title, record.name, record.received, record.total);

  // A chunk that does not continue the file where the last one ended would leave a hole.
  if (offset !== record.next) {
    failDownload(key, record, "a chunk arrived out of place", last);
    return;
  }
  if (last && offset + length !== record.total) {
    failDownload(key, record, "got " + formatBytes(offset + length) + " of " + formatBytes(record.total), last);
    return;
  }
  record.next = offset + length;
  if (last) record.lastArrived = true;

  if (record.target !== "memory" && offset > 0) {
    await writeLaterChunk(key, record, offset, content, last);
    return;
  }
  if (record.target !== "memory") {
    // The first write creates or empties the file, so it ends before any other starts.
    var stored = await writeChunkThroughBridge(record, offset, content);
    if (record.failed) return;
    if (stored.ok) {
      record.written = offset + length;
      if (last) await finishBridgeDownload(key, record);
      return;
    }
    // Nothing of the file is on disk yet: the whole file goes the browser's way instead (and
    // whatever the failed write left is removed).
    console.warn("Saving through the local bridge failed, using the browser download:", stored.error);
    afterTransferSteps(key, function () { return removePartialFile(record.partialPath); });
    record.target = "memory";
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

// Bridge writes of one download under way at once past its first chunk. Each lands at its own
// offset, so their order does not matter; the file is whole once every one of them succeeded.
var DOWNLOAD_WRITES_IN_FLIGHT = 4;

// A chunk after the first one: its write starts at once, while the next chunks are handled;
// with as many writes under way as allowed, the next chunk waits for one of them. The last chunk
// waits for all, and only then may the file take its name.
async function writeLaterChunk(key, record, offset, content, last) {
  var writing = writeChunkThroughBridge(record, offset, content).then(function (stored) {
    record.writes.delete(offset);
    if (record.failed) return;
    if (!stored.ok) {
      failDownload(key, record, stored.error, record.lastArrived);
      return;
    }
    record.written = writtenPrefixOf(record);
  });
  record.writes.set(offset, writing);
  if (last) {
    await writesSettled(record);
    if (!record.failed) await finishBridgeDownload(key, record);
  } else if (record.writes.size >= DOWNLOAD_WRITES_IN_FLIGHT) {
    await Promise.race(Array.from(record.writes.values()));
  }
}

// How far the file is stored without a gap: up to the first write still under way.
function writtenPrefixOf(record) {
  var pending = Array.from(record.writes.keys());
  return pending.length ? Math.min.apply(null, pending) : record.next;
}

function writesSettled(record) {
  return Promise.all(Array.from(record.writes.values()));
}

// One chunk to the record's temporary file: {ok} or {ok: false, error}.
async function writeChunkThroughBridge(record, offset, content) {
  var local = record.target === "local";
  var body = { content_b64: content, offset: offset, append: offset > 0, set_clipboard: false };
  if (local) body.path = record.partialPath;
  else body.filename = record.partialName;
  try {
    var res = await postLocalFileChunk(local ? "/api/local/write" : "/api/local/save-download", body, "content_b64");
    var data = await readJsonObject(res);
    if (!res.ok) return { ok: false, error: data.error || res.statusText || "HTTP " + res.status };
    return { ok: true };
  } catch (e) {
    return { ok: false, error: e.message };
  }
}

// Gives a complete temporary file its name (beside a file of that name unless `replace`), and
// puts it on the workstation's clipboard as the bridge's writes would have. Answers its path.
async function keepPartialFile(partialPath, name, size, replace) {
  var res = await postLocalJson("/api/local/rename", { path: partialPath, name: name, replace: replace });
  var data = await readJsonObject(res);
  if (!res.ok || !data.path) throw new Error(data.error || res.statusText || "HTTP " + res.status);
  var path = String(data.path);
  await offerFileOnLocalClipboard(path, size);
  return path;
}

async function offerFileOnLocalClipboard(path, size) {
  try {
    var res = await postLocalJson("/api/local/clipboard-files", { path: path });
    // A file the page put there itself is not sent back by the next Ctrl/Cmd+V.
    if (res.ok) lastSyncedLocalClipboardFileSig = lastPathElement(path) + ":" + size;
  } catch (e) {
    console.warn("The pulled file could not be put on the clipboard:", e);
  }
}

// What a failed download wrote under its temporary name goes.
async function removePartialFile(path) {
  if (!path) return;
  try {
    var res = await postLocalJson("/api/local/delete", { path: path });
    if (!res.ok) console.warn("Removing a partial download failed:", (await readJsonObject(res)).error || res.statusText);
  } catch (e) {
    console.warn("Removing a partial download failed:", e);
  }
}

function endDownload(key, record) {
  if (incomingFileTransfers.get(key) === record) incomingFileTransfers.delete(key);
  clearTransferCancelHandler(record.cancel);
}

async function finishBridgeDownload(key, record) {
  if (record.failed) return;
  var path;
  try {
    // A file pulled to the clipboard unasked stands beside a file of its name in Downloads; one
    // the user asked for replaces it.
    path = await keepPartialFile(record.partialPath, record.name, record.total, !record.setClipboard);
  } catch (e) {
    failDownload(key, record, e.message, true);
    return;
  }
  endDownload(key, record);
  var size = formatBytes(record.total);
  if (record.target === "local") {
    updateTransferProgressHUD("✅ Pulled to Local Folder", record.name, record.total, record.total, 2800);
    showToast("✅ Pulled " + record.name + " (" + size + ") → " + path);
  } else if (record.setClipboard) {
    updateTransferProgressHUD("📋 Ready to Paste Locally (Cmd+V / Ctrl+V)", record.name, record.total, record.total, 3000);
    showToast("📋 Remote file \"" + lastPathElement(path) + "\" (" + size + ") synced to local clipboard & Downloads!");
  } else {
    updateTransferProgressHUD("✅ Saved to Downloads", record.name, record.total, record.total, 3000);
    showToast("✅ Downloaded " + record.name + " (" + size + ") → " + path);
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

// The transfer stops here: what it wrote is removed once its writes under way are done, and the
// chunks still coming are ignored until its last one (`ended`: none will come).
function failDownload(key, record, reason, ended) {
  if (record.failed) return;
  stopDownload(key, record, ended);
  updateTransferProgressHUD("❌ Download Failed", record.name, record.written, record.total, 4000);
  showToast("Download failed: " + record.name + ": " + reason, "error");
}

// The host's error or the channel's close: no more chunks come.
function endDownloadWithError(key, record, reason) {
  if (record.failed) {
    endDownload(key, record);
    return;
  }
  failDownload(key, record, reason, true);
}

function cancelDownload(key, record) {
  if (record.failed || incomingFileTransfers.get(key) !== record) return;
  stopDownload(key, record, false);
  updateTransferProgressHUD("⏹ Download Cancelled", record.name, record.written, record.total, 2800);
  showToast("Download cancelled: " + record.name, "error");
}

function stopDownload(key, record, ended) {
  record.failed = true;
  record.chunks = [];
  // Once the last chunk is in, no chunk is left to end the record.
  if (ended || record.lastArrived) endDownload(key, record);
  else clearTransferCancelHandler(record.cancel);
  // A write still under way could bring the file back after its removal.
  if (record.target !== "memory") {
    afterTransferSteps(key, function () {
      return writesSettled(record).then(function () { return removePartialFile(record.partialPath); });
    });
  }
}

// A whole file in one message, kept only when it has the size the message names (a host may
// leave the size out). Into the local pane's folder through a temporary name, else saved as the
// page saves files it holds.
async function handleReadResp(msg) {
  settleFileRequest("read");
  var name = safeLocalFileName(msg.filename);
  var content = typeof msg.content_b64 === "string" ? msg.content_b64 : "";
  var length = base64DecodedLength(content);
  if (msg.size != null && Number(msg.size) !== length) {
    showToast("Download failed: " + name + ": got " + formatBytes(length) + " of " + formatBytes(Number(msg.size) || 0), "error");
    return;
  }
  var size = formatBytes(length);
  if (hasLocalBridge && localCurrentPath && localCurrentPath !== "~") {
    var partialPath = joinLocalPath(localCurrentPath, partialFileName(newTransferId("", Date.now(), Math.random())));
    try {
      var res = await postLocalFileChunk("/api/local/write", { path: partialPath, set_clipboard: false, content_b64: content }, "content_b64");
      if (!res.ok) throw new Error((await readJsonObject(res)).error || res.statusText);
      var path = await keepPartialFile(partialPath, name, length, true);
      showToast("✅ Pulled " + name + " (" + size + ") → " + path);
      refreshLocalDir();
      return;
    } catch (e) {
      console.warn("Writing the pulled file failed:", e);
      await removePartialFile(partialPath);
    }
  }
  await saveFileViaNativeOrBrowser(name, content);
  showToast("Downloaded " + name + " (" + size + ")");
}
