// Steps of the administration tab tests: a logged-in console on one tab, the requests the page
// sends, answers to the confirm dialog, and a trap for script that hostile text might run.
import { newContext, pageErrorsOf } from "./stack.mjs";
import { login, openConsole } from "./console.mjs";

// A fresh context with a logged-in console showing `tab` after its first load. Options:
// `contextOptions` for the browser context (locale, time zone), `prepare(context)` before the page
// opens, `ready(page)` a condition that marks the tab's first load as done.
export async function adminConsole(t, stack, tab, { contextOptions = {}, prepare, ready } = {}) {
  const context = await newContext(stack.browser, contextOptions);
  t.after(() => context.close());
  if (prepare) await prepare(context);
  const page = await openConsole(context, stack.client.url);
  const consoleErrors = [];
  page.on("console", (msg) => { if (msg.type() === "error") consoleErrors.push(msg.text()); });
  await login(page);
  // The console's first loads (every tab's data) end before the tab opens, and `ready` starts
  // watching before the click: the tab's own load may answer before the click has returned.
  await page.waitForLoadState("networkidle");
  await page.click("#btnToolbarAdminConsole");
  const loaded = ready ? ready(page) : null;
  await page.click(`#navTabs .tab-btn[data-tab="${tab}"]`);
  if (loaded) await loaded;
  return { context, page, consoleErrors, pageErrors: pageErrorsOf(context) };
}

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
export async function answerDialog(page, ok) {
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
