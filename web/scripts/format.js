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

// Gateway time stamps: ISO 8601 dates and date-times, with "T" or a blank between date and time.
// Nothing else is read as a time: the engines' lenient date parsers find a year in almost any
// text, and differ on the blank form.
var GATEWAY_TIME_PATTERN = /^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$/i;

// The instant of a gateway time stamp, or null when the value is not one. A time stamp without a
// zone is read as UTC: the gateway's clock zone is unknown here and may differ from this
// workstation's, and servers keep their times in UTC (SQLite's own time stamps carry no zone).
// A date alone is a calendar day, not an instant: it is that day's local midnight, so that it
// shows as the same date in every zone.
function parseGatewayTime(value) {
  if (typeof value !== "string") return null;
  var m = GATEWAY_TIME_PATTERN.exec(value.trim());
  if (!m) return null;
  if (!m[2] && !m[6]) return calendarDay(m[1]);
  var fraction = m[5] ? "." + (m[5] + "00").slice(0, 3) : "";
  var time = m[2] ? m[2] + ":" + m[3] + ":" + (m[4] || "00") + fraction : "00:00:00";
  var zone = !m[6] || m[6].toUpperCase() === "Z" ? "Z" : zoneOffsetText(m[6]);
  var when = new Date(m[1] + "T" + time + zone);
  return isNaN(when.getTime()) ? null : when;
}

// "+02", "+0200" and "+02:00" as "+02:00".
function zoneOffsetText(zone) {
  var digits = zone.slice(1).replace(":", "");
  return zone[0] + digits.slice(0, 2) + ":" + (digits.slice(2) || "00");
}

function calendarDay(text) {
  var parts = text.split("-").map(Number);
  var day = new Date(parts[0], parts[1] - 1, parts[2]);
  var valid = day.getFullYear() === parts[0] && day.getMonth() === parts[1] - 1 && day.getDate() === parts[2];
  return valid ? day : null;
}
