// The deployment tab: install commands that follow the gateway's address, and their copy buttons.
// The package links are ordinary download links (saved into the Downloads folder by the native
// client's download interception).

// Kind -> the command block and the copy button's toast.
var INSTALL_COMMAND_BLOCKS = {
  mac: { id: "cmdInstallMac", toast: "Copied macOS LaunchAgent installer command!" },
  windows: { id: "cmdInstallWin", toast: "Copied Windows PowerShell installer command!" },
  linux: { id: "cmdInstallLinux", toast: "Copied Linux installer command!" }
};

// The scheme by which this page reaches the gateway: the native client's gateway URL, else the
// page's own.
function gatewayProtocol() {
  var gateway = knownGatewayUrl();
  return gateway ? gateway.protocol : location.protocol;
}

// Rewrites the three commands from a status reply (server_ip, server_port).
function updateInstallCommands(status) {
  var host = installHostFor(getGatewayHostPort(), status.server_ip, status.server_port);
  var commands = installCommandsFor(installSchemeFor(gatewayProtocol()), host);
  for (var kind in INSTALL_COMMAND_BLOCKS) {
    document.getElementById(INSTALL_COMMAND_BLOCKS[kind].id).textContent = commands[kind];
  }
}

function copyInstallCommand(kind) {
  if (!Object.prototype.hasOwnProperty.call(INSTALL_COMMAND_BLOCKS, kind)) return;
  var block = INSTALL_COMMAND_BLOCKS[kind];
  var text = document.getElementById(block.id).textContent;
  // The toast does not wait for the clipboard.
  var write = findPageAction("writeLocalClipboard");
  if (write) {
    write(text);
  } else if (navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
    navigator.clipboard.writeText(text).catch(function (e) { console.warn("Copy failed:", e); });
  }
  showToast(block.toast);
}
