// What a user does first in the real window: wait for start-up, log in, wait for the list.
import { DEMO_LOGIN, DEMO_PASSWORD, repoRoot } from './stack.mjs';
import { startWindowSession } from './webdriver.mjs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';

export const webkitResults = path.join(repoRoot, 'test-results', 'webkit');

export async function loginInWindow(win) {
  await win.waitFor(() => document.readyState === 'complete' && document.getElementById('loginModal').style.display === 'flex');
  await win.run((login, password) => {
    document.getElementById('loginEmail').value = login;
    document.getElementById('loginPassword').value = password;
    document.getElementById('btnLogin').click();
  }, DEMO_LOGIN, DEMO_PASSWORD);
  await win.waitFor(() => document.getElementById('loginModal').style.display === 'none'
    && document.querySelectorAll('#orvaComputerList .st-computer-row').length > 0);
}

// The window on `gatewayUrl` (startWindowSession's `options`), logged in; closed again should the
// login fail.
export async function startLoggedInWindow(gatewayUrl, options) {
  const win = await startWindowSession(gatewayUrl, options);
  try {
    await loginInWindow(win);
  } catch (err) {
    await win.close();
    throw err;
  }
  return win;
}

export async function saveWindowShot(win, name) {
  await mkdir(webkitResults, { recursive: true });
  const file = path.join(webkitResults, name);
  // Two animation frames, so that what the page changed last is painted before the picture.
  await win.run(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await writeFile(file, await win.screenshot());
  return file;
}
