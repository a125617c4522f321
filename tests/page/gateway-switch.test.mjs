// The gateway switcher against the real client's set-gateway endpoint and two demo gateways.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { closedPort, launchBrowser, newContext, startClient, startGateway } from "../support/js/stack.mjs";
import { callCounts, login, openConsole, spyOnPageFunctions, waitForToast } from "../support/js/console.mjs";

let gateway, second, client, browser;

before(async () => {
  gateway = await startGateway();
  second = await startGateway();
  client = await startClient(gateway.url);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await client?.stop();
  await second?.close();
  await gateway?.close();
});

async function clientGateway() {
  return (await (await fetch(`${client.url}/api/local/info`)).json()).gateway;
}

async function switchBack() {
  await fetch(`${client.url}/api/local/set-gateway`, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ gateway: gateway.url })
  });
}

async function loggedInConsole(t) {
  const context = await newContext(browser);
  t.after(async () => { await context.close(); await switchBack(); });
  const page = await openConsole(context, client.url);
  await login(page);
  // The second gateway accepts the same login: the computer list's load after a switch would
  // otherwise get 401 there and log the user out.
  for (const [digest, entry] of gateway.state.tokens) second.state.tokens.set(digest, entry);
  return page;
}

const switcherOpen = (page) => page.evaluate(() => document.getElementById("modalGatewaySwitch").classList.contains("active"));

test("the switcher opens on the current gateway and its presets fill the field", async (t) => {
  const page = await loggedInConsole(t);
  await page.click("#btnStatusChangeGateway");
  assert.equal(await switcherOpen(page), true);
  assert.equal(await page.inputValue("#gatewaySwitchInput"), gateway.url);

  const presets = await page.$$eval(".gateway-presets button", (buttons) => buttons.map((b) => b.textContent));
  assert.equal(presets.length, 3);
  assert.equal(presets[0], "Local (127.0.0.1:9080)");
  const expected = presets.map((label) => {
    const address = /\((.+)\)$/.exec(label)[1];
    return address.includes(":") ? `http://${address}` : `http://${address}:9080`;
  });
  assert.match(presets[1], /^Tailscale \(.+\)$/);
  assert.match(presets[2], /^LAN \(.+\)$/);
  for (let i = 0; i < presets.length; i++) {
    await page.click(`.gateway-presets button >> nth=${i}`);
    assert.equal(await page.inputValue("#gatewaySwitchInput"), expected[i]);
  }
  // Presets only fill the field.
  assert.equal(await clientGateway(), gateway.url);
  await page.click("#modalGatewaySwitch >> text=Cancel");
  assert.equal(await switcherOpen(page), false);
  assert.equal(await clientGateway(), gateway.url);
});

test("switching shows the shell's normalised address and reloads status and computers", async (t) => {
  const page = await loggedInConsole(t);
  const hostPort = `127.0.0.1:${second.port}`;
  await page.click("#btnStatusChangeGateway");
  await page.fill("#gatewaySwitchInput", `  ${hostPort}///  `);
  await spyOnPageFunctions(page, ["loadSystemStatus", "loadComputers"]);
  const sent = page.waitForRequest((req) => req.url().endsWith("/api/local/set-gateway"));
  await page.press("#gatewaySwitchInput", "Enter");

  // The page sends the text as typed; the shell normalises it.
  assert.deepEqual((await sent).postDataJSON(), { gateway: `${hostPort}///` });
  const toast = await waitForToast(page, "Switched Gateway");
  assert.deepEqual(toast, { text: `✓ 🌐 Switched Gateway to http://${hostPort}`, error: false, html: toast.html });
  assert.equal(await switcherOpen(page), false);
  assert.equal(await page.textContent("#headerGatewayLabel"), hostPort);
  assert.equal(await page.evaluate(() => currentGatewayUrl), `http://${hostPort}`);
  assert.equal(await clientGateway(), `http://${hostPort}`);
  const calls = await callCounts(page);
  assert.ok(calls.loadSystemStatus >= 1 && calls.loadComputers >= 1, JSON.stringify(calls));

  // The account menu and the switcher show the new gateway the next time they open.
  await page.click("#stAccountDropdownTrigger");
  assert.equal(await page.textContent("#menuGatewayHost"), hostPort);
  await page.click("#stAccountMenu >> text=🌐 Change Gateway Server...");
  assert.equal(await page.inputValue("#gatewaySwitchInput"), `http://${hostPort}`);

  // The proxy now reaches the second gateway with the same page: a login there is audited there.
  const before = second.state.audit.length;
  await page.evaluate(() => fetch("/api/v1/auth/login", {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ email: "admin", password: "wrong" })
  }));
  assert.equal(second.state.audit.length, before + 1);
});

test("an empty field sends nothing; the Connect button applies", async (t) => {
  const page = await loggedInConsole(t);
  const posts = [];
  page.on("request", (req) => { if (req.url().endsWith("/api/local/set-gateway")) posts.push(req.postDataJSON()); });
  await page.click("#btnStatusChangeGateway");
  await page.fill("#gatewaySwitchInput", "   ");
  await page.click("#btnApplyGatewaySwitch");
  await page.press("#gatewaySwitchInput", "Enter");
  assert.deepEqual(posts, []);
  assert.equal(await switcherOpen(page), true);

  await page.fill("#gatewaySwitchInput", second.url);
  await page.click("#btnApplyGatewaySwitch");
  await waitForToast(page, `Switched Gateway to ${second.url}`);
  assert.deepEqual(posts, [{ gateway: second.url }]);
});

test("a gateway with a base path and https keeps its path for REST and uses wss for channels", async (t) => {
  const page = await loggedInConsole(t);
  const port = await closedPort();
  await page.click("#btnStatusChangeGateway");
  await page.fill("#gatewaySwitchInput", `https://127.0.0.1:${port}/orva/`);
  await page.click("#btnApplyGatewaySwitch");
  await waitForToast(page, `Switched Gateway to https://127.0.0.1:${port}/orva`);
  const shown = await page.evaluate(() => ({
    label: document.getElementById("headerGatewayLabel").textContent,
    hostPort: getGatewayHostPort(),
    wsBase: getGatewayWsBase()
  }));
  assert.deepEqual(shown, { label: `127.0.0.1:${port}`, hostPort: `127.0.0.1:${port}`, wsBase: `wss://127.0.0.1:${port}` });
  assert.equal(await clientGateway(), `https://127.0.0.1:${port}/orva`);
});
