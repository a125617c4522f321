// Steps of the sessions, player, status, audit and deployment tests: a logged-in console on one
// tab, the gateway's REST interface from the test's side, the confirm dialog, and table reading.
import { CLOCK_PAUSE, CLOCK_START, login, openConsole } from "./console.mjs";
import { DEMO_LOGIN, DEMO_PASSWORD, newContext, pageErrorsOf } from "./stack.mjs";

// A fresh context with a logged-in console on `tab`. Options: `clock` installs Playwright's clock
// (paused a minute after the start, so timers run only when the test says), `contextOptions` for
// the context (locale, time zone, permissions), `url` of the page, `init` scripts run before the
// page's own.
export async function adminTab(t, browser, url, tab, { clock = false, contextOptions = {}, init = [] } = {}) {
  const context = await newContext(browser, contextOptions);
  t.after(() => context.close());
  if (clock) await context.clock.install({ time: CLOCK_START });
  for (const script of init) await context.addInitScript(script);
  const page = await openConsole(context, url);
  const consoleErrors = [];
  page.on("console", (msg) => { if (msg.type() === "error") consoleErrors.push(msg.text()); });
  await login(page);
  if (clock) await page.clock.pauseAt(CLOCK_PAUSE);
  await openAdminTab(page, tab);
  return { context, page, consoleErrors, pageErrors: pageErrorsOf(context) };
}

// Opens a tab through the administration bar, as a user does.
export async function openAdminTab(page, tab) {
  if (!(await page.isVisible("#stAdminSubbar"))) await page.click("#btnToolbarAdminConsole");
  await page.click(`#navTabs .tab-btn[data-tab="${tab}"]`);
}

// The gateway's REST interface as the test sees it, logged in as the demo account.
export async function gatewayApi(gateway) {
  const res = await fetch(`${gateway.url}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: DEMO_LOGIN, password: DEMO_PASSWORD })
  });
  const { token } = await res.json();
  const call = async (method, path) => {
    const reply = await fetch(gateway.url + path, { method, headers: { Authorization: `Bearer ${token}` } });
    return { status: reply.status, body: await reply.json() };
  };
  return { get: (path) => call("GET", path), post: (path) => call("POST", path) };
}

// Waits for the confirm dialog, reads it and answers it.
export async function answerConfirm(page, ok) {
  await page.waitForFunction(() => document.getElementById("modalOrvaDialog").classList.contains("active"));
  const shown = { title: await page.textContent("#orvaDialogTitle"), message: await page.textContent("#orvaDialogMessage") };
  await page.click(ok ? "#orvaDialogOkBtn" : "#orvaDialogCancelBtn");
  await page.waitForFunction(() => !document.getElementById("modalOrvaDialog").classList.contains("active"));
  return shown;
}

export function isOpen(page, id) {
  return page.evaluate((el) => document.getElementById(el).classList.contains("active"), id);
}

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
