// Where the gateway lives as seen from the page. REST calls always go to the page's own origin
// (the local server proxies them); WebSocket channels go straight to the gateway's host.
// No DOM access: the functions read only the shared globals and `location`.

// Host and port of an absolute URL ("" when it does not parse). The port is left out when it is
// the scheme's default, as URL.host already does.
function hostPortOfUrl(url) {
  try {
    return new URL(url).host;
  } catch (e) {
    return "";
  }
}

// Text for the gateway labels: the host and port, or the whole text when it is not a URL.
function gatewayLabelOf(url) {
  return hostPortOfUrl(url) || String(url || "");
}

function knownGatewayUrl() {
  if (!isNativeClient || !currentGatewayUrl) return null;
  try {
    var url = new URL(currentGatewayUrl);
    return url.host ? url : null;
  } catch (e) {
    return null;
  }
}

function getGatewayHostPort() {
  var gateway = knownGatewayUrl();
  return gateway ? gateway.host : location.host;
}

// "ws://host:port" or "wss://host:port" of the gateway; its base path is not part of it.
function getGatewayWsBase() {
  var gateway = knownGatewayUrl();
  if (gateway) return (gateway.protocol === "https:" ? "wss:" : "ws:") + "//" + gateway.host;
  return (location.protocol === "https:" ? "wss:" : "ws:") + "//" + location.host;
}
