// The blank-screen designer of the policies tab: the picture and texts a remote computer shows on
// its own monitor while an operator has its screen blanked, with a live 16:9 preview. Edits stay
// in the form until they are saved; a session whose screen is blanked then gets the new design.

var PRIVACY_BANNER_DEFAULTS = {
  custom_text: "ORVA Remote Maintenance in Progress",
  sub_text: "Please do not turn off or unplug your computer.",
  bg_color: "#000000",
  text_color: "#ffffff"
};

// The picture as a data URL ("" for none): scaled in the page, or as the gateway sent it.
var currentPrivacyImageB64 = "";

function privacyField(id) {
  return document.getElementById(id);
}

function setPrivacyColors(bgColor, textColor) {
  privacyField("privBgColor").value = bgColor;
  privacyField("privBgColorPicker").value = bgColor;
  privacyField("privTextColor").value = textColor;
  privacyField("privTextColorPicker").value = textColor;
}

async function loadPrivacyBannerConfig() {
  var banner;
  try {
    var res = await fetch("/api/v1/settings/privacy-banner", { headers: gatewayHeaders() });
    if (!res.ok) return;
    banner = await res.json();
  } catch (e) {
    console.error("Privacy banner config error:", e);
    return;
  }
  if (banner === null || typeof banner !== "object" || Array.isArray(banner)) {
    console.error("Privacy banner config error:", new Error("the reply is not a banner record"));
    return;
  }
  privacyField("privMainText").value = textOf(banner.custom_text);
  privacyField("privSubText").value = textOf(banner.sub_text);
  setPrivacyColors(textOf(banner.bg_color) || PRIVACY_BANNER_DEFAULTS.bg_color, textOf(banner.text_color) || PRIVACY_BANNER_DEFAULTS.text_color);
  currentPrivacyImageB64 = textOf(banner.image_b64);
  privacyField("privImageInput").value = "";
  updatePrivacyPreview();
}

// Sets a colour on the preview; text that is not a colour leaves the fallback in place.
function setPrivacyPreviewColor(style, property, text, fallback) {
  style[property] = fallback;
  if (text) style[property] = text;
}

function updatePrivacyPreview() {
  var box = privacyField("privLivePreviewBox");
  setPrivacyPreviewColor(box.style, "backgroundColor", privacyField("privBgColor").value, PRIVACY_BANNER_DEFAULTS.bg_color);
  var textColor = privacyField("privTextColor").value;
  var main = privacyField("privPreviewMain");
  var sub = privacyField("privPreviewSub");
  main.textContent = privacyField("privMainText").value;
  sub.textContent = privacyField("privSubText").value;
  setPrivacyPreviewColor(main.style, "color", textColor, PRIVACY_BANNER_DEFAULTS.text_color);
  setPrivacyPreviewColor(sub.style, "color", textColor, PRIVACY_BANNER_DEFAULTS.text_color);
  var img = privacyField("privPreviewImg");
  if (currentPrivacyImageB64) {
    img.src = currentPrivacyImageB64;
    img.hidden = false;
  } else {
    img.removeAttribute("src");
    img.hidden = true;
  }
}

// A colour picker and its text field copy each other; the preview follows.
function mirrorPrivacyColor(fromId, toId) {
  privacyField(toId).value = privacyField(fromId).value;
  updatePrivacyPreview();
}

function readPrivacyImageFile(file) {
  return new Promise(function (resolve, reject) {
    var reader = new FileReader();
    reader.onload = function () { resolve(String(reader.result)); };
    reader.onerror = function () { reject(reader.error || new Error("the file could not be read")); };
    reader.readAsDataURL(file);
  });
}

function decodePrivacyImage(src) {
  return new Promise(function (resolve, reject) {
    var img = new Image();
    img.onload = function () { resolve(img); };
    img.onerror = function () { reject(new Error("the file is not a picture this browser can read")); };
    img.src = src;
  });
}

// The picture drawn at its stored size (at most 720 by 480) as a PNG data URL; an animated
// picture keeps its first frame.
async function scaledBannerImage(file) {
  var img = await decodePrivacyImage(await readPrivacyImageFile(file));
  if (!img.naturalWidth || !img.naturalHeight) throw new Error("the picture has no size");
  var size = fitBannerImageSize(img.naturalWidth, img.naturalHeight);
  var canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  canvas.getContext("2d").drawImage(img, 0, 0, size.width, size.height);
  return canvas.toDataURL("image/png");
}

async function handlePrivacyImageUpload(inputEl) {
  var file = inputEl && inputEl.files && inputEl.files[0];
  if (!file) return;
  try {
    currentPrivacyImageB64 = await scaledBannerImage(file);
  } catch (e) {
    showToast("Could not load the image: " + e.message, "error");
    return;
  }
  updatePrivacyPreview();
  showToast("Custom Blank Screen image loaded — click 'Save Custom Blank Screen' to apply!");
}

function clearPrivacyImage() {
  currentPrivacyImageB64 = "";
  privacyField("privImageInput").value = "";
  updatePrivacyPreview();
}

// Puts the default design into the form; nothing is sent.
function resetPrivacyBannerDefaults() {
  privacyField("privMainText").value = PRIVACY_BANNER_DEFAULTS.custom_text;
  privacyField("privSubText").value = PRIVACY_BANNER_DEFAULTS.sub_text;
  setPrivacyColors(PRIVACY_BANNER_DEFAULTS.bg_color, PRIVACY_BANNER_DEFAULTS.text_color);
  clearPrivacyImage();
}

function privacyBannerFromForm() {
  return {
    custom_text: privacyField("privMainText").value,
    sub_text: privacyField("privSubText").value,
    bg_color: privacyField("privBgColor").value || PRIVACY_BANNER_DEFAULTS.bg_color,
    text_color: privacyField("privTextColor").value || PRIVACY_BANNER_DEFAULTS.text_color,
    image_b64: currentPrivacyImageB64
  };
}

// True while the session on screen has its channel open and its remote screen blanked.
function sessionScreenBlanked() {
  var blanked = typeof isBlankScreen !== "undefined" && isBlankScreen === true;
  return blanked && !!activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN;
}

async function savePrivacyBannerConfig() {
  try {
    var res = await fetch("/api/v1/settings/privacy-banner", {
      method: "POST",
      headers: gatewayHeaders({ "Content-Type": "application/json" }),
      body: JSON.stringify(privacyBannerFromForm())
    });
    if (!res.ok) {
      showToast("Failed to save custom Blank Screen", "error");
      return;
    }
  } catch (e) {
    showToast(e.message, "error");
    return;
  }
  showToast("🎨 Custom Blank Screen saved! All remote hosts will display your custom image & text when Blank Screen is pressed.");
  // The remote computer draws its curtain again, with the new design.
  if (sessionScreenBlanked()) sendInput(activeStreamWS, { type: "blank_screen", enabled: true });
}
