// The parts the page tests run against: the demo gateway in-process, the real client program
// serving the page (with a stand-in browser so that it opens no window) and Debian's Chromium
// driven by playwright-core. Everything listens on loopback ports chosen by the system.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { parseReadyLine } from "./ready-line.mjs";
import { watchContextPageErrors } from "./page-errors.mjs";

export { expectPageErrors, pageErrorsOf } from "./page-errors.mjs";

export const repoRoot = fileURLToPath(new URL("../../../", import.meta.url));
export const resultsDir = path.join(repoRoot, "test-results", "page");
export const CLIENT_PATH = process.env.ORVA_CLIENT || path.join(repoRoot, "build", "orva-client");
export const CHROMIUM_PATH = process.env.ORVA_CHROMIUM || "/usr/bin/chromium";

export const DEMO_LOGIN = "admin";
export const DEMO_PASSWORD = "orva-page-test";

// The demo gateway as a child process of its own (so that its CPU and memory are its own), once
// it says where it listens: { child, url }. `args` go after "--port 0".
export async function startGatewayProcess(args = []) {
  const child = spawn(process.execPath, [path.join(repoRoot, "tools/demo-gateway/main.js"), "--port", "0", ...args], { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) resolve(m[1]);
    });
    child.once("exit", () => reject(new Error("the demo gateway ended")));
  });
  return { child, url };
}

// The demo gateway in-process on a free loopback port, its account's password DEMO_PASSWORD
// unless `options` say otherwise. Given a test `t`, it closes when that test ends.
export async function startGateway(t = null, options = {}) {
  const mod = await import(pathToFileURL(path.join(repoRoot, "tools/demo-gateway/main.js")).href);
  const start = mod.startDemoGateway || (mod.default && mod.default.startDemoGateway);
  const gateway = await start({ port: 0, password: DEMO_PASSWORD, ...options });
  if (t) t.after(() => gateway.close());
  return gateway;
}

// A fresh temporary folder, removed by the returned cleanup.
export async function tempDir(prefix) {
  return mkdtemp(path.join(os.tmpdir(), prefix));
}

// Ending the test process by a signal still runs the "exit" hooks that stop the clients.
for (const signal of ["SIGINT", "SIGTERM"]) process.once(signal, () => process.exit(128 + (signal === "SIGINT" ? 2 : 15)));

const START_LIMIT_MS = 20000;

// Starts the client program against a gateway with a temporary HOME. It gets no display
// (unless `display` names an X server, for the workstation clipboard), and a `chromium`
// stand-in first on PATH that blocks until killed, so it serves without a window.
export async function startClient(gatewayUrl, { display } = {}) {
  const root = await tempDir("orva-page-client-");
  const home = path.join(root, "home");
  const bin = path.join(root, "bin");
  await mkdir(home, { recursive: true });
  await mkdir(bin, { recursive: true });
  const standIn = path.join(bin, "chromium");
  await writeFile(standIn, "#!/bin/sh\nexec sleep infinity\n");
  await chmod(standIn, 0o755);

  const env = { ...process.env, HOME: home, PATH: bin + path.delimiter + (process.env.PATH || "") };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  if (display) env.DISPLAY = display;

  // Its own process group, so teardown ends the client and the stand-in it launched together.
  const child = spawn(CLIENT_PATH, ["-server", gatewayUrl], { env, detached: true, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  const exited = once(child, "exit");
  // Should the test process end without its teardown (a time-out), the client goes with it.
  const killGroup = () => { try { process.kill(-child.pid, "SIGKILL"); } catch { /* gone */ } };
  process.once("exit", killGroup);
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`client did not report its address within ${START_LIMIT_MS} ms:\n${log}`)), START_LIMIT_MS);
    child.on("error", (err) => { clearTimeout(timer); reject(new Error(`cannot start ${CLIENT_PATH}: ${err.message}`)); });
    child.on("exit", (code, signal) => { clearTimeout(timer); reject(new Error(`client exited (${code ?? signal}) before serving:\n${log}`)); });
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (text) => {
      log += text;
      const ready = parseReadyLine(log);
      if (ready) { clearTimeout(timer); resolve(ready.url); }
    });
  });

  return {
    url,
    pid: child.pid,
    home,
    downloads: path.join(home, "Downloads"),
    log: () => log,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        try { process.kill(-child.pid, "SIGTERM"); } catch { /* already gone */ }
        const killer = setTimeout(() => { try { process.kill(-child.pid, "SIGKILL"); } catch { /* gone */ } }, 3000);
        await exited.catch(() => {});
        clearTimeout(killer);
      }
      killGroup();
      process.off("exit", killGroup);
      await rm(root, { recursive: true, force: true });
    }
  };
}

// Nothing the browser asks for leaves loopback: every other address goes to a proxy on a
// loopback port where nothing listens (the discard port), so such requests fail at once, while
// loopback addresses bypass proxies as always. This is done by the browser itself rather than
// by request interception, which would pause every request (and copy every upload body) through
// the driver and make the page's own traffic far slower than it is.
const NO_OUTSIDE_TRAFFIC = ["--proxy-server=http://127.0.0.1:9"];

// Each browser window of this Chromium preloads its address bar's suggestion popups as two web
// pages of their own, in a renderer of their own: about 1.5 CPU-seconds for every new context,
// more than the console page itself costs, for a window no test ever shows.
const NO_ADDRESS_BAR_POPUPS = ["--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup"];

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [
      ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
      ...NO_OUTSIDE_TRAFFIC,
      ...NO_ADDRESS_BAR_POPUPS,
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync"
    ]
  });
}

// Playwright follows every request and WebSocket frame of its pages through DevTools' Network
// domain, and Chromium then copies each frame's payload into an event for it: for a file chunk,
// half a megabyte that Chromium serialises and Playwright parses, which on its own halves the
// rate of a transfer. A benchmark that measures the page as a user's browser runs it, with no
// DevTools watching, turns those events off for `page`; Playwright's request routing and network
// events then no longer work on it.
export async function stopNetworkEvents(page) {
  await page._connection.toImpl(page).delegate._mainFrameSession._client.send("Network.disable");
}

// A fresh browser context (its own storage). An uncaught error in any of its pages fails the
// test (see page-errors.mjs).
export async function newContext(browser, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1220, height: 780 }, acceptDownloads: true, ...options });
  watchContextPageErrors(context);
  return context;
}

// Serves the given page bytes at "/" and nothing else: the console as a plain web page, without
// the desktop client's local bridge behind it.
export async function startStaticPage(html) {
  const server = http.createServer((req, res) => {
    if (new URL(req.url, "http://x").pathname === "/") {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(html);
    } else {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not found");
    }
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); })
  };
}

// A loopback port with nothing listening on it.
export async function closedPort() {
  const server = http.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}
