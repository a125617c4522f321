// Shared state of the console script. Every screen reads and writes these names; nothing else
// is global except the functions each file defines.

// Login of this window. Kept in session storage: it survives a reload of the page but is not left
// on disk once the window is gone (the page's origin changes at every start anyway).
var AUTH_TOKEN_KEY = "orva_auth_token";
var AUTH_USER_KEY = "orva_auth_user";

function readStoredLogin(key) {
  try {
    return window.sessionStorage.getItem(key);
  } catch (e) {
    return null;
  }
}

function readStoredUser() {
  var text = readStoredLogin(AUTH_USER_KEY);
  if (!text) return null;
  try {
    var user = JSON.parse(text);
    return user && typeof user === "object" ? user : null;
  } catch (e) {
    return null;
  }
}

var authToken = readStoredLogin(AUTH_TOKEN_KEY) || "";
var currentUser = readStoredUser();
var activeStreamWS = null;
var activeSession = null;
// The computer the user chose for the current session; the connect reply may not name it.
var activeSessionStreamerId = null;
var isNativeClient = false;
var currentGatewayUrl = "";
var localClientHost = "Local Computer";
var localCurrentPath = "~";
var localParentPath = "~";
var hasLocalBridge = false;

// Build settings.
var ORVA_LOCAL_GATEWAY_URL = "http://127.0.0.1:9080";
var ORVA_LOCAL_GATEWAY_HOST = "127.0.0.1:9080";
var ORVA_DEFAULT_ADMIN_EMAIL = "admin@orva.local";
