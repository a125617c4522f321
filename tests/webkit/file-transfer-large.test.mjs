// Large transfers in the real desktop window (WebKitGTK under Xvfb), bit-exact by SHA-256: a
// workstation file and a file chosen in the drawer's file input go to the remote computer, and a
// remote file comes into the local pane's folder and into Downloads. WebKit has its own ways
// with base64, request bodies and socket texts; these are the window's counterparts of the
// Chromium tests page/file-transfer-large-{up,down}.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { tempDir } from '../support/js/stack.mjs';
import { HOST_PROFILES, hostComputer } from '../support/js/session.mjs';
import { SIZE, mibPerSecond, remoteDisk, sha256File, writeRandomFile } from '../support/js/large-files.mjs';
import { gateway, useWindowStack, win } from '../support/js/window-stack.mjs';

const LONG = 600000;
useWindowStack();

const panelTitle = () => win.run(() => document.getElementById('transferProgressTitle').textContent);

// An upload's outcome, which may take longer than one script may run.
const uploadOutcome = () => win.waitFor(() => window.__uploadOutcome, [], LONG);

test('64 MiB each way through the window arrive bit-exact', { timeout: 4 * LONG }, async (t) => {
  const streamer = hostComputer(gateway, HOST_PROFILES[0]);
  await win.run((id, name) => connectToComputer(id, name, 1), streamer.id, streamer.name);
  await win.waitFor(() => activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN && hasLocalBridge === true, [], 30000);
  t.after(() => win.run(() => disconnectSession()));
  const remote = await gateway.control.remoteFiles(streamer.id);
  t.diagnostic(`engine's own base64: ${await win.run(() => typeof Uint8Array.fromBase64 === 'function' && typeof Uint8Array.prototype.toBase64 === 'function')}`);
  await win.run(() => { getRemoteTargetDir(); currentRemotePath = '/home/demo/Downloads'; });

  const folder = path.join(win.home, 'large');
  await mkdir(folder, { recursive: true });
  const local = path.join(folder, 'workstation-64m.bin');
  const localHash = await writeRandomFile(local, SIZE);
  let started = Date.now();
  await win.run((file) => {
    window.__uploadOutcome = null;
    uploadLocalFileToRemote(file, 'workstation-64m.bin', {}).then((ok) => { window.__uploadOutcome = { ok }; });
  }, local);
  assert.deepEqual(await uploadOutcome(), { ok: true });
  t.diagnostic(`workstation file up: ${mibPerSecond(Date.now() - started)} MiB/s`);
  assert.equal(await sha256File(remoteDisk(remote, 'home/demo/Downloads/workstation-64m.bin')), localHash);
  assert.equal(await panelTitle(), '✅ Sent to Remote');

  const chosen = path.join(await tempDir('orva-window-upload-'), 'chosen-64m.bin');
  const chosenHash = await writeRandomFile(chosen, SIZE);
  await win.setInputFiles('#fileUploadInput', chosen);
  started = Date.now();
  await win.run(() => {
    window.__uploadOutcome = null;
    uploadSelectedFile().then(() => { window.__uploadOutcome = { done: true }; });
  });
  await uploadOutcome();
  t.diagnostic(`chosen file up: ${mibPerSecond(Date.now() - started)} MiB/s`);
  assert.equal(await sha256File(remoteDisk(remote, 'home/demo/Downloads/chosen-64m.bin')), chosenHash);
  assert.equal(await panelTitle(), '✅ Upload Complete');

  // Into the local pane's folder (the drawer open on it), then into Downloads (the drawer closed).
  await win.run((dir) => { localCurrentPath = dir; toggleFileDrawer(); }, folder);
  started = Date.now();
  await win.run(() => downloadRemoteFile('/home/demo/Downloads/chosen-64m.bin', false));
  await win.waitFor(() => document.getElementById('transferProgressTitle').textContent === '✅ Pulled to Local Folder' && incomingFileTransfers.size === 0, [], LONG);
  t.diagnostic(`down into the local folder: ${mibPerSecond(Date.now() - started)} MiB/s`);
  assert.equal(await sha256File(path.join(folder, 'chosen-64m.bin')), chosenHash);

  await win.run(() => toggleFileDrawer());
  started = Date.now();
  await win.run(() => downloadRemoteFile('/home/demo/Downloads/workstation-64m.bin', false));
  await win.waitFor(() => document.getElementById('transferProgressTitle').textContent === '✅ Saved to Downloads' && incomingFileTransfers.size === 0, [], LONG);
  t.diagnostic(`down into Downloads: ${mibPerSecond(Date.now() - started)} MiB/s`);
  assert.equal(await sha256File(path.join(win.downloads, 'workstation-64m.bin')), localHash);
});
