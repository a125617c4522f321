// The one poll loop of the JavaScript harness: for state that no event announces (the demo
// host's records, the clipboard, a process exit, a page reached through WebDriver).

/**
 * Resolves with the first true value (in JavaScript's sense) of `check()`, asking again
 * every `intervalMs`. A check that throws counts as "not yet" when `ignoreErrors` is set (a
 * driver still starting), else the error ends the wait. After `timeoutMs` it fails with `what`
 * and, when given, `describe(last value)`.
 */
export async function waitUntil(check, { what = "condition", timeoutMs = 10000, intervalMs = 20, ignoreErrors = false, describe } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (err) {
      if (!ignoreErrors) throw err;
    }
    if (value) return value;
    if (Date.now() > deadline) {
      const shown = describe ? `: ${describe(value)}` : "";
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${shown}`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}
