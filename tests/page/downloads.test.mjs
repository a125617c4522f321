// Download links and generated files: saved into the Downloads folder of the client's HOME in the
// native client, left to the browser otherwise.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { newContext, startStaticPage } from "../support/js/stack.mjs";
import { login, openConsole, toastTexts, waitForToast } from "../support/js/console.mjs";
import { browser, client, gateway, useConsoleStack } from "../support/js/console-stack.mjs";

useConsoleStack();

async function loggedInConsole(t) {
  const context = await newContext(browser);
  t.after(() => context.close());
  const page = await openConsole(context, client.url);
  await login(page);
  const browserDownloads = [];
  page.on("download", (d) => browserDownloads.push(d));
  return { page, browserDownloads };
}

// Puts a link into the computer list's banner, where a user can click it (the list itself is
// redrawn by every load).
async function addLink(page, { href, download, inner = "Download" }) {
  await page.evaluate(({ href, download, inner }) => {
    const link = document.createElement("a");
    link.id = "testLink";
    link.href = href;
    if (download !== null) link.setAttribute("download", download);
    const label = document.createElement("span");
    label.textContent = inner;
    link.appendChild(label);
    document.getElementById("testLink")?.remove();
    document.querySelector("#tab-computers .st-group-banner").prepend(link);
  }, { href, download, inner });
}

async function gatewayBytes(href) {
  const res = await fetch(gateway.url + href);
  assert.equal(res.status, 200);
  return Buffer.from(await res.arrayBuffer());
}

async function downloadedText(download) {
  return readFile(await download.path(), "utf8");
}

test("download links are saved into the Downloads folder through the client", async (t) => {
  const { page, browserDownloads } = await loggedInConsole(t);
  const cases = [
    {
      name: "named by its download attribute",
      href: "/api/v1/download/ORVA-Streamer-3.7.4-Windows-x64.zip", download: "Streamer Setup.zip", saved: "Streamer Setup.zip"
    },
    {
      name: "empty download attribute: last segment of the href",
      href: "/public/pkg/3.7.4/orva-streamer-3.7.4-linux-x86_64.tar.gz", download: "", saved: "orva-streamer-3.7.4-linux-x86_64.tar.gz"
    },
    {
      name: "query and fragment are no part of the file name",
      href: "/api/v1/download/ORVA-Client-3.7.4-Windows-x64.zip?channel=stable#top", download: "", saved: "ORVA-Client-3.7.4-Windows-x64.zip"
    }
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await addLink(page, c);
      await page.click("#testLink span");
      await waitForToast(page, `⬇ Downloading ${c.saved} to ~/Downloads...`);
      const savedPath = path.join(client.downloads, c.saved);
      const toast = await waitForToast(page, `Saved to ${savedPath}`);
      assert.deepEqual([toast.text, toast.error], [`✓ ✅ Saved to ${savedPath}`, false]);
      assert.deepEqual(await readFile(savedPath), await gatewayBytes(c.href.split("?")[0]));
    });
  }
  assert.equal(browserDownloads.length, 0, "the browser itself downloads nothing");
});

test("a download the gateway cannot serve shows the client's error", async (t) => {
  const { page } = await loggedInConsole(t);
  await addLink(page, { href: "/api/v1/download/no-such-package.zip", download: "" });
  await page.click("#testLink");
  const toast = await waitForToast(page, "Download failed");
  assert.deepEqual({ text: toast.text, error: toast.error }, { text: "⚠️ Download failed: download failed from gateway", error: true });
  const saved = await readdir(client.downloads).catch(() => []);
  assert.ok(!saved.includes("no-such-package.zip"));
});

test("data: links and links without a download attribute are left to the browser", async (t) => {
  const { page } = await loggedInConsole(t);
  const bridgeCalls = [];
  page.on("request", (req) => { if (req.url().includes("/api/local/download-url")) bridgeCalls.push(req.url()); });

  await addLink(page, { href: "data:text/plain;charset=utf-8,hello%20from%20a%20data%20link", download: "note.txt" });
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#testLink")]);
  assert.equal(download.suggestedFilename(), "note.txt");
  assert.equal(await downloadedText(download), "hello from a data link");

  await addLink(page, { href: "#no-download", download: null });
  await page.click("#testLink");
  assert.equal(new URL(page.url()).hash, "#no-download");
  assert.deepEqual(bridgeCalls, []);
  assert.deepEqual(await toastTexts(page), []);
});

test("generated files are saved into the Downloads folder in the native client", async (t) => {
  const { page, browserDownloads } = await loggedInConsole(t);
  const content = '[{"action":"AUTH_LOGIN","details":"<b>ok</b> & done"}]\n';
  const result = await page.evaluate((text) => {
    const b64 = btoa(String.fromCharCode(...new TextEncoder().encode(text)));
    return saveFileViaNativeOrBrowser("orva-audit-export.json", b64, "application/json");
  }, content);
  assert.equal(result, true);
  const savedPath = path.join(client.downloads, "orva-audit-export.json");
  assert.deepEqual(await toastTexts(page), [`✓ ✅ Saved to ${savedPath}`]);
  assert.equal(await readFile(savedPath, "utf8"), content);
  assert.equal(browserDownloads.length, 0);
});

test("when the client cannot save, the browser downloads the file instead", async (t) => {
  const { page } = await loggedInConsole(t);
  // A folder where the file should go makes the client's save fail.
  await mkdir(path.join(client.downloads, "blocked-report.csv"), { recursive: true });
  const [download, result] = await Promise.all([
    page.waitForEvent("download"),
    page.evaluate(() => saveFileViaNativeOrBrowser("blocked-report.csv", btoa("a,b\n1,2\n"), "text/csv"))
  ]);
  assert.equal(result, true);
  assert.equal(download.suggestedFilename(), "blocked-report.csv");
  assert.equal(await downloadedText(download), "a,b\n1,2\n");
  assert.ok(!(await toastTexts(page)).some((text) => text.includes("Saved to")));
});

test("outside the native client files are saved by the browser and links are not intercepted", async (t) => {
  const html = await (await fetch(client.url + "/")).text();
  const plain = await startStaticPage(html);
  t.after(() => plain.close());
  const context = await newContext(browser);
  t.after(() => context.close());
  const page = await openConsole(context, plain.url);
  const localCalls = [];
  page.on("request", (req) => { if (req.url().includes("/api/local/")) localCalls.push(new URL(req.url()).pathname); });

  const shown = await page.evaluate(() => ({
    native: isNativeClient,
    hostTag: document.getElementById("localClientHostTag").textContent,
    gatewayStrip: getComputedStyle(document.getElementById("loginGatewayGroup")).display
  }));
  assert.deepEqual(shown, { native: false, hostTag: "Local Client Ready", gatewayStrip: "block" });

  const [download, result] = await Promise.all([
    page.waitForEvent("download"),
    page.evaluate(() => saveFileViaNativeOrBrowser("recording-5a8d3e26.webm", btoa("\u0000\u0001binary\u00ff"), "video/webm"))
  ]);
  assert.equal(result, true);
  assert.equal(download.suggestedFilename(), "recording-5a8d3e26.webm");
  assert.deepEqual(await readFile(await download.path()), Buffer.from([0, 1, ...Buffer.from("binary"), 0xff]));
  assert.deepEqual(localCalls, []);
  assert.deepEqual(await toastTexts(page), []);
});
