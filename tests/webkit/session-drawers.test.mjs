// The session window's file and chat drawers in the real desktop window (WebKitGTK under Xvfb),
// against the demo host in each of its profiles: both panes list their folders, a workstation file
// goes to the remote computer and a remote one comes back into the local folder bit for bit, and a
// chat message gets its echo and an answer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { HOST_PROFILES, hostComputer } from '../support/js/session.mjs';
import { remoteDiskPath, remotePath, sha256 } from '../support/js/file-transfer.mjs';
import { saveWindowShot } from '../support/js/window-console.mjs';
import { gateway, useWindowStack, win } from '../support/js/window-stack.mjs';

useWindowStack();

// Opens a session to the row's computer in the window; answers the computer's file area.
async function openSession(host) {
  const streamer = hostComputer(gateway, host);
  await win.run((id, name, displays) => connectToComputer(id, name, displays), streamer.id, streamer.name, streamer.displays || 1);
  await win.waitFor(() => activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN && hasLocalBridge === true, [], 30000);
  return gateway.control.remoteFiles(streamer.id);
}

for (const host of HOST_PROFILES) {
  test(`${host.name} host`, async (t) => {
    const remote = await openSession(host);
    const shot = (name) => `session-${name}-${host.profile}.png`;
    t.after(() => win.run(() => disconnectSession()));

    await t.test('the dual-pane drawer moves files both ways through the window', async () => {
      const folder = path.join(win.home, `transfer-${host.profile}`);
      await mkdir(folder, { recursive: true });
      const outgoing = randomBytes(1300 * 1024); // three chunks
      await writeFile(path.join(folder, 'outgoing.bin'), outgoing);
      const incoming = randomBytes(700 * 1024);
      const incomingPath = remotePath(host, 'Documents', 'incoming.bin');
      await writeFile(remoteDiskPath(remote, incomingPath), incoming);

      await win.run(() => toggleFileDrawer());
      await win.run((dir, documents) => { browseLocalDir(dir); browseDir(documents); }, folder, remotePath(host, 'Documents'));
      await win.waitFor(() => document.getElementById('localFileList').textContent.includes('outgoing.bin')
        && document.getElementById('remoteFileList').textContent.includes('incoming.bin'));

      const downloads = remotePath(host, 'Downloads');
      const sent = await win.run((file, destDir) => uploadLocalFileToRemote(file, 'outgoing.bin', { destDir }), path.join(folder, 'outgoing.bin'), downloads);
      assert.equal(sent, true);
      assert.equal(sha256(await readFile(remoteDiskPath(remote, remotePath(host, 'Downloads', 'outgoing.bin')))), sha256(outgoing));

      await win.run((file) => downloadRemoteFile(file, false), incomingPath);
      await win.waitFor(() => document.getElementById('localFileList').textContent.includes('incoming.bin') && incomingFileTransfers.size === 0);
      assert.equal(sha256(await readFile(path.join(folder, 'incoming.bin'))), sha256(incoming));
      await saveWindowShot(win, shot('file-drawer'));
    });

    await t.test('a chat message comes back with the remote user\'s answer', async () => {
      await win.run(() => toggleChatDrawer());
      await win.run(() => {
        document.getElementById('chatMessagesContainer').replaceChildren();
        document.getElementById('chatInputText').value = 'Hello, could you save your work?';
        sendChatMessage();
      });
      // The echo of the message and the remote user's answer.
      const bubbles = await win.waitFor(() => {
        const list = document.getElementById('chatMessagesContainer').children;
        return list.length >= 2 ? [...list].map((b) => b.textContent) : null;
      });
      assert.ok(bubbles.some((text) => text.includes('Technician') && text.includes('Hello, could you save your work?')));
      assert.ok(bubbles.some((text) => !text.includes('Technician') && !text.includes('Chat session initiated') && text.trim() !== ''));
      await saveWindowShot(win, shot('chat-drawer'));
    });
  });
}
