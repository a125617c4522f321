// Switching the gateway the desktop client talks to. The local shell normalises and stores the
// address; the page shows what the shell reports back.

function openGatewaySwitchModal() {
  var input = document.getElementById("gatewaySwitchInput");
  if (currentGatewayUrl) input.value = currentGatewayUrl;
  openModal("modalGatewaySwitch");
  input.focus();
}

function fillGatewayPreset(url) {
  var input = document.getElementById("gatewaySwitchInput");
  input.value = url;
  input.focus();
}

// Adopts the gateway address the shell reports after a set-gateway call.
function adoptGatewayUrl(url) {
  currentGatewayUrl = url;
  document.getElementById("headerGatewayLabel").textContent = gatewayLabelOf(url);
}

// POSTs the typed address to the shell; resolves with {res, data}.
async function requestGatewaySwitch(text) {
  var res = await postLocalJson("/api/local/set-gateway", { gateway: text });
  return { res: res, data: await readJsonObject(res) };
}

async function applyGatewaySwitch() {
  var text = document.getElementById("gatewaySwitchInput").value.trim();
  if (!text) return;
  try {
    var reply = await requestGatewaySwitch(text);
    if (reply.res.ok && typeof reply.data.gateway === "string") {
      adoptGatewayUrl(reply.data.gateway);
      closeModal("modalGatewaySwitch");
      showToast("🌐 Switched Gateway to " + currentGatewayUrl);
      runPageAction("loadSystemStatus");
      runPageAction("loadComputers");
    } else {
      showToast("Failed to set Gateway: " + (reply.data.error || "Invalid URL"), "error");
    }
  } catch (e) {
    showToast("Gateway switch error: " + e.message, "error");
  }
}
