// Which channels a session start may use, and their URLs. No DOM access.

var DEFAULT_DIRECT_PORT = 7081;
// More monitors than this in a reply is not a real computer's count; the list stays usable.
var MAX_MONITORS = 16;

// The monitor count for the list: the reply's, else the computer list's, else 1; whole numbers
// from 1 to MAX_MONITORS, larger ones capped.
function monitorCountOf(replyDisplays, listDisplays) {
  var counts = [replyDisplays, listDisplays];
  for (var i = 0; i < counts.length; i++) {
    var n = Math.floor(Number(counts[i]));
    if (Number.isFinite(n) && n >= 1) return Math.min(n, MAX_MONITORS);
  }
  return 1;
}

// The direct endpoint's host as the reply names it: a name, an IPv4 address or an IPv6 address
// (bare or in brackets), possibly with ":port". Returns {host, port} with the host as it goes into
// a URL (IPv6 in brackets) and the port it carried (0 when none), or null for anything that is not
// a plain host (a path, a user part, spaces), which must not change what the URL says.
function parseDirectHost(text) {
  var value = String(text).trim();
  if (!value) return null;
  var host = value;
  var port = 0;
  var bracketed = /^\[([0-9A-Fa-f:.]+)\](?::(\d{1,5}))?$/.exec(value);
  if (bracketed) {
    host = "[" + bracketed[1] + "]";
    port = bracketed[2] ? Number(bracketed[2]) : 0;
  } else if (/^[0-9A-Fa-f:.]+$/.test(value) && value.split(":").length > 2) {
    host = "[" + value + "]";
  } else {
    var named = /^([A-Za-z0-9.-]+)(?::(\d{1,5}))?$/.exec(value);
    if (!named) return null;
    host = named[1];
    port = named[2] ? Number(named[2]) : 0;
  }
  if (port > 65535) return null;
  try {
    if (new URL("ws://" + host + "/").host.toLowerCase().replace(/:\d+$/, "") !== host.toLowerCase()) return null;
  } catch (e) {
    return null;
  }
  return { host: host, port: port };
}

// sessionData: the connect reply; pageProtocol: the page's own scheme ("http:", "https:");
// wsBase: the gateway's WebSocket base. A direct channel is tried only when the reply names a
// host and the page is not served over https (a plain ws: socket from an https page is mixed
// content). Returns {relayUrl, direct: null | {url, host, port}}.
function planStreamChannels(sessionData, pageProtocol, wsBase) {
  var relayUrl = wsBase + "/api/v1/ws/stream?ticket=" + encodeURIComponent(String(sessionData.ticket == null ? "" : sessionData.ticket));
  var named = sessionData.direct_host ? parseDirectHost(sessionData.direct_host) : null;
  if (!named || pageProtocol === "https:") return { relayUrl: relayUrl, direct: null };
  var host = named.host;
  var port = Math.floor(Number(sessionData.direct_port));
  if (!(port >= 1 && port <= 65535)) port = named.port || DEFAULT_DIRECT_PORT;
  var sessionId = String(sessionData.session_id == null ? "" : sessionData.session_id);
  return {
    relayUrl: relayUrl,
    direct: { url: "ws://" + host + ":" + port + "/p2p/stream?session_id=" + encodeURIComponent(sessionId), host: host, port: port }
  };
}
