// The console, logged in, in either engine that the benchmarks compare side by side: Chromium
// through Playwright against the real client program, or the real desktop window (WebKitGTK
// under Xvfb) through WebDriver.
import { login, openConsole } from './console.mjs';
import { launchBrowser, newContext, startClient } from './stack.mjs';
import { waitUntil } from './wait-until.mjs';
import { startLoggedInWindow } from './window-console.mjs';

/**
 * Opens the console on `gatewayUrl` in `engine` ("chromium" or "webkit") and logs in. Answers
 * {engine, name, home, downloads, run(fn, ...args), waitFor(fn, ...args), chooseFile(path),
 * screenshot(), close()}, and for what only one engine has `page`, `browser` and `client`
 * (Chromium) or `win` (the window). A wait gives up after `limitMs`; Chromium is asked every
 * `intervalMs`.
 */
export async function openConsoleIn(engine, gatewayUrl, { limitMs, intervalMs = 20 }) {
  if (engine === 'chromium') {
    const client = await startClient(gatewayUrl);
    const browser = await launchBrowser();
    const page = await openConsole(await newContext(browser), client.url);
    page.setDefaultTimeout(limitMs);
    await login(page);
    // The function's text evaluated as an expression: asked from here, since a wait inside the
    // page would evaluate its text there, which the page's content rules refuse (no eval).
    const run = (fn, ...args) => page.evaluate(`(${fn})(...${JSON.stringify(args)})`);
    return {
      engine,
      name: `Chromium ${browser.version()}`,
      page,
      browser,
      client,
      home: client.home,
      downloads: client.downloads,
      run,
      waitFor: (fn, ...args) => waitUntil(() => run(fn, ...args), { what: String(fn).slice(0, 80), timeoutMs: limitMs, intervalMs }),
      chooseFile: (file) => page.setInputFiles('#fileUploadInput', file),
      screenshot: () => page.screenshot(),
      close: async () => {
        await browser.close();
        await client.stop();
      },
    };
  }
  if (engine !== 'webkit') throw new Error(`no engine "${engine}" (chromium or webkit)`);
  const win = await startLoggedInWindow(gatewayUrl);
  return {
    engine,
    name: 'WebKit window',
    win,
    home: win.home,
    downloads: win.downloads,
    run: (fn, ...args) => win.run(fn, ...args),
    waitFor: (fn, ...args) => win.waitFor(fn, args, limitMs),
    chooseFile: (file) => win.setInputFiles('#fileUploadInput', file),
    screenshot: () => win.screenshot(),
    close: () => win.close(),
  };
}
