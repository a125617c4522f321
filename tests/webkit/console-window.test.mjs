// The console in the real desktop window (WebKitGTK under Xvfb): the computer list and the
// management window as a user sees them, against the demo gateway.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loginInWindow, saveWindowShot } from '../support/js/window-console.mjs';
import { gateway, useWindowStack, win } from '../support/js/window-stack.mjs';

// The first test logs in itself.
useWindowStack({ login: false });

test('the list shows every computer with the selected one expanded, and the counts', async () => {
  await loginInWindow(win);
  const shown = await win.run(() => ({
    rows: document.querySelectorAll('#orvaComputerList .st-computer-row').length,
    selected: [...document.querySelectorAll('#orvaComputerList .st-computer-row.selected')].map((row) => row.textContent.includes('Finance-WS-07')),
    banner: document.getElementById('stGroupCountLabel').textContent,
    footer: document.getElementById('statusFooterComputers').textContent,
    user: document.getElementById('userName').textContent,
  }));
  const online = gateway.state.streamers.filter((s) => s.status === 'online').length;
  assert.equal(shown.rows, gateway.state.streamers.length);
  assert.deepEqual(shown.selected, [true]);
  assert.equal(shown.banner, `${online} Online / ${gateway.state.streamers.length} Total`);
  assert.equal(shown.footer, `${online} Online / ${gateway.state.streamers.length} Computers`);
  assert.equal(shown.user, 'admin@orva.local');
  await saveWindowShot(win, 'computer-list.png');
});

test('the management window opens on the processes of the selected computer', async () => {
  const id = gateway.state.streamers[0].id;
  await win.run((streamerId) => openRemoteManage(streamerId, 'Finance-WS-07', 'processes'), id);
  const rows = await win.waitFor(() => {
    const body = document.getElementById('remoteProcessTableBody');
    return body && body.querySelectorAll('tr').length > 3 && body.textContent.includes('explorer') && body.querySelectorAll('tr').length;
  });
  assert.ok(rows > 3);
  assert.equal(await win.run(() => document.getElementById('manageModalTitle').textContent), 'Endpoint Management — Finance-WS-07');
  await saveWindowShot(win, 'manage-processes.png');
});

test('keys in the management window: Tab stays inside, Escape closes it, and no key throws', async () => {
  const TAB = '\uE004';
  const ESCAPE = '\uE00C';
  const press = (...values) => win.actions([
    { type: 'key', id: 'keyboard', actions: values.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) },
  ]);
  await win.run(() => document.getElementById('btnMgmtTab-processes').focus());
  await press(TAB, TAB, TAB, 'x');
  assert.equal(await win.run(() => document.getElementById('modalRemoteManage').contains(document.activeElement)), true);
  await press(ESCAPE);
  await win.waitFor(() => !document.getElementById('modalRemoteManage').classList.contains('active'));
});

test('in the real window the keyboard focus shows, and axe finds no serious or critical violation', async () => {
  const { axeViolationsInWindow, failingText, focusInPage } = await import('../support/js/accessibility.mjs');
  const TAB = '\uE004';
  const press = (...values) => win.actions([
    { type: 'key', id: 'keyboard', actions: values.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) },
  ]);
  // The list: focus on it from the keyboard (Tab from the search field and its refresh button).
  await win.run(() => document.getElementById('compSearch').focus());
  await press(TAB, TAB);
  const listFocus = await win.run(focusInPage);
  assert.equal(listFocus.onBody, false);
  assert.ok(listFocus.visible && listFocus.indicator, JSON.stringify(listFocus));
  await saveWindowShot(win, 'focus-list.png');
  assert.equal(failingText(await axeViolationsInWindow(win)), '');

  // The management window: Tab moves the ring through its controls.
  const id = gateway.state.streamers[0].id;
  await win.run((streamerId) => openRemoteManage(streamerId, 'Finance-WS-07', 'processes'), id);
  await win.waitFor(() => document.querySelectorAll('#remoteProcessTableBody button').length > 0);
  await press(TAB, TAB);
  const manageFocus = await win.run(focusInPage);
  assert.ok(manageFocus.visible && manageFocus.indicator, JSON.stringify(manageFocus));
  await saveWindowShot(win, 'focus-manage.png');
  assert.equal(failingText(await axeViolationsInWindow(win, '#modalRemoteManage')), '');
  await win.run(() => closeRemoteManage());
});
