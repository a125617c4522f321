// Which channels a session start may use, and their URLs. No DOM access.

var DEFAULT_DIRECT_PORT = 7081;

// sessionData: the connect reply; pageProtocol: the page's own scheme ("http:", "https:");
// wsBase: the gateway's WebSocket base. A direct channel is tried only when the reply names a
// host and the page is not served over https (a plain ws: socket from an https page is mixed
// content). Returns {relayUrl, direct: null | {url, host, port}}.
function planStreamChannels(sessionData, pageProtocol, wsBase) {
  var relayUrl = wsBase + "/api/v1/ws/stream?ticket=" + encodeURIComponent(String(sessionData.ticket == null ? "" : sessionData.ticket));
  var host = sessionData.direct_host ? String(sessionData.direct_host) : "";
  if (!host || pageProtocol === "https:") return { relayUrl: relayUrl, direct: null };
  var port = Number(sessionData.direct_port) || DEFAULT_DIRECT_PORT;
  var sessionId = String(sessionData.session_id == null ? "" : sessionData.session_id);
  return {
    relayUrl: relayUrl,
    direct: { url: "ws://" + host + ":" + port + "/p2p/stream?session_id=" + encodeURIComponent(sessionId), host: host, port: port }
  };
}
