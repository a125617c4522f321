// Steps of the administration tab tests: a logged-in console on one tab, the gateway's REST
// interface from the test's side, the requests the page sends, the confirm dialog, table reading,
// and a trap for script that hostile text might run.
import { CLOCK_PAUSE, CLOCK_START, login, openConsole } from "./console.mjs";
import { client } from "./gateway-api.mjs";
import { newContext, pageErrorsOf } from "./stack.mjs";
import { waitUntil } from "./wait-until.mjs";

// A fresh context with a logged-in console showing `tab` after its first load. Options: `clock`
// installs Playwright's clock (paused a minute after the start, so timers run only when the test
// says), `contextOptions` for the context (locale, time zone, permissions), `init` scripts run
// before the page's own, `prepare(context)` before the page opens, `ready(page)` a condition that
// marks the tab's first load as done.
export async function adminTab(t, browser, url, tab, { clock = false, contextOptions = {}, init = [], prepare, ready } = {}) {
  const context = await newContext(browser, contextOptions);
  t.after(() => context.close());
  if (clock) await context.clock.install({ time: CLOCK_START });
  for (const script of init) await context.addInitScript(script);
  if (prepare) await prepare(context);
  const page = await openConsole(context, url);
  const consoleErrors = [];
  page.on("console", (msg) => { if (msg.type() === "error") consoleErrors.push(msg.text()); });
  const firstLoads = firstLoadsAnswered(page);
  firstLoads.catch(() => {}); // awaited below; a failed login ends the test first
  await login(page);
  if (clock) await page.clock.pauseAt(CLOCK_PAUSE);
  // The console's first loads (every tab's data) are answered before the tab opens, so that a
  // first load still on its way can neither pass for the tab's own load nor take a failure the
  // test queues for the tab's. `ready` starts watching before the click: the tab's own load may
  // answer before the click has returned.
  await firstLoads;
  const loaded = ready ? ready(page) : null;
  await openAdminTab(page, tab);
  if (loaded) await loaded;
  return { context, page, consoleErrors, pageErrors: pageErrorsOf(context) };
}

// What the console asks the gateway for once a login succeeds: its first loads of every tab.
const FIRST_LOAD_PATHS = ["/api/v1/system/status", "/api/v1/streamers", "/api/v1/users", "/api/v1/groups/users",
  "/api/v1/policies", "/api/v1/sessions", "/api/v1/audit-logs"];

// Resolves once a GET to each first-load path has been answered in full or has failed. Call it
// before the login, so that no answer can come before it watches.
async function firstLoadsAnswered(page) {
  const waiting = new Set(FIRST_LOAD_PATHS);
  const settled = (request) => { if (request.method() === "GET") waiting.delete(new URL(request.url()).pathname); };
  page.on("requestfinished", settled);
  page.on("requestfailed", settled);
  try {
    await waitUntil(() => waiting.size === 0, { what: "the console's first loads", timeoutMs: 30000, describe: () => [...waiting].join(", ") });
  } finally {
    page.off("requestfinished", settled);
    page.off("requestfailed", settled);
  }
}

// Opens a tab through the administration bar, as a user does.
export async function openAdminTab(page, tab) {
  if (!(await page.isVisible("#stAdminSubbar"))) await page.click("#btnToolbarAdminConsole");
  await page.click(`#navTabs .tab-btn[data-tab="${tab}"]`);
}

// The gateway's REST interface as the test sees it, logged in as the demo account.
export const gatewayApi = client;

// Requests to `pathname` from now on, with their method, URL and body.
export function recordRequests(page, pathname) {
  const seen = [];
  page.on("request", (req) => {
    if (new URL(req.url()).pathname === pathname) {
      seen.push({ method: req.method(), url: req.url(), body: req.postData(), headers: req.headers() });
    }
  });
  return seen;
}

// The body of the next request to `pathname` as JSON.
export async function nextRequestBody(page, pathname, method = "POST") {
  const req = await page.waitForRequest((r) => r.method() === method && new URL(r.url()).pathname === pathname);
  return { body: JSON.parse(req.postData()), headers: req.headers(), url: req.url() };
}

// Waits for the confirm dialog, reads it and answers it.
export async function answerConfirm(page, ok) {
  await page.waitForFunction(() => document.getElementById("modalOrvaDialog").classList.contains("active"));
  const shown = { title: await page.textContent("#orvaDialogTitle"), message: await page.textContent("#orvaDialogMessage") };
  await page.click(ok ? "#orvaDialogOkBtn" : "#orvaDialogCancelBtn");
  await page.waitForFunction(() => !document.getElementById("modalOrvaDialog").classList.contains("active"));
  return shown;
}

export async function isModalOpen(page, id) {
  return page.evaluate((modalId) => document.getElementById(modalId).classList.contains("active"), id);
}

// Values that would run script or break out of an attribute if they were put in as markup; each
// one sets window.__pwned when it runs.
export const HOSTILE_TEXTS = [
  ["img onerror", `<img src=x onerror="window.__pwned='img'">`],
  ["attribute break-out", `"><svg onload="window.__pwned='svg'">`],
  ["single quotes", `' onmouseover='window.__pwned=1' x='`],
  ["script end tag", `</script><script>window.__pwned='script'</script>`],
  ["entity stays literal", "&lt;b&gt;bold&lt;/b&gt; & co"],
  ["iframe javascript URL", `<iframe src="javascript:window.__pwned='iframe'"></iframe>`]
];

// Elements that hostile text would have created had it been parsed as markup.
export const INJECTED_SELECTOR = "img, script, svg, iframe, b, [onerror], [onload], [onmouseover]";

// The rows of a table body as the texts of their cells.
export function tableTexts(page, bodyId) {
  return page.$$eval(`#${bodyId} tr`, (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
}

// The ledger row of a session, found by the id tag it shows.
export function sessionRow(page, id) {
  return page.locator("#sessionTableBody tr").filter({ has: page.locator(".telemetry-tag", { hasText: `${id.slice(0, 8)}...` }) });
}

// Waits until the ledger shows a row for each of these ids.
export async function waitForSessions(page, ids) {
  await page.waitForFunction((wanted) => {
    const tags = [...document.querySelectorAll("#sessionTableBody .telemetry-tag")].map((el) => el.textContent);
    return wanted.every((id) => tags.includes(`${id.slice(0, 8)}...`));
  }, ids);
}
