// The deployment tab in Chromium against the real client and the demo gateway: package links
// saved into the Downloads folder through the client, install commands that follow the gateway's
// address (this machine's names give way to the address the gateway reports; any other address
// stays), the scripts they fetch, and the copy buttons.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { promisify } from "node:util";
import { DEMO_PASSWORD, repoRoot, resultsDir, startClient, tempDir } from "../support/js/stack.mjs";
import { waitForToast } from "../support/js/console.mjs";
import { adminTab } from "../support/js/admin.mjs";
import { browser, client, gateway, useConsoleStack } from "../support/js/console-stack.mjs";

const require = createRequire(import.meta.url);
const { PACKAGES } = require("../../tools/demo-gateway/files/downloads.js");
const run = promisify(execFile);

useConsoleStack();

function commands(page) {
  return page.evaluate(() => ["cmdInstallMac", "cmdInstallWin", "cmdInstallLinux"].map((id) => document.getElementById(id).textContent));
}

function expectedCommands(base) {
  return [
    `curl -fsSL ${base}/scripts/install-agent-mac.sh | bash`,
    `irm ${base}/scripts/install-agent-win.ps1 | iex`,
    `curl -fsSL ${base}/scripts/install-agent-linux.sh | bash`
  ];
}

async function waitForCommands(page, base) {
  await page.waitForFunction((wanted) => document.getElementById("cmdInstallMac").textContent === wanted, expectedCommands(base)[0]);
  return commands(page);
}

test("every package link is saved into the Downloads folder through the client", async (t) => {
  const { page } = await adminTab(t, browser, client.url, "enroll");
  const browserDownloads = [];
  page.on("download", (d) => browserDownloads.push(d));
  const links = await page.$$eval("#tab-enroll a[download]", (as) => as.map((a) => ({ href: a.getAttribute("href"), text: a.textContent })));
  const names = links.map((l) => l.href.split("/").at(-1));
  assert.deepEqual([...names].sort(), PACKAGES.map((p) => p.name).sort(), "one link per package of the gateway");
  assert.ok(links.some((l) => l.href.startsWith("/api/v1/download/")) && links.some((l) => l.href.startsWith("/public/pkg/3.7.4/")));
  await page.screenshot({ path: path.join(resultsDir, "admin-enroll.png") });

  for (const [i, link] of links.entries()) {
    await t.test(`${names[i]} (${link.text.trim()})`, async () => {
      await page.click(`#tab-enroll a[href="${link.href}"]`);
      const saved = path.join(client.downloads, names[i]);
      const toast = await waitForToast(page, `Saved to ${saved}`);
      assert.equal(toast.error, false);
      const served = Buffer.from(await (await fetch(gateway.url + link.href)).arrayBuffer());
      assert.deepEqual(await readFile(saved), served);
    });
  }
  assert.equal(browserDownloads.length, 0, "the browser itself downloads nothing");
});

test("install commands: this machine's address gives way to the gateway's own; the scripts they fetch are real", async (t) => {
  const host = new URL(gateway.url).host;
  const status = (fields) => ({ online_computers: 1, total_computers: 1, active_sessions: 0, database_size_kb: 1, ...fields });

  await t.test("before any status the default gateway address", async (tt) => {
    gateway.control.failNext({ path: "/api/v1/system/status", method: "GET", status: 500, times: 100 });
    tt.after(() => gateway.control.reset());
    const { page } = await adminTab(tt, browser, client.url, "enroll", { clock: true });
    assert.deepEqual(await commands(page), expectedCommands("http://127.0.0.1:9080"));
  });

  const { page } = await adminTab(t, browser, client.url, "enroll", { clock: true });
  const cases = [
    // name, status reply (none: the gateway's own), address in the commands
    ["the gateway reports the address this client uses", null, `http://${host}`],
    ["the gateway reports its LAN address", status({ server_ip: "192.0.2.10", server_port: 9443 }), "http://192.0.2.10:9443"],
    ["no port: 9080", status({ server_ip: "192.0.2.10" }), "http://192.0.2.10:9080"],
    ["no address: the one this client uses", status({ server_port: 9443 }), `http://${host}`]
  ];
  for (const [name, reply, base] of cases) {
    await t.test(name, async () => {
      if (reply) gateway.control.failNext({ path: "/api/v1/system/status", method: "GET", status: 200, body: reply });
      // Opening the tab (again) loads the status once. That load is waited for: a case whose
      // commands are already shown would otherwise end with its load still to come, and that
      // load would take the next case's canned reply.
      const loaded = page.waitForRequest((request) => request.url().endsWith("/api/v1/system/status")).then((request) => request.response());
      await page.click("#navTabs .tab-btn[data-tab='enroll']");
      await loaded;
      assert.deepEqual(await waitForCommands(page, base), expectedCommands(base));
    });
  }

  await t.test("the scripts behind the commands are served and parse", async () => {
    const [mac, win, linux] = expectedCommands(`http://${host}`).map((c) => c.split(" ").find((w) => w.startsWith("http")));
    for (const url of [mac, linux]) {
      const res = await fetch(url);
      assert.equal(res.status, 200, url);
      await run("sh", ["-n", "-c", await res.text()]);
    }
    const ps = await fetch(win);
    assert.equal(ps.status, 200);
    assert.match(await ps.text(), /\$ErrorActionPreference = 'Stop'/);
  });
});

test("install commands of a client on another address keep that address, whatever the gateway reports", async (t) => {
  const { startDemoGateway } = await import(pathToFileURL(path.join(repoRoot, "tools/demo-gateway/main.js")).href);
  const other = await startDemoGateway({ port: 0, host: "127.0.0.2", password: DEMO_PASSWORD });
  t.after(() => other.close());
  const otherClient = await startClient(other.url);
  t.after(() => otherClient.stop());
  other.control.failNext({ path: "/api/v1/system/status", method: "GET", status: 200, times: 100,
    body: { online_computers: 0, total_computers: 0, server_ip: "192.0.2.10", server_port: 9443 } });
  const { page } = await adminTab(t, browser, otherClient.url, "enroll");
  const base = `http://${new URL(other.url).host}`;
  assert.match(base, /^http:\/\/127\.0\.0\.2:\d+$/);
  assert.deepEqual(await waitForCommands(page, base), expectedCommands(base));
});

test("copy buttons put the shown command on the clipboard with the card's toast", async (t) => {
  const { page } = await adminTab(t, browser, client.url, "enroll", { contextOptions: { permissions: ["clipboard-read", "clipboard-write"] } });
  const host = new URL(gateway.url).host;
  const shown = await waitForCommands(page, `http://${host}`);
  const cases = [
    ["#btnCopyInstallMac", shown[0], "Copied macOS LaunchAgent installer command!"],
    ["#btnCopyInstallWin", shown[1], "Copied Windows PowerShell installer command!"],
    ["#btnCopyInstallLinux", shown[2], "Copied Linux installer command!"]
  ];
  for (const [button, command, toast] of cases) {
    await t.test(toast, async () => {
      await page.click(button);
      const seen = await waitForToast(page, toast);
      assert.deepEqual([seen.text, seen.error], [`✓ ${toast}`, false]);
      await page.waitForFunction((wanted) => navigator.clipboard.readText().then((text) => text === wanted), command);
    });
  }
});

// The page as the build inlines it, with `packages` as the agent package setting.
async function inlinePage(packages) {
  const dir = await tempDir("orva-inline-page-");
  const output = path.join(dir, "page.html");
  try {
    await run("cmake", ["-DWEB_DIR=" + path.join(repoRoot, "web"), "-DOUTPUT=" + output, "-DDEFAULT_GATEWAY_URL=http://localhost:9080",
      "-DPRESET_OVERLAY_ADDRESS=127.0.0.2", "-DPRESET_PRIVATE_ADDRESS=127.0.0.3", "-DAGENT_PACKAGES=" + packages,
      "-P", path.join(repoRoot, "cmake/inline_page.cmake")]);
    return await readFile(output, "utf8");
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

test("the package links come from the build's setting, so another gateway's packages are reachable", async (t) => {
  const other = [
    "/public/pkg/4.0.1/orva-client-4.0.1-macos.dmg", "/public/pkg/4.0.1/orva-streamer-4.0.1-macos.pkg", "/public/pkg/4.0.1/orva-cli-4.0.1-macos.tar.xz",
    "/api/v1/download/Client-4.0.1-x64.msi", "/api/v1/download/Streamer-4.0.1-x64.msi", "/api/v1/download/cli-4.0.1-win.zip",
    "/api/v1/download/client-4.0.1.AppImage", "/api/v1/download/streamer_4.0.1_amd64.deb", "https://packages.example.com/orva/cli-4.0.1-linux.tar.gz"
  ];
  const html = await inlinePage(other.join(" "));
  const enroll = html.slice(html.indexOf('id="tab-enroll"'), html.indexOf("</section>", html.indexOf('id="tab-enroll"')));
  const links = [...enroll.matchAll(/<a [^>]*href="([^"]*)" download>([^<]*)<\/a>/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(links, [
    [other[0], "⬇ ORVA Client (.dmg)"], [other[1], "⬇ Streamer Agent (.pkg)"], [other[2], "⬇ CLI Agent (.tar.xz)"],
    [other[3], "⬇ ORVA Client (.msi)"], [other[4], "⬇ Streamer Agent (.msi)"], [other[5], "⬇ CLI Agent (.zip)"],
    [other[6], "⬇ ORVA Client (.AppImage)"], [other[7], "⬇ Streamer Agent (.deb)"], [other[8], "⬇ CLI Agent (.tar.gz)"]
  ]);
  assert.doesNotMatch(html, /@ORVA_/);

  for (const [name, packages] of [["eight packages", other.slice(1).join(" ")], ["a quote that would end the address", [...other.slice(1), '/x/a"b.zip'].join(" ")]]) {
    await t.test(`the build refuses ${name}`, async () => {
      await assert.rejects(inlinePage(packages), /AGENT_PACKAGES names 8 packages|has a character/);
    });
  }
});
