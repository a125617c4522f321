// Uncaught errors of the page (exceptions and unhandled promise rejections) and refusals of its
// content rules (the console reports each securitypolicyviolation on its console as an error
// beginning with POLICY_VIOLATION_PREFIX) fail the test in which they happen, without the test
// asking: every browser context made by `newContext` and every real window made by
// `startWindowSession` records them, and a hook after each test (and one after a file's last test)
// fails with what was recorded since the last check. A test that provokes such an error on purpose
// calls `expectPageErrors` (or the window's `expectPageErrors()`): for the rest of that test the
// errors are its own to check, through the list it is handed.
import { after, afterEach } from "node:test";
import { readFileSync } from "node:fs";

// The console's own words for a refusal, read from the script that writes them.
export const POLICY_VIOLATION_PREFIX = JSON.parse(
  /var POLICY_VIOLATION_PREFIX = ("[^"]+");/.exec(readFileSync(new URL("../../../web/scripts/policy-violations.js", import.meta.url), "utf8"))[1]);

const watches = new Set();
const watchOfContext = new WeakMap();

// One watched page or window. `collect` (optional) fetches what the page recorded itself.
export function newPageErrorWatch(label, collect = null) {
  const watch = {
    label,
    collect,
    messages: [],
    reports: [],
    checked: 0,
    expected: false,
    // Set when a check found the page's errors expected: reports that arrive after that check
    // and before the page closes are that test's too (a console message can reach the test
    // after the test ended, and the test's own page closes after the check).
    expectedUntilClosed: false,
    finished: false,
    record(message, report = message) {
      this.messages.push(message);
      this.reports.push(report);
    }
  };
  watches.add(watch);
  return watch;
}

// Watches every page of a Chromium context (playwright-core), present and future.
export function watchContextPageErrors(context) {
  const watch = newPageErrorWatch("page");
  const follow = (page) => {
    page.on("pageerror", (error) => watch.record(error.message, error.stack || error.message));
    page.on("console", (message) => {
      if (message.type() === "error" && message.text().startsWith(POLICY_VIOLATION_PREFIX)) watch.record(message.text());
    });
  };
  context.pages().forEach(follow);
  context.on("page", follow);
  context.on("close", () => { watch.finished = true; });
  watchOfContext.set(context, watch);
  return watch;
}

// The messages of every uncaught error recorded in the context so far (a live list).
export function pageErrorsOf(context) {
  return watchOfContext.get(context).messages;
}

// The test provokes page errors on purpose: they do not fail it (until its end), and it gets
// the live list of their messages to check.
export function expectPageErrors(context) {
  const watch = watchOfContext.get(context);
  watch.expected = true;
  return watch.messages;
}

async function takeUnexpectedErrors() {
  const found = [];
  for (const watch of [...watches]) {
    if (watch.collect && !watch.finished) {
      try {
        await watch.collect();
      } catch { /* the page is gone or navigating: what it recorded is lost with it */ }
    }
    const fresh = watch.reports.slice(watch.checked);
    watch.checked = watch.reports.length;
    const lateForAnEndedTest = watch.expectedUntilClosed && watch.finished;
    if (!watch.expected && !lateForAnEndedTest) found.push(...fresh.map((report) => `${watch.label}: ${report}`));
    watch.expectedUntilClosed = watch.expected;
    watch.expected = false;
    if (watch.finished) watches.delete(watch);
  }
  return found;
}

async function failOnPageErrors() {
  const found = await takeUnexpectedErrors();
  if (found.length) throw new Error(`uncaught error(s) or content rule violation(s) in the page:\n${found.join("\n")}`);
}

afterEach(failOnPageErrors);
after(failOnPageErrors);
