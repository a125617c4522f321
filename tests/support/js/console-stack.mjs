// The parts most page test files share: the demo gateway, the real client on it and Chromium,
// started before the file's tests and stopped after them. Import `gateway`, `client` and
// `browser` from here: they are live bindings, set once `useConsoleStack()`'s hook has run.
import { after, before } from "node:test";
import { mkdir } from "node:fs/promises";
import { launchBrowser, resultsDir, startClient, startGateway } from "./stack.mjs";

export let gateway;
export let client;
export let browser;

export function useConsoleStack() {
  before(async () => {
    gateway = await startGateway();
    client = await startClient(gateway.url);
    browser = await launchBrowser();
    await mkdir(resultsDir, { recursive: true });
  });

  after(async () => {
    await browser?.close();
    await client?.stop();
    await gateway?.close();
  });
}
