// The parts most page test files share: the demo gateway, the real client on it and Chromium,
// started before the file's tests and stopped after them. Either import `gateway`, `client` and
// `browser` from here after `useConsoleStack()` (live bindings, set once its hook has run), or
// take the object `useSessionStack()` returns, whose fields its hook fills in, to hand to the
// session helpers.
import { after, before } from "node:test";
import { mkdir } from "node:fs/promises";
import { launchBrowser, resultsDir, startClient, startGateway } from "./stack.mjs";

export let gateway;
export let client;
export let browser;

// The gateway, the real client on it and Chromium; `stop()` ends all three.
export async function startSessionStack() {
  const stack = { gateway: await startGateway() };
  try {
    stack.client = await startClient(stack.gateway.url);
    stack.browser = await launchBrowser();
  } catch (err) {
    await stack.client?.stop();
    await stack.gateway.close();
    throw err;
  }
  await mkdir(resultsDir, { recursive: true });
  stack.stop = async () => {
    await stack.browser?.close();
    await stack.client?.stop();
    await stack.gateway?.close();
  };
  return stack;
}

export function useConsoleStack() {
  useSessionStack((stack) => {
    ({ gateway, client, browser } = stack);
  });
}

// `started(stack)`, when given, runs (and is awaited) once the stack is up, in the same hook: a
// file's `before` hooks do not wait for each other.
export function useSessionStack(started) {
  const stack = {};
  before(async () => {
    Object.assign(stack, await startSessionStack());
    if (started) await started(stack);
  });
  after(async () => {
    await stack.stop?.();
  });
  return stack;
}
