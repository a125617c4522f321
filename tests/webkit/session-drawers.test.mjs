// The session window's file and chat drawers in the real desktop window (WebKitGTK under Xvfb),
// against the demo host: both panes list their folders, a workstation file goes to the remote
// computer and a remote one comes back into the local folder bit for bit, and a chat message
// gets its echo and an answer.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { startGateway } from '../page/support/stack.mjs';
import { startWindowSession } from './support/webdriver.mjs';
import { loginInWindow, saveWindowShot } from './support/console.mjs';

let gateway, win, streamer, root;

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

before(async () => {
  gateway = await startGateway();
  win = await startWindowSession(gateway.url);
  await loginInWindow(win);
  streamer = gateway.state.streamers.find((s) => s.status === 'online' && s.platform === 'windows');
  ({ root } = await gateway.control.remoteFiles(streamer.id));
  await win.run((id, name, displays) => connectToComputer(id, name, displays), streamer.id, streamer.name, streamer.displays || 1);
  await win.waitFor(() => activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN && hasLocalBridge === true, [], 30000);
});

after(async () => {
  await win?.close();
  await gateway?.close();
});

test('the dual-pane drawer moves files both ways through the window', async () => {
  const folder = path.join(win.home, 'transfer');
  await mkdir(folder, { recursive: true });
  const outgoing = randomBytes(1300 * 1024); // three chunks
  await writeFile(path.join(folder, 'outgoing.bin'), outgoing);
  const incoming = randomBytes(700 * 1024);
  await writeFile(path.join(root, 'home/demo/Documents/incoming.bin'), incoming);

  await win.run(() => toggleFileDrawer());
  await win.run((dir) => { browseLocalDir(dir); browseDir('~/Documents'); }, folder);
  await win.waitFor(() => document.getElementById('localFileList').textContent.includes('outgoing.bin')
    && document.getElementById('remoteFileList').textContent.includes('incoming.bin'));

  const sent = await win.run((file) => uploadLocalFileToRemote(file, 'outgoing.bin', { destDir: '/home/demo/Downloads' }), path.join(folder, 'outgoing.bin'));
  assert.equal(sent, true);
  assert.equal(sha256(await readFile(path.join(root, 'home/demo/Downloads/outgoing.bin'))), sha256(outgoing));

  await win.run(() => downloadRemoteFile('/home/demo/Documents/incoming.bin', false));
  await win.waitFor(() => document.getElementById('localFileList').textContent.includes('incoming.bin') && incomingFileTransfers.size === 0);
  assert.equal(sha256(await readFile(path.join(folder, 'incoming.bin'))), sha256(incoming));
  await saveWindowShot(win, 'session-file-drawer.png');
});

test('a chat message comes back with the remote user\'s answer', async () => {
  await win.run(() => toggleChatDrawer());
  await win.run(() => {
    document.getElementById('chatInputText').value = 'Hello, could you save your work?';
    sendChatMessage();
  });
  // The notice, the echo of the message and the remote user's answer.
  const bubbles = await win.waitFor(() => {
    const list = document.getElementById('chatMessagesContainer').children;
    return list.length >= 3 ? [...list].map((b) => b.textContent) : null;
  });
  assert.ok(bubbles.some((text) => text.includes('Technician') && text.includes('Hello, could you save your work?')));
  assert.ok(bubbles.some((text) => !text.includes('Technician') && !text.includes('Chat session initiated') && text.trim() !== ''));
  await saveWindowShot(win, 'session-chat-drawer.png');
});
