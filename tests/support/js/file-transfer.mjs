// Steps of the file-transfer page tests: a session with its file drawer open, files of a given
// size with their SHA-256, the progress panel's state and the drawer's rows.
import { createHash, randomBytes } from "node:crypto";
import { createReadStream, createWriteStream } from "node:fs";
import { once } from "node:events";
import path from "node:path";
import { HOST_PROFILES, connect, hostComputer, sessionConsole } from "./session.mjs";

// A logged-in console with an open session whose file drawer lists the remote home folder.
// `host` is the row of HOST_PROFILES the computer runs (standard when not given); other options
// go to sessionConsole; `drawer: false` leaves the drawer closed.
export async function fileSession(t, stack, { drawer = true, host = HOST_PROFILES[0], ...options } = {}) {
  stack.gateway.control.reset();
  const { page, errors, context } = await sessionConsole(t, stack, options);
  const streamer = hostComputer(stack.gateway, host);
  const reply = await connect(page, streamer);
  await page.waitForFunction(() => activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN);
  const remote = await stack.gateway.control.remoteFiles(streamer.id);
  if (drawer) await openDrawer(page, remote.home);
  return { page, errors, context, streamer, reply, sessionId: reply.session_id, remote };
}

// A path below the host's home, written as the host writes its paths.
export const remotePath = (host, ...parts) => [host.home, ...parts].join(host.separator);

// Where a remote path lies in the demo computer's file area on disk: "C:\Users\demo\x" under
// the drive's folder "C/Users/demo/x", "/home/demo/x" as it is.
export const remoteDiskPath = (remote, text) => path.join(remote.root, ...text.replace(/^([A-Za-z]):/, "$1").split(/[\\/]/));

// Opens the drawer, waits for its first remote listing and goes to the remote home.
export async function openDrawer(page, remoteHome) {
  await page.click("button:has-text('📁 Files')");
  await page.waitForFunction(() => document.getElementById("remoteCurrentPath").value !== ""
    && document.getElementById("remoteFileList").childElementCount > 0);
  await browseRemote(page, "~", remoteHome);
}

// Types a folder into the remote path field; waits until the pane lists `shown`.
export async function browseRemote(page, typed, shown) {
  await page.fill("#remoteCurrentPath", typed);
  await page.press("#remoteCurrentPath", "Enter");
  await page.waitForFunction((want) => document.getElementById("remoteCurrentPath").value === want
    && document.getElementById("remoteFileList").childElementCount > 0, shown);
}

// Writes `size` random bytes (in 1 MiB blocks, never the whole file in memory); answers the hash.
export async function writeRandomFile(file, size) {
  const hash = createHash("sha256");
  const out = createWriteStream(file);
  for (let done = 0; done < size;) {
    const block = randomBytes(Math.min(1048576, size - done));
    hash.update(block);
    if (!out.write(block)) await once(out, "drain");
    done += block.length;
  }
  out.end();
  await once(out, "finish");
  return hash.digest("hex");
}

export async function sha256File(file) {
  const hash = createHash("sha256");
  for await (const block of createReadStream(file)) hash.update(block);
  return hash.digest("hex");
}

export const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// Waits until the progress panel's title is `title`; answers what the panel shows.
export async function waitForHud(page, title, options = {}) {
  const handle = await page.waitForFunction((wanted) => {
    const panel = document.getElementById("transferProgress");
    const shown = document.getElementById("transferProgressTitle").textContent;
    if (panel.hidden || shown !== wanted) return null;
    return {
      title: shown,
      name: document.getElementById("transferProgressName").textContent,
      stats: document.getElementById("transferProgressStats").textContent,
      speed: document.getElementById("transferProgressSpeed").textContent,
      bar: document.getElementById("transferProgressBar").style.width
    };
  }, title, options);
  return handle.jsonValue();
}

// The row of the named entry in a pane ("local" or "remote"), once it is listed.
export async function paneRow(page, side, name) {
  const list = side === "local" ? "#localFileList" : "#remoteFileList";
  const row = page.locator(`${list} .fd-row`).filter({ has: page.locator(".fd-row-name", { hasText: name }) });
  await row.first().waitFor();
  return row.first();
}

// The names a pane lists, in order.
export async function paneNames(page, side) {
  const list = side === "local" ? "#localFileList" : "#remoteFileList";
  return page.$$eval(`${list} .fd-row-name`, (els) => els.map((el) => el.textContent));
}

// Does `act` and waits for the remote pane's next listing. Answers the folder it shows and its
// rows: a folder by its name, a file by its name and size, an empty folder by the pane's text.
export async function nextRemoteListing(page, act) {
  const seen = await page.evaluate(() => {
    if (window.__remoteListings === undefined) {
      window.__remoteListings = 0;
      const handle = window.handleRemoteFileMessage;
      window.handleRemoteFileMessage = function (msg) {
        const result = handle.apply(this, arguments);
        if (msg && msg.type === "file_list_resp") window.__remoteListings++;
        return result;
      };
    }
    return window.__remoteListings;
  });
  await act();
  await page.waitForFunction((n) => window.__remoteListings > n, seen);
  return page.evaluate(() => ({
    folder: document.getElementById("remoteCurrentPath").value,
    rows: [...document.getElementById("remoteFileList").children].map((row) => (row.classList.contains("fd-row")
      ? [row.querySelector(".fd-row-name").textContent, row.querySelector(".fd-row-size")?.textContent].filter(Boolean).join(" ")
      : row.textContent))
  }));
}
