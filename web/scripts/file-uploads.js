// Uploads to the remote computer over the stream channel: files of the page (chosen, dropped,
// pasted) and workstation files read through the local bridge, in 512 KiB chunks with one chunk
// in flight and an acknowledgement awaited for each.

var CONNECTION_CLOSED_TEXT = "Connection closed during file transfer";
var CANCELLED_TEXT = "Cancelled by user";

// "{transfer_id}:{next_offset}" -> the pending wait of that chunk {settle(outcome), fail(error)}.
var activeChunkWaiters = new Map();
// Uploads running now, each {transferId, destPath, totalSize, cancelled, remoteError, unacked,
// outcome, writeResp}: remoteError is a file_error charged to it, unacked the end offsets of the
// chunks sent whose acknowledgement has not come (one that comes after its wait timed out still
// counts), writeResp the size and path the remote computer reported once its file_write_resp
// came.
var runningUploads = new Set();
var lastSyncedLocalClipboardFileSig = "";

// Waits for the acknowledgement of the chunk that ends at nextOffset. Resolves "acked", or
// "timeout" after timeoutMs (a slow remote computer does not stop a transfer, but the upload then
// checks the stored size at its end); rejects on a file_error, a cancel or the channel's close.
// Registered at the call, so call it before the chunk is sent.
function waitForChunkAck(transferId, nextOffset, timeoutMs = CHUNK_ACK_TIMEOUT_MS) {
  var key = transferId + ":" + nextOffset;
  var ws = activeStreamWS;
  return new Promise(function (resolve, reject) {
    var timer = null;
    var onClose = function () { finish(); reject(new Error(CONNECTION_CLOSED_TEXT)); };
    function finish() {
      clearTimeout(timer);
      if (activeChunkWaiters.get(key) === waiter) activeChunkWaiters.delete(key);
      if (ws) ws.removeEventListener("close", onClose);
    }
    var waiter = {
      transferId: transferId,
      settle: function (outcome) { finish(); resolve(outcome); },
      fail: function (error) { finish(); reject(error); }
    };
    activeChunkWaiters.set(key, waiter);
    timer = setTimeout(function () { waiter.settle("timeout"); }, timeoutMs);
    if (ws) ws.addEventListener("close", onClose);
  });
}

function handleChunkAck(msg) {
  var waiter = activeChunkWaiters.get(String(msg.transfer_id) + ":" + String(msg.offset));
  noteChunkAcknowledged(String(msg.transfer_id), Number(msg.offset));
  if (waiter) waiter.settle("acked");
}

// The host has the chunk of a running upload that ends at `offset`, whether its wait is still
// on or timed out. The last one missing wakes an upload that waits at its end.
function noteChunkAcknowledged(transferId, offset) {
  runningUploads.forEach(function (upload) {
    if (upload.transferId !== transferId || !upload.unacked.delete(offset)) return;
    if (upload.unacked.size === 0 && upload.wakeEndWait) upload.wakeEndWait();
  });
}

// A file_error charged to this upload: it fails at once if it waits, else at its next step. The
// host confirms nothing more for it, so a confirmation that names no file is another upload's.
function failUpload(upload, error) {
  upload.remoteError = error;
  stopAwaitingWriteResp(upload);
  failChunkWaitersOf(upload.transferId, error);
  if (upload.wakeEndWait) upload.wakeEndWait();
}

function failChunkWaitersOf(transferId, error) {
  Array.from(activeChunkWaiters.values()).forEach(function (waiter) {
    if (waiter.transferId === transferId) waiter.fail(error);
  });
}

// Uploads whose last chunk went out and whose file_write_resp has not come, in the order their
// last chunks went; an upload that ended stays here for WRITE_RESP_WAIT_MS more.
var uploadsAwaitingWriteResp = [];

// The upload a file_write_resp is about, among those sent on the channel it came on (the host
// of a channel that closed confirms nothing on the next): the one stored under the path it
// names, else (a host may leave the path out) the one whose last chunk went out first.
function uploadOfWriteResp(msg) {
  var awaiting = uploadsAwaitingWriteResp.filter(function (upload) { return upload.ws === activeStreamWS; });
  if (typeof msg.path === "string" && msg.path !== "") {
    return awaiting.find(function (upload) { return sameRemoteFile(upload.destPath, msg.path); }) || null;
  }
  return awaiting[0] || null;
}

function stopAwaitingWriteResp(upload) {
  var i = uploadsAwaitingWriteResp.indexOf(upload);
  if (i !== -1) uploadsAwaitingWriteResp.splice(i, 1);
}

// Takes a file_write_resp to the upload it is about. Answers whether it tells of a whole file
// the page may report: one of no upload of this page as the host says, one of an upload as
// confirmed by it. A running upload reports its own outcome; one that already ended as
// complete is told here when the host contradicts it.
function noteFileWriteResp(msg) {
  var upload = uploadOfWriteResp(msg);
  if (!upload) return true;
  stopAwaitingWriteResp(upload);
  upload.writeResp = { size: typeof msg.size === "number" ? msg.size : null, path: typeof msg.path === "string" ? msg.path : "" };
  var verdict = writeRespVerdict(upload);
  if (upload.wakeEndWait) upload.wakeEndWait();
  if (upload.outcome === "complete" && verdict !== "confirmed") showToast("Upload failed: " + verdict, "error");
  if (upload.outcome === "complete") noteUploadOnRemoteClipboard(upload);
  return verdict === "confirmed" && upload.outcome !== "failed";
}

// "confirmed", "unconfirmed" (no size, and an acknowledgement missing), or the contradiction.
function writeRespVerdict(upload) {
  var stored = upload.writeResp.size;
  if (stored !== null) return stored === upload.totalSize ? "confirmed" : "the remote file has " + stored + " of " + upload.totalSize + " bytes";
  return upload.unacked.size > 0 ? "unconfirmed" : "confirmed";
}

// Time given, after the last chunk of an upload with an acknowledgement missing, for that
// acknowledgement or the remote computer's file_write_resp.
var WRITE_RESP_WAIT_MS = CHUNK_ACK_TIMEOUT_MS;

// After the last chunk. Every chunk acknowledged, in time or late (so the host has all bytes), is
// enough, unless the host's confirmation says another size. An upload with an acknowledgement
// missing waits for it or for the confirmation, and is whole only once every chunk is
// acknowledged or the confirmation names the full size: a host may confirm without a size.
async function confirmStoredSize(upload) {
  if (upload.unacked.size > 0 && !upload.writeResp) {
    await new Promise(function (resolve) {
      var timer = setTimeout(done, WRITE_RESP_WAIT_MS);
      function done() {
        clearTimeout(timer);
        upload.wakeEndWait = null;
        resolve();
      }
      upload.wakeEndWait = done;
    });
  }
  if (upload.cancelled) throw new Error(CANCELLED_TEXT);
  if (upload.remoteError) throw upload.remoteError;
  if (!upload.writeResp) {
    if (upload.unacked.size > 0) throw new Error("the remote computer did not confirm the stored file");
    return;
  }
  var verdict = writeRespVerdict(upload);
  if (verdict === "unconfirmed") throw new Error("the remote computer did not confirm the stored file");
  if (verdict !== "confirmed") throw new Error(verdict);
}

function startUpload(prefix, destPath, fileName, totalSize, opts) {
  var upload = {
    transferId: newTransferId(prefix, Date.now(), Math.random()),
    destPath: destPath,
    fileName: fileName,
    totalSize: totalSize,
    setClipboard: opts.setClipboard === true,
    autoPaste: opts.autoPaste === true,
    ws: activeStreamWS,
    cancelled: false,
    remoteError: null,
    unacked: new Set(),
    outcome: null,
    writeResp: null,
    wakeEndWait: null
  };
  upload.cancel = function () {
    upload.cancelled = true;
    failChunkWaitersOf(upload.transferId, new Error(CANCELLED_TEXT));
    if (upload.wakeEndWait) upload.wakeEndWait();
  };
  runningUploads.add(upload);
  setTransferCancelHandler(upload.cancel);
  return upload;
}

// A file the host put on its clipboard because the page uploaded it with "set_clipboard" comes
// back in the host's list of clipboard files: it is no file to pull into Downloads, where it
// could replace the very file it was sent from.
function noteUploadOnRemoteClipboard(upload) {
  if (!upload.setClipboard) return;
  var stored = upload.writeResp && upload.writeResp.path ? upload.writeResp.path : upload.destPath;
  lastSyncedRemoteClipboardFileSig = stored + ":" + upload.totalSize;
}

// An upload ends "complete" or "failed". A confirmation still to come is matched to it for a
// while, so that it is not taken for another upload's.
function endUpload(upload, outcome) {
  upload.outcome = outcome;
  if (outcome === "complete") noteUploadOnRemoteClipboard(upload);
  runningUploads.delete(upload);
  clearTransferCancelHandler(upload.cancel);
  if (uploadsAwaitingWriteResp.indexOf(upload) !== -1) {
    setTimeout(function () { stopAwaitingWriteResp(upload); }, WRITE_RESP_WAIT_MS);
  }
}

// Before each chunk: still the same open channel, not cancelled, and no error from the host.
function checkUploadGoesOn(upload) {
  if (upload.cancelled) throw new Error(CANCELLED_TEXT);
  if (upload.remoteError) throw upload.remoteError;
  if (upload.ws !== activeStreamWS || !streamChannelOpen()) throw new Error(CONNECTION_CLOSED_TEXT);
}

// Sends one chunk and waits for its acknowledgement; after a wait that timed out the chunk stays
// unacknowledged until its acknowledgement comes.
async function sendUploadChunk(upload, offset, end, contentB64) {
  upload.unacked.add(end);
  var ack = waitForChunkAck(upload.transferId, end);
  if (end >= upload.totalSize) uploadsAwaitingWriteResp.push(upload);
  if (!sendInputText(upload.ws, fileWriteChunkText(upload, offset, end, contentB64))) {
    failChunkWaitersOf(upload.transferId, new Error(CONNECTION_CLOSED_TEXT));
  }
  await ack;
}

async function uploadDestination(fileName, opts) {
  if (opts.destPath) return String(opts.destPath);
  return joinRemotePath(opts.destDir || (await resolveRemoteTargetDir()), fileName);
}

// Chunks read (and encoded) ahead of the one in flight, so that the next is ready when its
// acknowledgement comes: a workstation file's are read by the bridge meanwhile.
var UPLOAD_READ_AHEAD_CHUNKS = 3;

// The next chunks of a file, read ahead in order. `readAt(offset)` starts the reading of the
// chunk at that offset; `nextOffset(offset)` is where the chunk after it is guessed to begin, or
// -1 past the end (or while the end is unknown). `ahead(offset)` keeps the readings from that
// offset on going; `take(offset)` answers the reading of that chunk. Readings whose guess the
// file proved wrong (a short read) are dropped and read again where they belong.
function newChunkReader(readAt, nextOffset) {
  var queue = [];
  function ahead(offset) {
    if (!queue.length || queue[0].offset !== offset) queue = [{ offset: offset, reading: readAhead(readAt(offset)) }];
    while (queue.length <= UPLOAD_READ_AHEAD_CHUNKS) {
      var from = nextOffset(queue[queue.length - 1].offset);
      if (from < 0) break;
      queue.push({ offset: from, reading: readAhead(readAt(from)) });
    }
  }
  return {
    ahead: ahead,
    take: function (offset) {
      ahead(offset);
      return queue.shift().reading;
    }
  };
}

async function uploadFileInChunks(file, opts = {}) {
  if (!streamChannelOpen()) {
    showToast("Remote session not connected", "error");
    return false;
  }
  var name = String(file.name);
  var total = file.size;
  var title = opts.label || "⬆ Uploading to Remote...";
  var shown = batchFileLabel(name, opts.batch);
  var upload = startUpload("up_", await uploadDestination(name, opts), name, total, opts);
  var offset = 0;
  var reader = newChunkReader(
    function (from) { return fileChunkBase64(file, from, Math.min(from + FILE_CHUNK_SIZE, total)); },
    function (from) { return from + FILE_CHUNK_SIZE < total ? from + FILE_CHUNK_SIZE : -1; }
  );
  updateTransferProgressHUD(title, shown, 0, total);
  try {
    if (total === 0) {
      checkUploadGoesOn(upload);
      await sendUploadChunk(upload, 0, 0, "");
    }
    while (offset < total) {
      checkUploadGoesOn(upload);
      var end = Math.min(offset + FILE_CHUNK_SIZE, total);
      var content = await reader.take(offset);
      checkUploadGoesOn(upload);
      await sendUploadChunk(upload, offset, end, content);
      offset = end;
      updateTransferProgressHUD(title, shown, offset, total);
    }
    await confirmStoredSize(upload);
    endUpload(upload, "complete");
    finishBatchFileHUD("✅ Upload Complete", title, shown, total, total, 2800, opts.batch);
    return true;
  } catch (e) {
    endUpload(upload, "failed");
    updateTransferProgressHUD("❌ Upload Failed", shown, offset, total, 4000);
    showToast("Upload failed: " + e.message, "error");
    return false;
  }
}

async function fileChunkBase64(file, start, end) {
  return arrayBufferToBase64(await file.slice(start, end).arrayBuffer());
}

async function readLocalChunk(localPath, offset) {
  var reply = await getLocalJson("/api/local/read?path=" + encodeURIComponent(localPath) + "&offset=" + offset + "&length=" + FILE_CHUNK_SIZE);
  if (!reply.ok) throw new Error(reply.data.error || reply.statusText || "read failed");
  return reply.data;
}

// Workstation chunks are read from the bridge by a worker where the engine lets the page start
// one: the reply, half a megabyte of JSON, is then received, decoded and parsed off the page's
// thread, which during an upload also builds and sends every chunk and routes the session's
// video. {worker, waiting: id -> {resolve, reject}, next} once started; null before, or when
// the engine has none (the page then reads on its own thread).
var bridgeReader = null;
var bridgeReaderUsable = true;

// The worker's code: each question {id, url} is answered {id, reply: {ok, statusText, data}}
// or {id, error}.
function bridgeReaderMain(scope) {
  scope.onmessage = function (event) {
    var ask = event.data;
    fetch(ask.url, { cache: "no-store" }).then(function (res) {
      return res.json().catch(function () { return null; }).then(function (data) {
        return { ok: res.ok, statusText: res.statusText, data: data };
      });
    }).then(function (reply) {
      scope.postMessage({ id: ask.id, reply: reply });
    }, function (e) {
      scope.postMessage({ id: ask.id, error: e && e.message ? e.message : String(e) });
    });
  };
}

function startBridgeReader() {
  var url = URL.createObjectURL(new Blob(["(" + bridgeReaderMain.toString() + ")(self);\n"], { type: "text/javascript" }));
  var reader = { worker: null, waiting: new Map(), next: 1 };
  try {
    reader.worker = new Worker(url);
  } finally {
    URL.revokeObjectURL(url);
  }
  reader.worker.onmessage = function (event) {
    var answer = event.data;
    var waiter = reader.waiting.get(answer.id);
    if (!waiter) return;
    reader.waiting.delete(answer.id);
    if (answer.error !== undefined) waiter.reject(new Error(answer.error));
    else waiter.resolve(answer.reply);
  };
  // A worker that fails (it could not start, say) reads no more: the page reads on its own
  // thread from then on, what it was asked too.
  reader.worker.onerror = function (event) {
    console.warn("Bridge reader unavailable; the page reads on its own thread:", event.message || event);
    bridgeReaderUsable = false;
    if (bridgeReader === reader) bridgeReader = null;
    reader.waiting.forEach(function (waiter) { readLocalJsonOnPage(waiter.address).then(waiter.resolve, waiter.reject); });
    reader.waiting.clear();
  };
  return reader;
}

async function readLocalJsonOnPage(address) {
  var res = await fetch(address, { cache: "no-store" });
  return { ok: res.ok, statusText: res.statusText, data: await readJsonObject(res) };
}

// A GET of the bridge answered as {ok, statusText, data}, data the reply's JSON object ({} when
// it is none): through the bridge reader where there is one.
async function getLocalJson(address) {
  if (!bridgeReader && bridgeReaderUsable && typeof Worker === "function") {
    try {
      bridgeReader = startBridgeReader();
    } catch (e) {
      bridgeReaderUsable = false;
      console.warn("Bridge reader unavailable; the page reads on its own thread:", e);
    }
  }
  if (!bridgeReader) return readLocalJsonOnPage(address);
  var reader = bridgeReader;
  var id = reader.next++;
  var reply = await new Promise(function (resolve, reject) {
    reader.waiting.set(id, { resolve: resolve, reject: reject, address: address });
    // A worker made from a blob has that blob as its base address: the bridge is named in full.
    reader.worker.postMessage({ id: id, url: new URL(address, location.href).href });
  });
  var data = reply.data;
  return { ok: reply.ok, statusText: reply.statusText, data: data && typeof data === "object" ? data : {} };
}

// A read started before its result is needed: its failure surfaces where it is awaited, and goes
// unremarked when the upload ends first.
function readAhead(reading) {
  reading.catch(function () {});
  return reading;
}

async function uploadLocalFileToRemote(localPath, fileName, opts = {}) {
  if (!streamChannelOpen()) {
    showToast("Remote session not connected", "error");
    return false;
  }
  var name = String(fileName || "");
  var title = opts.label || "⬆ Sending to Remote...";
  var shown = batchFileLabel(name, opts.batch);
  var upload = startUpload("loc_", await uploadDestination(name, opts), name, 0, opts);
  var offset = 0;
  // Until the first reply tells the size, nothing is read ahead of it.
  var knownTotal = -1;
  var reader = newChunkReader(
    function (from) { return readLocalChunk(String(localPath), from); },
    function (from) { return knownTotal >= 0 && from + FILE_CHUNK_SIZE < knownTotal ? from + FILE_CHUNK_SIZE : -1; }
  );
  updateTransferProgressHUD(title, shown, 0, 1);
  try {
    for (;;) {
      checkUploadGoesOn(upload);
      var chunk = await reader.take(offset);
      checkUploadGoesOn(upload);
      var total = Number(chunk.total_size != null ? chunk.total_size : chunk.size) || 0;
      var length = Number(chunk.chunk_length) || 0;
      knownTotal = total;
      upload.totalSize = total;
      var last = chunk.eof === true || offset + length >= total || length === 0;
      // The chunk message marks the end by the total size; a file that shrank ends here.
      if (last) upload.totalSize = offset + length;
      // The bridge reads the next chunks while this one travels and waits for its acknowledgement.
      else reader.ahead(offset + length);
      await sendUploadChunk(upload, offset, offset + length, typeof chunk.content_b64 === "string" ? chunk.content_b64 : "");
      offset += length;
      updateTransferProgressHUD(title, shown, offset, upload.totalSize);
      if (last) break;
    }
    await confirmStoredSize(upload);
    endUpload(upload, "complete");
    finishBatchFileHUD("✅ Sent to Remote", title, shown, offset, upload.totalSize, 2800, opts.batch);
    return true;
  } catch (e) {
    endUpload(upload, "failed");
    updateTransferProgressHUD("❌ Upload Failed", shown, offset, upload.totalSize, 4000);
    showToast("Transfer error: " + e.message, "error");
    return false;
  }
}

async function uploadSelectedFile() {
  var input = document.getElementById("fileUploadInput");
  var files = input && input.files ? Array.prototype.slice.call(input.files) : [];
  if (files.length === 0) {
    showToast("Please select a file to upload", "error");
    return;
  }
  input.value = "";
  await uploadFilesOneByOne(files, { setClipboard: true, autoPaste: false, label: "⬆ Uploading File..." });
}

// Several files of the page, one after the other under one panel that says which file of how
// many is on its way.
async function uploadFilesOneByOne(files, opts) {
  for (var i = 0; i < files.length; i++) {
    await uploadFileInChunks(files[i], Object.assign({}, opts, { batch: { index: i, count: files.length } }));
  }
}

// The same for workstation files ({path, name}).
async function uploadLocalFilesOneByOne(files, opts, afterEach) {
  for (var i = 0; i < files.length; i++) {
    await uploadLocalFileToRemote(files[i].path, files[i].name, Object.assign({}, opts, { batch: { index: i, count: files.length } }));
    if (afterEach) afterEach(files[i]);
  }
}

// The end of one file of a batch: the last (or only) one shows how it ended; before it, the
// panel stays on the running title for the next file.
function finishBatchFileHUD(doneTitle, runningTitle, shown, offset, total, hideDelayMs, batch) {
  if (batch && batch.index < batch.count - 1) updateTransferProgressHUD(runningTitle, shown, offset, total);
  else updateTransferProgressHUD(doneTitle, shown, offset, total, hideDelayMs);
}

// Files of a paste event, uploaded one after the other and pasted on the remote side.
async function uploadPastedFiles(fileList) {
  var files = Array.prototype.slice.call(fileList || []);
  await uploadFilesOneByOne(files, { setClipboard: true, autoPaste: true, label: "📋 Pasting File to Remote..." });
}

// The files (not folders) on the workstation's clipboard, or null when the bridge cannot say.
async function localClipboardFiles() {
  if (!hasLocalBridge) return null;
  try {
    var res = await fetch("/api/local/clipboard-files", { cache: "no-store" });
    if (!res.ok) return null;
    var data = await readJsonObject(res);
    if (!Array.isArray(data.files)) return [];
    return data.files.filter(function (f) { return f && typeof f.path === "string" && f.path && f.is_dir !== true; });
  } catch (e) {
    return null;
  }
}

function clipboardFileSig(file) {
  return String(file.name) + ":" + String(file.size);
}

// Uploads the clipboard's files one after the other; with noteEach, each file's signature is
// recorded once it went.
async function uploadClipboardFiles(files, noteEach) {
  await uploadLocalFilesOneByOne(files, { setClipboard: true, autoPaste: true, label: "📋 Pasting Local File to Remote..." }, function (file) {
    if (noteEach) lastSyncedLocalClipboardFileSig = clipboardFileSig(file);
  });
}

// A paste without text or files: the workstation clipboard's files go to the remote computer.
async function tryPasteLocalOSClipboardFilesToRemote() {
  try {
    var files = await localClipboardFiles();
    if (!files || files.length === 0) return false;
    await uploadClipboardFiles(files, true);
    return true;
  } catch (e) {
    return false;
  }
}

// Ctrl/Cmd+V: files newly copied on the workstation go to the remote computer; the same files
// again (already sent, or just pulled from there) leave the key to the text paste.
async function pasteChangedOSClipboardFilesToRemote() {
  var files = await localClipboardFiles();
  if (!files || files.length === 0) return false;
  var sig = clipboardFileSig(files[0]);
  if (sig === lastSyncedLocalClipboardFileSig) return false;
  lastSyncedLocalClipboardFileSig = sig;
  uploadClipboardFiles(files, false);
  return true;
}
