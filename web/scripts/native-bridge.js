// The local bridge of the desktop client: detection, download links saved into the workstation's
// Downloads folder, and saving of files the page produces.

function postLocalJson(path, body) {
  return fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body)
  });
}

// The same for a message with a file chunk (hundreds of kilobytes of base64 under `key`): the
// body is written as bytes straight from the texts (the browser's own conversion of a long text
// costs many times more), and handed over as a Blob, which the browser passes to its network
// stack as it is, where bytes given as they are are copied on the way at a similar cost.
// Content that is base64 bytes already (left in the frame it came in) goes in as those bytes.
function postLocalFileChunk(path, message, key) {
  var content = message[key];
  var parts = content instanceof Uint8Array ? jsonPartsWithBase64(message, key, "") : null;
  return fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: new Blob(parts ? [parts[0], content, parts[2]] : [jsonBytesWithBase64(message, key, content)], { type: "application/json" })
  });
}

// The reply's JSON object, or {} when the body is not a JSON object.
async function readJsonObject(res) {
  try {
    var data = await res.json();
    return data && typeof data === "object" ? data : {};
  } catch (e) {
    return {};
  }
}

async function detectNativeClient() {
  var info = null;
  try {
    var res = await fetch("/api/local/info", { cache: "no-store" });
    if (res.ok) info = await res.json();
  } catch (e) {
    info = null;
  }
  if (info && (info.native_client === true || info.is_native_client === true)) {
    adoptNativeClient(info);
    return;
  }

  // No native client: a bridge may still list local folders for the file drawer.
  try {
    var listRes = await fetch("/api/local/list?path=~", { cache: "no-store" });
    if (!listRes.ok) return;
    var listing = await listRes.json();
    if (listing && typeof listing.current_path === "string") {
      localCurrentPath = listing.current_path;
      runPageAction("enableDualPaneFileManager");
    }
  } catch (e) {
    // A plain browser page: REST and downloads stay with the browser.
  }
}

function adoptNativeClient(info) {
  isNativeClient = true;
  currentGatewayUrl = String(info.gateway || "") || ORVA_LOCAL_GATEWAY_URL;
  localClientHost = String(info.hostname || "") || "Local-Computer";
  localCurrentPath = String(info.home_dir || "") || "~";

  document.getElementById("headerGatewayLabel").textContent = gatewayLabelOf(currentGatewayUrl);
  document.getElementById("loginGatewayGroup").style.display = "";
  document.getElementById("loginGatewayInput").value = currentGatewayUrl;
  document.getElementById("gatewaySwitchInput").value = currentGatewayUrl;

  runPageAction("enableDualPaneFileManager");

  var osName = String(info.os || info.platform || "").toUpperCase();
  document.getElementById("localClientHostTag").textContent = osName ? localClientHost + " (" + osName + ")" : localClientHost;

  installDownloadInterception();
}

var downloadInterceptionInstalled = false;

function installDownloadInterception() {
  if (downloadInterceptionInstalled) return;
  downloadInterceptionInstalled = true;
  document.addEventListener("click", interceptDownloadClick);
}

// File name for a link without a download name: the last path segment of its href, without
// query or fragment (which are no part of a file name).
function downloadNameFromHref(href) {
  var path = String(href).split("#")[0].split("?")[0];
  return path.slice(path.lastIndexOf("/") + 1);
}

function interceptDownloadClick(event) {
  if (event.defaultPrevented || !(event.target instanceof Element)) return;
  var link = event.target.closest("a[download]");
  if (!link) return;
  var href = link.getAttribute("href") || "";
  var scheme = href.slice(0, 5).toLowerCase();
  if (!href || scheme === "blob:" || scheme === "data:") return;

  event.preventDefault();
  var name = link.getAttribute("download") || downloadNameFromHref(href) || "ORVA_Package";
  showToast("⬇ Downloading " + name + " to ~/Downloads...");
  saveUrlToDownloads(href, name);
}

async function saveUrlToDownloads(href, name) {
  try {
    var res = await postLocalJson("/api/local/download-url", { url: href, filename: name, reveal: true });
    var data = await readJsonObject(res);
    var savedPath = data.saved_path || data.path;
    if (res.ok && savedPath) showToast("✅ Saved to " + savedPath);
    else showToast("Download failed: " + (data.error || res.statusText), "error");
  } catch (e) {
    showToast("Download error: " + e.message, "error");
  }
}

// Saves generated content (base64) into the Downloads folder in the native client, else through
// the browser's own download.
async function saveFileViaNativeOrBrowser(filename, base64Data, mimeType = "application/octet-stream") {
  if (isNativeClient) {
    try {
      var res = await postLocalJson("/api/local/save-download", { filename: filename, content_b64: base64Data });
      var data = await readJsonObject(res);
      if (res.ok && data.saved_path) {
        showToast("✅ Saved to " + data.saved_path);
        return true;
      }
      console.warn("Native save failed, using the browser download:", data.error || res.statusText);
    } catch (e) {
      console.warn("Native save failed, using the browser download:", e);
    }
  }
  saveBase64ViaBrowser(filename, base64Data, mimeType);
  return true;
}

var BLOB_URL_LIFETIME_MS = 60000;

function saveBase64ViaBrowser(filename, base64Data, mimeType) {
  downloadBlobViaBrowser(new Blob([base64ToBytes(base64Data)], { type: mimeType }), filename);
}

// Starts the browser's own download of a blob under the given name, through a temporary link.
function downloadBlobViaBrowser(blob, filename) {
  var url = URL.createObjectURL(blob);
  var link = document.createElement("a");
  link.href = url;
  link.download = filename;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, BLOB_URL_LIFETIME_MS);
}
