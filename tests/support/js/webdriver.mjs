// The real desktop window under test: the client program started by WebKitWebDriver inside a
// virtual X server, with the window's web view as the driver's browsing context. Tests run
// script in the page, take screenshots of it, and look at the program's log.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { once } from 'node:events';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { CLIENT_PATH, closedPort } from './stack.mjs';
import { POLICY_VIOLATION_PREFIX, newPageErrorWatch } from './page-errors.mjs';
import { waitUntil } from './wait-until.mjs';

const DRIVER = process.env.ORVA_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
const READY_LIMIT_MS = 20000;

// WebDriver classic has no event for the page's uncaught errors, so the page records them itself:
// every script a test runs first makes sure the recorder is in the document (a reload drops it),
// and the shared check of page-errors.mjs fetches what it holds after each test. An error thrown
// before the first script in a freshly loaded document is not seen. The content rules' refusals
// are seen from the first one: under automation the web view writes the page's console into the
// program's log ("CONSOLE ERROR ..." lines), and the check takes the console's violation reports
// from there.
const INSTALL_ERROR_RECORDER = `if (!window.__orvaPageErrors) {
  window.__orvaPageErrors = [];
  const note = (message, where) => window.__orvaPageErrors.push({ message: String(message), report: String(message) + (where ? ' (' + where + ')' : '') });
  window.addEventListener('error', (e) => { if (e instanceof ErrorEvent) note(e.message, (e.filename || '') + ':' + e.lineno + ':' + e.colno + (e.error && e.error.stack ? ' ' + e.error.stack : '')); });
  window.addEventListener('unhandledrejection', (e) => note('unhandled rejection: ' + (e.reason && e.reason.message || e.reason), e.reason && e.reason.stack));
}`;

// openbox's own settings with one change. The first key xdotool presses moves the X keyboard over
// to the keymap of xdotool's XTEST device (the same keys); openbox would answer that by dropping
// and taking again every key grab, a gap through which a shortcut pressed just then reaches the
// focused window instead of the window manager.
const OPENBOX_DEFAULTS = '/etc/xdg/openbox/rc.xml';
async function openboxConfig() {
  const defaults = await readFile(OPENBOX_DEFAULTS, 'utf8');
  if (!defaults.includes('<keyboard>')) throw new Error(`${OPENBOX_DEFAULTS} has no <keyboard> section`);
  return defaults.replace('<keyboard>', '<keyboard>\n  <rebindOnMappingNotify>no</rebindOnMappingNotify>');
}

/**
 * Starts Xvfb with WebKitWebDriver in it and opens a driver session whose browser is the client
 * program on `gatewayUrl`. Returns helpers bound to that session; `close()` ends everything.
 * `windowManager`: openbox runs on the display too (it takes Alt+Tab, as desktops do).
 */
export async function startWindowSession(gatewayUrl, { windowManager = false } = {}) {
  const root = await mkdtemp(path.join(os.tmpdir(), 'orva-webkit-'));
  const home = path.join(root, 'home');
  const tmp = path.join(root, 'tmp');
  await mkdir(home, { recursive: true });
  await mkdir(tmp, { recursive: true });
  const logFile = path.join(root, 'client.log');

  const port = await closedPort();
  const env = { ...process.env, HOME: home, TMPDIR: tmp, ORVA_WEBVIEW_AUTOMATION: '1' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  // The client's standard error (its log) goes to a file through a shell wrapper, since the driver
  // starts the program itself.
  const wrapper = path.join(root, 'client.sh');
  await writeFile(wrapper, `#!/bin/sh\nexec "${CLIENT_PATH}" "$@" 2>>"${logFile}"\n`, { mode: 0o755 });

  // Inside the X server's session: note its display for xdotool, start the window manager if
  // asked, then become the driver. The driver starts only once openbox runs with its key grabs
  // taken: its start-up command writes into a pipe that the script reads.
  const displayFile = path.join(root, 'display');
  const wmReady = path.join(root, 'wm-ready');
  const wmStarted = path.join(root, 'wm-started.sh');
  const wmConfig = path.join(root, 'openbox-rc.xml');
  if (windowManager) {
    await writeFile(wmStarted, `#!/bin/sh\necho started > "${wmReady}"\n`, { mode: 0o755 });
    await writeFile(wmConfig, await openboxConfig());
  }
  const startWindowManager = `{ mkfifo "$2" && { openbox --sm-disable --config-file "$4" --startup "'$3'" >&2 & } && read started < "$2"; } || exit 1;`;
  const inside = `printf '%s\\n%s\\n' "$DISPLAY" "$XAUTHORITY" > "$1"; ${windowManager ? startWindowManager : ''} shift 4; exec "$@"`;
  const driver = spawn('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24 -nolisten tcp', 'sh', '-c', inside, 'sh', displayFile, wmReady, wmStarted, wmConfig,
    DRIVER, `--port=${port}`, '--host=127.0.0.1'], { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  let driverLog = '';
  driver.stderr.setEncoding('utf8');
  driver.stderr.on('data', (text) => { driverLog += text; });
  const exited = once(driver, 'exit');
  const killGroup = (signal) => { try { process.kill(-driver.pid, signal); } catch { /* gone */ } };
  const onExit = () => killGroup('SIGKILL');
  process.once('exit', onExit);

  const base = `http://127.0.0.1:${port}`;
  async function call(method, route, body) {
    const res = await fetch(base + route, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const reply = await res.json();
    if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${JSON.stringify(reply.value || reply).slice(0, 500)}`);
    return reply.value;
  }

  let sessionId = null;
  const runScript = (fn, args) => call('POST', `/session/${sessionId}/execute/async`, {
    script: `${INSTALL_ERROR_RECORDER}
      const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ ok: true, value }), (err) => done({ ok: false, error: String(err && err.stack || err) }));`,
    args,
  }).then((reply) => {
    if (!reply.ok) throw new Error(reply.error);
    return reply.value;
  });
  let logRead = 0;
  const takeViolationReports = async () => {
    const text = await readFile(logFile, 'utf8').catch(() => '');
    const fresh = text.slice(logRead, text.lastIndexOf('\n') + 1);
    logRead += fresh.length;
    for (const line of fresh.split('\n')) {
      const at = line.indexOf(POLICY_VIOLATION_PREFIX);
      if (at !== -1) errorWatch.record(line.slice(at), line);
    }
  };
  const errorWatch = newPageErrorWatch('window', async () => {
    await takeViolationReports();
    if (!sessionId) return;
    const recorded = await runScript(() => window.__orvaPageErrors.splice(0), []);
    for (const e of recorded) errorWatch.record(e.message, e.report);
  });
  const close = async () => {
    if (sessionId) await errorWatch.collect().catch(() => {});
    errorWatch.finished = true;
    if (sessionId) await call('DELETE', `/session/${sessionId}`).catch(() => {});
    sessionId = null;
    killGroup('SIGTERM');
    const killer = setTimeout(() => killGroup('SIGKILL'), 3000);
    await exited.catch(() => {});
    clearTimeout(killer);
    process.off('exit', onExit);
    await rm(root, { recursive: true, force: true });
  };

  try {
    await waitUntil(async () => (await call('GET', '/status')).ready === true,
      { what: 'WebKitWebDriver to start', timeoutMs: READY_LIMIT_MS, intervalMs: 100, ignoreErrors: true, describe: () => driverLog });
    const session = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: wrapper, args: ['-server', gatewayUrl] } } },
    });
    sessionId = session.sessionId;
    await call('POST', `/session/${sessionId}/timeouts`, { script: 60000 });
    await runScript(() => true, []);
  } catch (err) {
    await close();
    throw err;
  }

  const route = (suffix) => `/session/${sessionId}${suffix}`;
  return {
    home,
    downloads: path.join(home, 'Downloads'),
    /** The process group of the driver, the X server, the client and its web processes. */
    processGroup: driver.pid,
    log: () => readFile(logFile, 'utf8').catch(() => ''),
    /** Runs `fn(...args)` in the page and returns its (awaited) result. */
    run: (fn, ...args) => runScript(fn, args),
    /**
     * The test provokes uncaught page errors on purpose: until its end they do not fail it, and
     * it gets the live list of their messages to check.
     */
    expectPageErrors() {
      errorWatch.expected = true;
      return errorWatch.messages;
    },
    /** Fetches what the page has recorded so far into the list `expectPageErrors()` handed out. */
    collectPageErrors: () => errorWatch.collect(),
    /** Waits until `fn(...args)` in the page returns a true value; returns that value. */
    waitFor(fn, args = [], limitMs = 20000) {
      return waitUntil(() => this.run(fn, ...args), { what: String(fn).slice(0, 120), timeoutMs: limitMs, intervalMs: 100 });
    },
    /** Real input through the web view, as WebDriver actions (pointer and key sources). */
    actions: (sources) => call('POST', route('/actions'), { actions: sources }),
    /** Runs xdotool on the window's display: real X input, as a keyboard and mouse give it. */
    async xdotool(...args) {
      const [display, xauthority] = (await readFile(displayFile, 'utf8')).split('\n');
      await promisify(execFile)('xdotool', args, { env: { ...process.env, DISPLAY: display, XAUTHORITY: xauthority } });
    },
    /** Chooses a file in a file input, as a user picking it in the file dialog would. */
    async setInputFiles(selector, filePath) {
      const found = await call('POST', route('/element'), { using: 'css selector', value: selector });
      const element = found[Object.keys(found)[0]];
      await call('POST', route(`/element/${element}/value`), { text: filePath });
    },
    /** Loads `url` in the window's web view. */
    navigate: (url) => call('POST', route('/url'), { url }),
    /** A PNG of the web view as the user sees it. */
    screenshot: async () => Buffer.from(await call('GET', route('/screenshot')), 'base64'),
    close,
  };
}
