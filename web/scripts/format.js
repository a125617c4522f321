// Text helpers shared by every screen. No DOM access: they run in Node for the unit tests too.

var HTML_ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", "'": "&#39;", '"': "&quot;" };

// Text safe to put into markup. Missing or false values (null, undefined, "", 0, false) give "".
function escapeHtml(value) {
  if (!value) return "";
  return String(value).replace(/[&<>'"]/g, function (ch) { return HTML_ESCAPES[ch]; });
}

var BYTE_UNITS = ["B", "KB", "MB", "GB", "TB", "PB"];

// Short size text: 500 -> "500 B", 1536 -> "1.5 KB", 1048576 -> "1 MB". Sizes from 1024^4 bytes on
// continue into TB and PB instead of running past the unit list.
function formatBytes(bytes) {
  var n = Number(bytes);
  if (!n || !isFinite(n)) return "0 B";
  var sign = n < 0 ? "-" : "";
  n = Math.abs(n);
  var i = Math.floor(Math.log(n) / Math.log(1024));
  i = Math.min(Math.max(i, 0), BYTE_UNITS.length - 1);
  var value = Math.round((n / Math.pow(1024, i)) * 10) / 10;
  return sign + String(value) + " " + BYTE_UNITS[i];
}
