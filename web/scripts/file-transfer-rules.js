// Rules of the session's file transfers: destination and parent paths in the flavour of the
// computer they belong to (POSIX, or Windows with drives, shares and backslashes), transfer ids,
// the chunk messages of an upload, progress figures, the order of listed entries, base64 of
// bytes and the chunks of binary frames read without a string of their content. No DOM access:
// they run in Node for the unit tests too.

var FILE_CHUNK_SIZE = 524288;
var CHUNK_ACK_TIMEOUT_MS = 20000;
var REMOTE_CLIPBOARD_FILE_LIMIT = 500 * 1024 * 1024;
var BASE64_SLICE_BYTES = 32768;
var DEFAULT_REMOTE_TARGET_DIR = "~/Downloads";
var LOCAL_FILE_DRAG_TYPE = "application/x-orva-local-file";
var REMOTE_FILE_DRAG_TYPE = "application/x-orva-remote-file";

// Remote folder that uploads go to, given the folder the remote pane shows: "~" alone stands for
// the home folder, where dropped files would clutter the top level, so they go to its Downloads.
function remoteTargetDirFor(currentPath) {
  var dir = currentPath == null ? "" : String(currentPath);
  return dir === "" || dir === "~" ? DEFAULT_REMOTE_TARGET_DIR : dir;
}

// A bare drive ("C:"), which stands for the drive's root.
var BARE_DRIVE_PATTERN = /^[A-Za-z]:$/;

function isPathSeparator(c) {
  return c === "/" || c === "\\";
}

// The separator a folder's own text uses: "\" when it holds one or is a bare drive, else "/".
function folderSeparatorOf(dir) {
  return dir.indexOf("\\") !== -1 || BARE_DRIVE_PATTERN.test(dir) ? "\\" : "/";
}

// Joins a folder and a name with the folder's own separator without doubling a separator the
// folder already ends in.
function joinWithFolderSeparator(dir, fileName) {
  return isPathSeparator(dir.charAt(dir.length - 1)) ? dir + fileName : dir + folderSeparatorOf(dir) + fileName;
}

// The length of the root a path begins with: "/" or "\", a drive ("C:\", "C:/" or a bare "C:"),
// a share ("\\server\share\"); 0 for a relative path ("~/x").
function pathRootLength(path) {
  if (/^[A-Za-z]:/.test(path)) return isPathSeparator(path.charAt(2)) ? 3 : 2;
  if (path.indexOf("\\\\") === 0) {
    var server = path.indexOf("\\", 2);
    var share = server === -1 ? -1 : path.indexOf("\\", server + 1);
    return share === -1 ? path.length : share + 1;
  }
  return isPathSeparator(path.charAt(0)) ? 1 : 0;
}

// The folder that holds a path, in the path's own flavour, for a listing that does not name its
// parent: "C:\Users" holds "C:\Users\demo", "C:\" holds "C:\Users", "/home" holds "/home/demo/".
// A root is its own parent (a bare drive's is its root), and so is a relative path's first
// element ("~").
function parentPathOf(path) {
  var text = path == null ? "" : String(path);
  var root = pathRootLength(text);
  var end = text.length;
  while (end > root && isPathSeparator(text.charAt(end - 1))) end--;
  var cut = Math.max(text.lastIndexOf("/", end - 1), text.lastIndexOf("\\", end - 1));
  if (cut >= root) return text.slice(0, cut);
  if (root === 0) return text.slice(0, end);
  var rootText = text.slice(0, root);
  return BARE_DRIVE_PATTERN.test(rootText) ? rootText + "\\" : rootText;
}

// Whether a path the remote computer reports names the file an upload was sent to: the same
// text, or the same once the host expanded a leading "~"; either separator, and letter case
// ignored on Windows paths.
function sameRemoteFile(sentPath, reportedPath) {
  var windows = /^[A-Za-z]:|\\/.test(String(reportedPath));
  var normal = function (path) {
    var text = String(path).replace(/\\/g, "/");
    return windows ? text.toLowerCase() : text;
  };
  var sent = normal(sentPath);
  var reported = normal(reportedPath);
  if (sent === reported) return true;
  var belowHome = sent.indexOf("~/") === 0 ? sent.slice(1) : "";
  return belowHome.length > 1 && reported.length > belowHome.length && reported.slice(-belowHome.length) === belowHome;
}

function joinRemotePath(dir, fileName) {
  var folder = dir == null || dir === "" ? DEFAULT_REMOTE_TARGET_DIR : String(dir);
  return joinWithFolderSeparator(folder, String(fileName));
}

function joinLocalPath(dir, fileName) {
  return joinWithFolderSeparator(String(dir == null ? "" : dir), String(fileName));
}

// The text after the last "/" or "\\" of a path.
function lastPathElement(text) {
  var s = text == null ? "" : String(text);
  return s.slice(Math.max(s.lastIndexOf("/"), s.lastIndexOf("\\")) + 1);
}

// A file name sent by the remote computer, reduced to its last path element, so that it can only
// name a file inside the folder it is saved to. Nothing usable left gives "downloaded_file".
function safeLocalFileName(name) {
  var base = lastPathElement(name).replace(/\0/g, "");
  if (base === "" || base === "." || base === "..") return "downloaded_file";
  return base;
}

// "up_" or "loc_", the time in ms, "_" and six base-36 characters of a random number in [0, 1).
function newTransferId(prefix, nowMs, random) {
  var digits = (random.toString(36).split(".")[1] || "") + "000000";
  return prefix + String(nowMs) + "_" + digits.slice(0, 6);
}

// The name a download has in its folder until its last byte is there: hidden where a leading
// dot hides files, and not one a user would give (the bridge's own downloads look alike).
function partialFileName(token) {
  return ".orva-download-" + token + ".part";
}

// The "file_write_chunk" of the bytes [offset, end) of an upload of totalSize bytes.
function fileWriteChunkMessage(upload, offset, end, contentB64) {
  var last = end >= upload.totalSize;
  return {
    type: "file_write_chunk",
    transfer_id: upload.transferId,
    path: upload.destPath,
    filename: upload.fileName,
    offset: offset,
    total_size: upload.totalSize,
    append: offset > 0,
    eof: last,
    set_clipboard: last ? upload.setClipboard === true : false,
    auto_paste: last ? upload.autoPaste === true : false,
    content_b64: contentB64
  };
}

// The JSON text of a message with base64 content under `key`, as three texts: before the
// content, the content, after it. The content goes in as it is, where JSON.stringify would copy
// it and scan half a megabyte for characters to escape that base64 never has. Content with a
// quote or a backslash (no base64) is escaped by JSON.stringify instead, so that it can never
// end its string early; any other stray character leaves the text invalid JSON, which the
// receiver refuses.
function jsonPartsWithBase64(message, key, contentB64) {
  var head = {};
  Object.keys(message).forEach(function (k) {
    if (k !== key) head[k] = message[k];
  });
  var content = contentB64 == null ? "" : String(contentB64);
  if (content.indexOf("\"") !== -1 || content.indexOf("\\") !== -1) {
    head[key] = content;
    return [JSON.stringify(head), "", ""];
  }
  var text = JSON.stringify(head);
  return [text.slice(0, -1) + (text.length > 2 ? "," : "") + JSON.stringify(key) + ":\"", content, "\"}"];
}

function jsonTextWithBase64(message, key, contentB64) {
  var parts = jsonPartsWithBase64(message, key, contentB64);
  return parts[0] + parts[1] + parts[2];
}

// The UTF-8 bytes of jsonPartsWithBase64's text, as a request body. Base64 is ASCII, one byte
// per character, so the content is written in one pass into its place.
function jsonBytesWithBase64(message, key, contentB64) {
  var encoder = new TextEncoder();
  var parts = jsonPartsWithBase64(message, key, contentB64);
  var head = encoder.encode(parts[0]);
  var content = parts[1];
  var out = new Uint8Array(head.length + content.length + parts[2].length);
  out.set(head, 0);
  var done = encoder.encodeInto(content, out.subarray(head.length, head.length + content.length));
  // Content with characters beyond ASCII (no base64) takes more bytes than it has characters.
  if (done.read !== content.length || done.written !== content.length) return encoder.encode(parts[0] + content + parts[2]);
  encoder.encodeInto(parts[2], out.subarray(head.length + content.length));
  return out;
}

// The JSON text of the "file_write_chunk" of the bytes [offset, end), as sendInput would send it.
function fileWriteChunkText(upload, offset, end, contentB64) {
  return jsonTextWithBase64(fileWriteChunkMessage(upload, offset, end, ""), "content_b64", contentB64);
}

// The file-name line of the progress panel: the name, and which file of how many when the file
// is one of several sent one after the other ({index from 0, count}).
function batchFileLabel(name, batch) {
  var text = String(name);
  return batch && batch.count > 1 ? text + " (file " + (batch.index + 1) + " of " + batch.count + ")" : text;
}

// Whole percent of a transfer, at most 100; an empty transfer is complete.
function transferPercent(offset, total) {
  var t = Number(total);
  if (!(t > 0)) return 100;
  var p = Math.round((Number(offset) / t) * 100);
  if (!(p > 0)) return 0;
  return Math.min(p, 100);
}

// Average speed over a transfer's elapsed time, "0.0 MB/s" before any time has passed.
function transferSpeedText(bytes, elapsedMs) {
  var rate = elapsedMs > 0 && bytes > 0 ? bytes / 1048576 / (elapsedMs / 1000) : 0;
  return rate.toFixed(1) + " MB/s";
}

// Time left at the average speed so far, as "0:42 left" or "1:05:09 left"; "" while no speed is
// known yet.
function transferTimeLeftText(remainingBytes, doneBytes, elapsedMs) {
  if (!(elapsedMs > 0 && doneBytes > 0 && remainingBytes > 0)) return "";
  var seconds = Math.ceil((remainingBytes * elapsedMs) / doneBytes / 1000);
  var h = Math.floor(seconds / 3600);
  var m = Math.floor((seconds % 3600) / 60);
  var sec = seconds % 60;
  var two = function (n) { return (n < 10 ? "0" : "") + n; };
  return (h > 0 ? h + ":" + two(m) : String(m)) + ":" + two(sec) + " left";
}

// Where a downloaded file goes: "local" (the local pane's folder), "downloads" (the Downloads
// folder through the bridge) or "memory" (joined in the page and handed to the browser).
function downloadTargetOf(state) {
  if (!state.hasBridge) return "memory";
  var path = state.localPath == null ? "" : String(state.localPath);
  if (state.drawerOpen && !state.setClipboard && path !== "" && path !== "~") return "local";
  return "downloads";
}

// Which open file operation a "file_error" answers, since the message names none (a host may add
// the "transfer_id" of a transfer). A host answers a listing or a file asked for at once, so an
// error belongs to a request still waiting for its first answer before a running transfer: the
// request whose path the message quotes, else the oldest. Then a transfer whose path it quotes;
// then every running transfer, as which one failed cannot be told. `requests` ({path}, oldest
// first) and `transfers` ({id, path}) are lists; answers {request: index} or {transfers: [index]}.
function fileErrorOwner(msg, requests, transfers) {
  var message = msg && msg.message != null ? String(msg.message) : "";
  var id = msg && msg.transfer_id != null ? String(msg.transfer_id) : "";
  // A path of one character ("/", "~") would be quoted by almost any message.
  var quotes = function (item) { return typeof item.path === "string" && item.path.length > 1 && message.indexOf(item.path) !== -1; };
  var all = transfers.map(function (transfer, i) { return i; });
  var named = all.filter(function (i) { return id !== "" && String(transfers[i].id) === id; });
  if (named.length > 0) return { transfers: named };
  for (var r = 0; r < requests.length; r++) {
    if (quotes(requests[r])) return { request: r };
  }
  var quoted = all.filter(function (i) { return quotes(transfers[i]); });
  if (quoted.length > 0) return { transfers: quoted };
  if (requests.length > 0) return { request: 0 };
  return { transfers: all };
}

// Entries of a listing as shown: folders first, then files, each group by the collator's order of
// names. Anything that is not an entry object is left out.
function sortDrawerEntries(entries, collator) {
  if (!Array.isArray(entries)) return [];
  var list = entries.filter(function (e) { return e && typeof e === "object"; });
  return list.sort(function (a, b) {
    if (!!a.is_dir !== !!b.is_dir) return a.is_dir ? -1 : 1;
    return collator.compare(String(a.name == null ? "" : a.name), String(b.name == null ? "" : b.name));
  });
}

// Messages of binary frames that carry a file chunk: the content's base64 text stays the
// frame's bytes, so that a download forwards it to the local bridge without a string of half a
// megabyte made, held and converted back. Message -> those bytes (a view into the frame).
var base64BytesOfMessage = new WeakMap();
// Frames shorter than this are parsed as they are.
var BASE64_BYTES_MIN_FRAME = 65536;
// Bytes of the base64 alphabet, with "=" (1) and without (2).
var BASE64_BYTE_CLASS = (function () {
  var table = new Uint8Array(256);
  var alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (var i = 0; i < alphabet.length; i++) table[alphabet.charCodeAt(i)] = 2;
  table[61] = 1;
  return table;
})();

// Whether bytes are base64 text: the alphabet, padded to a multiple of 4 with "=" at the end only.
function isBase64Bytes(bytes) {
  var n = bytes.length;
  if (n % 4 !== 0) return false;
  var body = n;
  if (n > 0 && bytes[n - 1] === 61) body = bytes[n - 2] === 61 ? n - 2 : n - 1;
  for (var i = 0; i < body; i++) {
    if (BASE64_BYTE_CLASS[bytes[i]] !== 2) return false;
  }
  return true;
}

function indexOfBytes(bytes, pattern) {
  for (var at = bytes.indexOf(pattern[0]); at !== -1; at = bytes.indexOf(pattern[0], at + 1)) {
    var i = 1;
    while (i < pattern.length && bytes[at + i] === pattern[i]) i++;
    if (i === pattern.length) return at;
  }
  return -1;
}

// The JSON object of a binary frame's UTF-8 text, as JSON.parse reads it. When its own key `key`
// holds a long base64 text, that text is left in the frame: base64BytesOfMessage then has its
// bytes, and the message's `key` reads as the same text, made only if something asks for it.
function parseJsonBytesWithBase64(bytes, key) {
  var decoder = new TextDecoder();
  if (bytes.length < BASE64_BYTES_MIN_FRAME) return JSON.parse(decoder.decode(bytes));
  var marker = new TextEncoder().encode(JSON.stringify(key) + ":\"");
  var at = indexOfBytes(bytes, marker);
  var start = at + marker.length;
  var end = at === -1 ? -1 : bytes.indexOf(34, start);
  if (end !== -1 && isBase64Bytes(bytes.subarray(start, end))) {
    var msg = null;
    try {
      // The content's place holds a NUL, which base64 never has: an own key that reads as it
      // afterwards is the place cut out, not an empty value written elsewhere in the frame.
      msg = JSON.parse(decoder.decode(bytes.subarray(0, start)) + "\\u0000" + decoder.decode(bytes.subarray(end)));
    } catch (e) {
      msg = null;
    }
    // The marker may have been no key of this object (inside a nested one, or a key repeated
    // later, which is the one that counts): then the whole frame is parsed as it is.
    if (msg && typeof msg === "object" && !Array.isArray(msg) && msg[key] === "\u0000") {
      var content = bytes.subarray(start, end);
      var text = null;
      base64BytesOfMessage.set(msg, content);
      Object.defineProperty(msg, key, {
        enumerable: true,
        configurable: true,
        get: function () {
          if (text === null) text = decoder.decode(content);
          return text;
        }
      });
      return msg;
    }
  }
  return JSON.parse(decoder.decode(bytes));
}

// A file chunk's base64 content: the frame's bytes when they were left there, else the
// message's text ("" when it has none).
function chunkBase64Of(msg) {
  var bytes = base64BytesOfMessage.get(msg);
  if (bytes) return bytes;
  return typeof msg.content_b64 === "string" ? msg.content_b64 : "";
}

// Whether the engine converts base64 itself (Uint8Array.fromBase64 and toBase64): many times
// faster than the slices below, which remain for engines without it.
function nativeBase64() {
  return typeof Uint8Array.fromBase64 === "function" && typeof Uint8Array.prototype.toBase64 === "function";
}

// Standard base64 of bytes: the engine's own conversion, else converted in 32 KiB slices so that
// no single call gets an argument list as long as the file.
function arrayBufferToBase64(buffer) {
  var bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  if (nativeBase64()) return bytes.toBase64();
  var parts = [];
  for (var i = 0; i < bytes.length; i += BASE64_SLICE_BYTES) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + BASE64_SLICE_BYTES)));
  }
  return btoa(parts.join(""));
}

// The bytes of a base64 text, or of base64 bytes (throws on text that is not base64; white space
// is skipped).
function base64ToBytes(text) {
  if (text instanceof Uint8Array) text = new TextDecoder().decode(text);
  if (nativeBase64()) return Uint8Array.fromBase64(String(text || ""));
  var binary = atob(String(text || ""));
  var bytes = new Uint8Array(binary.length);
  for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// How many bytes a base64 text decodes to, without decoding it (line breaks are not counted).
// Text without line breaks, as every chunk is, is measured without a copy.
function base64DecodedLength(text) {
  if (text instanceof Uint8Array) {
    // Bytes that isBase64Bytes accepted: no line breaks, padded.
    if (text.length === 0) return 0;
    return (text.length / 4) * 3 - (text[text.length - 1] === 61 ? (text[text.length - 2] === 61 ? 2 : 1) : 0);
  }
  var s = String(text || "");
  if (s.indexOf("\n") !== -1 || s.indexOf("\r") !== -1) s = s.replace(/[\r\n]/g, "");
  if (s.length === 0) return 0;
  var pad = s.charAt(s.length - 1) === "=" ? (s.charAt(s.length - 2) === "=" ? 2 : 1) : 0;
  return Math.floor((s.length * 3) / 4) - pad;
}
