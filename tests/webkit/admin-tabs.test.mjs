// The administration tabs in the real desktop window (WebKitGTK under Xvfb) against the demo
// gateway: each one opens from its tab button, fills from the gateway, and is kept as a picture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closedPort } from '../support/js/stack.mjs';
import { POLICY_VIOLATION_PREFIX } from '../support/js/page-errors.mjs';
import { waitUntil } from '../support/js/wait-until.mjs';
import { saveWindowShot } from '../support/js/window-console.mjs';
import { gateway, useWindowStack, win } from '../support/js/window-stack.mjs';

useWindowStack();

// Each tab, and what shows that the gateway's answer is on it (checked in the window's page).
/* global document -- the `filled` checks run in the page */
const TABS = [
  { tab: 'status', filled: () => /\d/.test(document.getElementById('statusOnlineHosts').textContent) },
  { tab: 'sessions', filled: () => document.querySelectorAll('#sessionTableBody tr').length > 0 },
  { tab: 'policies', filled: () => document.getElementById('polClipboard').checked && document.getElementById('privMainText').value !== '' },
  { tab: 'users', filled: () => document.getElementById('usersTableBody').textContent.includes('admin') },
  { tab: 'audit', filled: () => document.querySelectorAll('#auditTableBody tr').length > 0 },
  { tab: 'enroll', filled: () => document.getElementById('cmdInstallLinux').textContent.includes('http') },
];

for (const { tab, filled } of TABS) {
  test(`the ${tab} tab opens from its button and shows the gateway's answer`, async () => {
    await win.run((name) => document.querySelector(`.tab-btn[data-tab="${name}"]`).click(), tab);
    await win.waitFor(filled);
    const shown = await win.run((name) => ({
      visible: getComputedStyle(document.getElementById(`tab-${name}`)).display !== 'none',
      others: [...document.querySelectorAll('#stMainWorkspace > section')].filter((s) => s.id !== `tab-${name}` && getComputedStyle(s).display !== 'none').map((s) => s.id),
    }), tab);
    assert.deepEqual(shown, { visible: true, others: [] });
    await saveWindowShot(win, `admin-${tab}.png`);
  });
}

test('a banner picture from another address is refused in the window, reported, and the banner keeps its text', async () => {
  const refusals = win.expectPageErrors();
  // Another origin than the page's, on loopback: refused by the page's rules before any request.
  const elsewhere = `http://localhost:${await closedPort()}/company-logo.png`;
  gateway.state.privacyBanner = { ...gateway.state.privacyBanner, image_b64: elsewhere };
  await win.run(() => document.querySelector('.tab-btn[data-tab="policies"]').click());
  await win.waitFor((src) => document.getElementById('privPreviewImg').getAttribute('src') === src, [elsewhere]);
  await waitUntil(async () => { await win.collectPageErrors(); return refusals.length > 0; }, { what: 'the refusal of the picture', intervalMs: 100 });
  for (const refusal of refusals) assert.ok(refusal.startsWith(`${POLICY_VIOLATION_PREFIX}img-src refused ${elsewhere}`), refusal);
  const shown = await win.run(() => ({
    loaded: document.getElementById('privPreviewImg').naturalWidth > 0,
    main: document.getElementById('privPreviewMain').textContent,
    mainShown: document.getElementById('privPreviewMain').getBoundingClientRect().height > 0,
  }));
  assert.deepEqual(shown, { loaded: false, main: gateway.state.privacyBanner.custom_text, mainShown: true });
});
