// Install commands of the deployment tab: the host that computers to enrol should reach, and the
// one-line commands that fetch the installer scripts from it. No DOM access (Node tests load it).

var INSTALL_DEFAULT_PORT = 9080;

// The address the install commands carry. The gateway as this page reaches it, unless that is
// this machine itself (empty, 127.0.0.1 or localhost): then the address the gateway reports for
// itself, when it reports one, since "localhost" on another computer is that computer.
function installHostFor(gatewayHostPort, serverIp, serverPort) {
  var host = typeof gatewayHostPort === "string" ? gatewayHostPort : "";
  var ip = serverIp === undefined || serverIp === null ? "" : String(serverIp);
  var local = host === "" || host.indexOf("127.0.0.1") === 0 || host.indexOf("localhost") === 0;
  if (!local || ip === "") return host;
  var port = serverPort === undefined || serverPort === null || serverPort === "" ? INSTALL_DEFAULT_PORT : serverPort;
  return ip + ":" + String(port);
}

// "https://" for a gateway reached over TLS, else "http://".
function installSchemeFor(protocol) {
  return protocol === "https:" ? "https://" : "http://";
}

// The three commands for a scheme ("http://" or "https://") and an install host.
function installCommandsFor(scheme, host) {
  var base = scheme + host + "/scripts/";
  return {
    mac: "curl -fsSL " + base + "install-agent-mac.sh | bash",
    windows: "irm " + base + "install-agent-win.ps1 | iex",
    linux: "curl -fsSL " + base + "install-agent-linux.sh | bash"
  };
}
