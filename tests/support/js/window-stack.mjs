// The parts the window test files share: the demo gateway in-process and the real desktop window
// on it (WebKitGTK under Xvfb), started before the file's tests and stopped after them. Import
// `gateway` and `win` from here after `useWindowStack()`: live bindings, set once its hook has run.
import { after, before } from 'node:test';
import { startGateway } from './stack.mjs';
import { startWindowSession } from './webdriver.mjs';
import { startLoggedInWindow } from './window-console.mjs';

export let gateway;
export let win;

/**
 * `login: false` leaves the window at its login window, for a file whose tests log in
 * themselves; `windowManager` is startWindowSession's; `prepareGateway(gateway)` runs (and is
 * awaited) before the window starts, in the same hook.
 */
export function useWindowStack({ login = true, windowManager = false, prepareGateway } = {}) {
  before(async () => {
    gateway = await startGateway();
    if (prepareGateway) await prepareGateway(gateway);
    win = await (login ? startLoggedInWindow : startWindowSession)(gateway.url, { windowManager });
  });
  after(async () => {
    await win?.close();
    await gateway?.close();
  });
}
