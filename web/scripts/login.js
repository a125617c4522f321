// Login window, login and log-out.

function showLoginWindow() {
  document.getElementById("loginModal").style.display = "flex";
  var email = document.getElementById("loginEmail");
  (email.value ? document.getElementById("loginPassword") : email).focus();
}

// The focus, when it was in the login window, goes on to the page behind it.
function hideLoginWindow() {
  var login = document.getElementById("loginModal");
  var hadFocus = login.contains(document.activeElement);
  login.style.display = "none";
  if (hadFocus) focusShownScreen();
}

function editLoginGateway() {
  var input = document.getElementById("loginGatewayInput");
  input.focus();
  input.select();
}

function showLoginError(text) {
  var el = document.getElementById("loginError");
  el.textContent = text;
  el.style.display = "block";
}

function storeLogin(token, user) {
  try {
    window.sessionStorage.setItem(AUTH_TOKEN_KEY, token);
    window.sessionStorage.setItem(AUTH_USER_KEY, JSON.stringify(user));
  } catch (e) {
    console.warn("Login not kept for reloads:", e);
  }
}

var loginInFlight = false;

async function submitLogin() {
  if (loginInFlight) return;
  loginInFlight = true;
  var button = document.getElementById("btnLogin");
  button.disabled = true;
  try {
    await performLogin();
  } finally {
    loginInFlight = false;
    button.disabled = false;
  }
}

async function performLogin() {
  var email = document.getElementById("loginEmail").value;
  var password = document.getElementById("loginPassword").value;
  document.getElementById("loginError").style.display = "none";

  if (isNativeClient) {
    var typedGateway = document.getElementById("loginGatewayInput").value.trim();
    if (typedGateway && typedGateway !== currentGatewayUrl) {
      try {
        var switchReply = await requestGatewaySwitch(typedGateway);
        if (switchReply.res.ok && typeof switchReply.data.gateway === "string") adoptGatewayUrl(switchReply.data.gateway);
      } catch (e) {
        // The login goes on against the gateway the shell already has.
      }
    }
  }

  var reply;
  try {
    var res = await fetch("/api/v1/auth/login", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: email, password: password })
    });
    reply = await readGatewayReply(res);
  } catch (e) {
    showLoginError("Gateway unreachable: " + e.message);
    return;
  }
  // The status first: a refusal is a refusal whatever its body, except the proxy's 502 without an
  // answer of the gateway's, which says the gateway could not be reached.
  if (!reply.ok) {
    var refusal = gatewayErrorText(reply, "");
    if (!refusal && reply.status === 502) showLoginError("Gateway unreachable: " + (reply.statusText || "HTTP 502"));
    else showLoginError(refusal || "Login failed");
    return;
  }
  if (reply.bodyError) {
    showLoginError("Gateway unreachable: " + reply.bodyError);
    return;
  }
  var data = gatewayReplyObject(reply);
  // A success reply without a token would leave the page logged in with nothing to send.
  if (typeof data.token !== "string" || !data.token) {
    showLoginError("Login failed");
    return;
  }

  authToken = data.token;
  currentUser = data.user && typeof data.user === "object"
    ? data.user
    : { name: "Admin", email: email, role: "admin" };
  storeLogin(authToken, currentUser);
  hideLoginWindow();
  initApp();
}

function logout() {
  try {
    window.sessionStorage.removeItem(AUTH_TOKEN_KEY);
    window.sessionStorage.removeItem(AUTH_USER_KEY);
  } catch (e) {
    // Nothing was stored.
  }
  authToken = "";
  currentUser = null;
  location.reload();
}
