// What a user does in the console, as reusable steps for the page tests.
import { DEMO_LOGIN, DEMO_PASSWORD } from "./stack.mjs";
import { waitUntil } from "./wait-until.mjs";

// Opens the console and waits until start-up has decided between login window and console.
export async function openConsole(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => {
    const login = document.getElementById("loginModal");
    return login && login.style.display !== "" && document.readyState === "complete";
  });
  return page;
}

export async function loginVisible(page) {
  return page.evaluate(() => document.getElementById("loginModal").style.display !== "none");
}

export async function fillLogin(page, { email = DEMO_LOGIN, password = DEMO_PASSWORD } = {}) {
  await page.fill("#loginEmail", email);
  await page.fill("#loginPassword", password);
}

// Logs in through the login window and waits until the console runs.
export async function login(page, credentials) {
  await fillLogin(page, credentials);
  await page.click("#btnLogin");
  await page.waitForFunction(() => document.getElementById("loginModal").style.display === "none");
}

export async function waitForLoginError(page) {
  await page.waitForFunction(() => document.getElementById("loginError").style.display === "block");
  return page.textContent("#loginError");
}

export async function toastTexts(page) {
  return page.$$eval("#toastContainer .toast", (els) => els.map((el) => el.textContent));
}

// Waits for a toast whose text contains `text`; returns its text and kind.
export async function waitForToast(page, text) {
  const handle = await page.waitForFunction((wanted) => {
    const el = [...document.querySelectorAll("#toastContainer .toast")].find((t) => t.textContent.includes(wanted));
    return el ? { text: el.textContent, error: el.classList.contains("toast-error"), html: el.innerHTML } : null;
  }, text);
  return handle.jsonValue();
}

// Runs in the page: puts a counter in front of each named page function (the real function, when
// the page has one, still runs) and sets its count in window.__calls to 0. A function already
// counted keeps its counter.
function installCallCounters(list) {
  window.__calls = window.__calls || {};
  for (const name of list) {
    window.__calls[name] = 0;
    if (window[name] && window[name].isCallCounter) continue;
    const original = window[name];
    const counter = function () {
      window.__calls[name]++;
      return typeof original === "function" ? original.apply(this, arguments) : undefined;
    };
    counter.isCallCounter = true;
    window[name] = counter;
  }
}

// Counts calls to the named page functions from now on.
export async function spyOnPageFunctions(page, names) {
  await page.evaluate(installCallCounters, names);
}

export async function callCounts(page) {
  return page.evaluate(() => ({ ...window.__calls }));
}

// Counts calls to the named page functions from the start of every page load in this context,
// before start-up runs (the counters go in on DOMContentLoaded, ahead of the page's own listener).
export async function countCallsFromStart(context, names) {
  const list = JSON.stringify(names);
  await context.addInitScript({
    content: `window.__calls = Object.fromEntries(${list}.map((name) => [name, 0]));
document.addEventListener("DOMContentLoaded", () => (${installCallCounters})(${list}));`
  });
}

// Tests that control the page's clock start it here; it stands still from a minute later on.
/**
 * The number of `messages` (texts a test gathered from the page's console) starting with
 * `prefix`, once at least `atLeast` have arrived. The browser reports a console message on its
 * own channel, which may reach the test after the `evaluate` or click that logged it has returned.
 */
export async function messagesOnceArrived(messages, prefix, atLeast) {
  const count = () => messages.filter((m) => m.startsWith(prefix)).length;
  await waitUntil(() => count() >= atLeast, { what: `${atLeast} console messages "${prefix}…"`, describe: () => `${count()} arrived` });
  return count();
}

export const CLOCK_START = Date.parse("2026-03-02T09:00:00Z");
export const CLOCK_PAUSE = CLOCK_START + 60000;
