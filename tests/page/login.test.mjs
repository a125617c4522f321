// Start-up, native detection, login, storage and log-out, in a real browser against the real
// client and the demo gateway.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { DEMO_LOGIN, DEMO_PASSWORD, closedPort, newContext, resultsDir, startClient, startGateway } from "../support/js/stack.mjs";
import { fillLogin, login, loginVisible, openConsole, waitForLoginError } from "../support/js/console.mjs";
import { browser, client, gateway, useConsoleStack } from "../support/js/console-stack.mjs";

useConsoleStack();

async function freshConsole(t) {
  const context = await newContext(browser);
  t.after(() => context.close());
  return openConsole(context, client.url);
}

// The gateway the client currently proxies to, as its local bridge reports it.
async function clientGateway() {
  const info = await (await fetch(`${client.url}/api/local/info`)).json();
  return info.gateway;
}

async function setClientGateway(url) {
  const res = await fetch(`${client.url}/api/local/set-gateway`, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ gateway: url })
  });
  assert.equal(res.status, 200);
}

// Logs in to the demo gateway directly, for a valid token to put into injected replies.
async function demoToken() {
  const res = await fetch(`${gateway.url}/api/v1/auth/login`, {
    method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: DEMO_LOGIN, password: DEMO_PASSWORD })
  });
  return (await res.json()).token;
}

const storedLogin = (page) => page.evaluate(() => ({
  token: sessionStorage.getItem("orva_auth_token"),
  user: sessionStorage.getItem("orva_auth_user")
}));

test("native detection adapts the page to the workstation and its gateway", async (t) => {
  const info = await (await fetch(`${client.url}/api/local/info`)).json();
  const page = await freshConsole(t);
  const shown = await page.evaluate(() => ({
    login: document.getElementById("loginModal").style.display,
    gatewayStrip: getComputedStyle(document.getElementById("loginGatewayGroup")).display,
    loginGateway: document.getElementById("loginGatewayInput").value,
    switchGateway: document.getElementById("gatewaySwitchInput").value,
    label: document.getElementById("headerGatewayLabel").textContent,
    hostTag: document.getElementById("localClientHostTag").textContent,
    globals: { isNativeClient, currentGatewayUrl, localClientHost, localCurrentPath }
  }));
  const host = info.hostname || "Local-Computer";
  assert.deepEqual(shown, {
    login: "flex",
    gatewayStrip: "block",
    loginGateway: gateway.url,
    switchGateway: gateway.url,
    label: new URL(gateway.url).host,
    hostTag: `${host} (${String(info.os || info.platform).toUpperCase()})`,
    globals: { isNativeClient: true, currentGatewayUrl: gateway.url, localClientHost: host, localCurrentPath: info.home_dir || "~" }
  });
  assert.equal(info.gateway, gateway.url);
});

test("a login shows the user, keeps the token for reloads, and log-out forgets it", async (t) => {
  const page = await freshConsole(t);
  await page.screenshot({ path: path.join(resultsDir, "login-window.png") });
  const requests = [];
  page.on("request", (req) => requests.push(new URL(req.url()).pathname));

  const replyPromise = page.waitForResponse((res) => res.url().endsWith("/api/v1/auth/login"));
  await fillLogin(page);
  await page.press("#loginPassword", "Enter");
  const reply = await (await replyPromise).json();
  await page.waitForFunction(() => document.getElementById("loginModal").style.display === "none");

  assert.equal(await page.textContent("#userName"), reply.user.email);
  assert.equal(await page.textContent("#userRole"), reply.user.role.toUpperCase());
  const stored = await storedLogin(page);
  assert.equal(stored.token, reply.token);
  assert.deepEqual(JSON.parse(stored.user), reply.user);
  assert.ok(!requests.includes("/api/local/set-gateway"), "an unchanged gateway field sends no set-gateway");
  await page.screenshot({ path: path.join(resultsDir, "main-window.png") });

  await page.reload();
  await page.waitForFunction(() => document.getElementById("loginModal").style.display === "none");
  assert.equal(await page.textContent("#userName"), reply.user.email);

  await page.click("#stAccountDropdownTrigger");
  await Promise.all([page.waitForEvent("load"), page.click("#stAccountMenu >> text=🚪 Log Out")]);
  await page.waitForFunction(() => document.getElementById("loginModal").style.display === "flex");
  assert.deepEqual(await storedLogin(page), { token: null, user: null });
  assert.equal(await page.evaluate(() => authToken), "");
});

test("a refused login shows the gateway's error and keeps the fields", async (t) => {
  const page = await freshConsole(t);
  const replyPromise = page.waitForResponse((res) => res.url().endsWith("/api/v1/auth/login"));
  await fillLogin(page, { email: DEMO_LOGIN, password: "wrong password" });
  await page.click("#btnLogin");
  const reply = await replyPromise;
  assert.equal(reply.status(), 401);
  const gatewayError = (await reply.json()).error;
  assert.ok(gatewayError);
  assert.equal(await waitForLoginError(page), gatewayError);
  assert.equal(await loginVisible(page), true);
  assert.equal(await page.inputValue("#loginEmail"), DEMO_LOGIN);
  assert.equal(await page.inputValue("#loginPassword"), "wrong password");
  assert.deepEqual(await storedLogin(page), { token: null, user: null });

  // Refusals without an error text, also with no body or one that is not JSON: the status decides.
  for (const [status, body] of [[403, {}], [401, ""], [403, "<html>Forbidden</html>"]]) {
    gateway.control.failNext({ path: "/api/v1/auth/login", status, body });
    await page.evaluate(() => { document.getElementById("loginError").textContent = ""; });
    await page.click("#btnLogin");
    await page.waitForFunction(() => document.getElementById("loginError").textContent !== "");
    assert.equal(await page.textContent("#loginError"), "Login failed", `${status} ${JSON.stringify(body)}`);
  }
});

test("an unreachable gateway is reported in the login window", async (t) => {
  const page = await freshConsole(t);
  const deadGateway = `http://127.0.0.1:${await closedPort()}`;
  t.after(() => setClientGateway(gateway.url));
  await page.fill("#loginGatewayInput", deadGateway);
  await fillLogin(page);
  await page.click("#btnLogin");
  const error = await waitForLoginError(page);
  assert.match(error, /^Gateway unreachable: ./);
  assert.equal(await loginVisible(page), true);
  // The switch itself succeeded: the shell keeps an unreachable address.
  assert.equal(await clientGateway(), deadGateway);
  assert.equal(await page.textContent("#headerGatewayLabel"), new URL(deadGateway).host);
});

test("a login reply that is not JSON counts as an unreachable gateway", async (t) => {
  const page = await freshConsole(t);
  gateway.control.failNext({ path: "/api/v1/auth/login", status: 200, body: "<html>captive portal</html>" });
  await fillLogin(page);
  await page.click("#btnLogin");
  assert.match(await waitForLoginError(page), /^Gateway unreachable: /);
  assert.deepEqual(await storedLogin(page), { token: null, user: null });
});

test("a login reply without a user shows the entered e-mail as an administrator", async (t) => {
  const page = await freshConsole(t);
  const token = await demoToken();
  gateway.control.failNext({ path: "/api/v1/auth/login", status: 200, body: { token } });
  await login(page, { email: "ops@corp.example", password: "anything" });
  assert.equal(await page.textContent("#userName"), "ops@corp.example");
  assert.equal(await page.textContent("#userRole"), "ADMIN");
  assert.deepEqual(JSON.parse((await storedLogin(page)).user), { name: "Admin", email: "ops@corp.example", role: "admin" });
});

test("a success reply without a token does not log in", async (t) => {
  const page = await freshConsole(t);
  gateway.control.failNext({ path: "/api/v1/auth/login", status: 200, body: { user: { email: "a@b", role: "admin" } } });
  await fillLogin(page);
  await page.click("#btnLogin");
  assert.equal(await waitForLoginError(page), "Login failed");
  assert.deepEqual(await storedLogin(page), { token: null, user: null });
});

test("markup in gateway values is shown as text", async (t) => {
  const page = await freshConsole(t);
  const token = await demoToken();
  const email = `<img src=x onerror="window.__injected=1">@corp.example`;
  gateway.control.failNext({ path: "/api/v1/auth/login", status: 401, body: { error: `<b>Locked</b> <img src=x onerror="window.__injected=1">` } });
  await fillLogin(page);
  await page.click("#btnLogin");
  assert.equal(await waitForLoginError(page), `<b>Locked</b> <img src=x onerror="window.__injected=1">`);

  gateway.control.failNext({ path: "/api/v1/auth/login", status: 200, body: { token, user: { name: "<i>n</i>", email, role: "<b>admin</b>" } } });
  await page.click("#btnLogin");
  await page.waitForFunction(() => document.getElementById("loginModal").style.display === "none");
  const shown = await page.evaluate(() => ({
    name: document.getElementById("userName").textContent,
    role: document.getElementById("userRole").textContent,
    elements: document.querySelectorAll("#stMainToolbar img, #loginError *, #stAccountDropdownTrigger b").length,
    injected: window.__injected === 1
  }));
  assert.deepEqual(shown, { name: email, role: "<B>ADMIN</B>", elements: 0, injected: false });
});

test("a login with a changed gateway field switches the client's gateway first", async (t) => {
  const second = await startGateway();
  t.after(async () => { await setClientGateway(gateway.url); await second.close(); });
  const page = await freshConsole(t);
  const typed = `127.0.0.1:${second.port}`;
  await page.fill("#loginGatewayInput", `  ${typed}  `);
  const before = second.state.audit.length;
  await login(page);
  // The shell stored it with a scheme; the login went to that gateway; the field keeps the text.
  assert.equal(await clientGateway(), `http://${typed}`);
  assert.equal(await page.evaluate(() => currentGatewayUrl), `http://${typed}`);
  assert.equal(await page.textContent("#headerGatewayLabel"), typed);
  assert.equal(await page.inputValue("#loginGatewayInput"), `  ${typed}  `);
  assert.equal(second.state.audit.length, before + 1);
  assert.equal(second.state.audit[0].action, "AUTH_LOGIN");
});

test("a stored login from an earlier run is not found after a restart", async (t) => {
  const page = await freshConsole(t);
  await login(page);
  const other = await startClient(gateway.url);
  t.after(() => other.stop());
  assert.notEqual(new URL(other.url).port, new URL(client.url).port);
  await page.goto(other.url);
  await page.waitForFunction(() => document.getElementById("loginModal").style.display === "flex");
  assert.equal(await page.evaluate(() => authToken), "");
});
