// File transfer through the whole path of a remote session: the page in Chromium, the client
// program (its local bridge and its proxy of the stream channel) and the demo host. Moves one
// file of N MiB each way and prints MB/s of file content with the CPU seconds each end spent,
// beside the local bridge's own chunked read and write measured in the same run
// (bench/bridge_bench.sh), which bound what the page can reach.
//   node bench/file_transfer_bench.mjs [MiB]
import { spawnSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { createReadStream, readdirSync, readFileSync } from "node:fs";
import { mkdir, open, stat } from "node:fs/promises";
import path from "node:path";
import { launchBrowser, newContext, repoRoot, startClient, startGateway } from "../tests/support/js/stack.mjs";
import { login, openConsole } from "../tests/support/js/console.mjs";
import { connect, onlineStreamer } from "../tests/support/js/session.mjs";

const MIB = Number(process.argv[2] || 256);
const BYTES = MIB * 1024 * 1024;
const TICKS_PER_SECOND = 100;
const TRANSFER_LIMIT_MS = 15 * 60 * 1000;

// User + system CPU seconds of one process, from /proc.
function cpuSeconds(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
    return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
  } catch {
    return 0;
  }
}

function processTable() {
  const table = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      table.push({ pid: Number(name), ppid: Number(stat.split(") ")[1].split(" ")[1]), comm });
    } catch { /* gone meanwhile */ }
  }
  return table;
}

// The given processes and every descendant of theirs.
function withDescendants(table, roots) {
  const tree = new Set(roots);
  for (let grew = true; grew;) {
    grew = false;
    for (const { pid, ppid } of table) {
      if (!tree.has(pid) && tree.has(ppid)) { tree.add(pid); grew = true; }
    }
  }
  return [...tree];
}

// Chromium (with its renderer, GPU and utility processes) and the demo host's helpers (its
// encoders and sound makers) are children of this process; the client program has its own pid.
function cpuSnapshot(clientPid) {
  const table = processTable();
  const children = table.filter((p) => p.ppid === process.pid && p.pid !== clientPid);
  const browser = withDescendants(table, children.filter((p) => /^chrom/.test(p.comm)).map((p) => p.pid));
  const helpers = withDescendants(table, children.filter((p) => !/^chrom/.test(p.comm)).map((p) => p.pid));
  const own = process.cpuUsage();
  const sum = (pids) => pids.reduce((total, pid) => total + cpuSeconds(pid), 0);
  return {
    program: sum(withDescendants(table, [clientPid])),
    browser: sum(browser),
    host: (own.user + own.system) / 1e6 + sum(helpers)
  };
}

async function writeRandomFile(file, bytes) {
  const handle = await open(file, "w");
  const piece = 16 * 1024 * 1024;
  for (let done = 0; done < bytes; done += piece) await handle.write(randomBytes(Math.min(piece, bytes - done)));
  await handle.close();
}

async function sha256(file) {
  const hash = createHash("sha256");
  for await (const chunk of createReadStream(file)) hash.update(chunk);
  return hash.digest("hex");
}

async function waitForSize(file, bytes) {
  const deadline = Date.now() + TRANSFER_LIMIT_MS;
  for (;;) {
    const size = await stat(file).then((s) => s.size, () => -1);
    if (size === bytes) return;
    if (Date.now() > deadline) throw new Error(`${file} stayed at ${size} bytes`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Runs `move` and measures it; `check` proves the copy is bit-exact.
async function measure(label, ids, move, check) {
  const before = cpuSnapshot(ids.client);
  const started = performance.now();
  await move();
  const seconds = (performance.now() - started) / 1000;
  const after = cpuSnapshot(ids.client);
  const exact = await check();
  return {
    label,
    mbps: BYTES / 1e6 / seconds,
    seconds,
    program: after.program - before.program,
    browser: after.browser - before.browser,
    host: after.host - before.host,
    exact
  };
}

function bridgeReference() {
  const run = spawnSync("bash", [path.join(repoRoot, "bench/bridge_bench.sh"), path.join(repoRoot, "build"), String(MIB)], { encoding: "utf8" });
  const figure = (name) => {
    const match = new RegExp(`bridge: chunked ${name}\\s+([\\d.]+) MB/s`).exec(run.stdout || "");
    return match ? Number(match[1]) : NaN;
  };
  return { read: figure("read"), write: figure("write"), output: run.stdout + run.stderr };
}

async function main() {
  const gateway = await startGateway();
  const client = await startClient(gateway.url);
  const browser = await launchBrowser();
  try {
    const context = await newContext(browser);
    const page = await openConsole(context, client.url);
    await login(page);
    const streamer = onlineStreamer(gateway);
    await connect(page, streamer);
    await page.waitForFunction(() => activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN, null, { timeout: 20000 });
    await page.waitForFunction(() => hasLocalBridge === true, null, { timeout: 20000 });
    const ids = { client: client.pid };
    const { root } = await gateway.control.remoteFiles(streamer.id);
    const remote = (p) => path.join(root, p);

    const upSource = path.join(client.home, "bench-up.bin");
    await writeRandomFile(upSource, BYTES);
    const upHash = await sha256(upSource);
    const downSource = remote("home/demo/Documents/bench-down.bin");
    await writeRandomFile(downSource, BYTES);
    const downHash = await sha256(downSource);
    const localFolder = path.join(client.home, "pulled");
    await mkdir(localFolder, { recursive: true });

    const rows = [];
    rows.push(await measure("upload: workstation file -> remote", ids,
      () => page.evaluate(({ file }) => uploadLocalFileToRemote(file, "bench-up.bin", { destDir: "/home/demo/Downloads" }), { file: upSource }),
      async () => (await sha256(remote("home/demo/Downloads/bench-up.bin"))) === upHash));

    // The drawer open on a local folder: pulled chunks are written there.
    await page.evaluate((folder) => { localCurrentPath = folder; toggleFileDrawer(); }, localFolder);
    await page.waitForFunction(() => document.getElementById("localFileList").children.length > 0, null, { timeout: 20000 });
    const pulled = path.join(localFolder, "bench-down.bin");
    rows.push(await measure("download: remote -> local pane folder", ids,
      async () => {
        await page.evaluate(() => downloadRemoteFile("/home/demo/Documents/bench-down.bin", false));
        await waitForSize(pulled, BYTES);
        await page.waitForFunction(() => incomingFileTransfers.size === 0, null, { timeout: TRANSFER_LIMIT_MS, polling: 20 });
      },
      async () => (await sha256(pulled)) === downHash));

    // The drawer closed: pulled chunks go to the Downloads folder.
    await page.evaluate(() => toggleFileDrawer());
    const saved = path.join(client.downloads, "bench-down.bin");
    rows.push(await measure("download: remote -> Downloads", ids,
      async () => {
        await page.evaluate(() => downloadRemoteFile("/home/demo/Documents/bench-down.bin", false));
        await waitForSize(saved, BYTES);
        await page.waitForFunction(() => incomingFileTransfers.size === 0, null, { timeout: TRANSFER_LIMIT_MS, polling: 20 });
      },
      async () => (await sha256(saved)) === downHash));

    const bridge = bridgeReference();
    console.log(`file of ${MIB} MiB, 512 KiB chunks, one chunk in flight; load average ${readFileSync("/proc/loadavg", "utf8").split(" ")[0]} on the run's start`);
    console.log(`${"path".padEnd(40)} ${"MB/s".padStart(8)} ${"program s".padStart(10)} ${"browser s".padStart(10)} ${"host s".padStart(8)}  ${"of bridge".padStart(9)}  exact`);
    // An upload reads the workstation file through the bridge; a download writes through it.
    const references = rows.map((r) => (r.label.startsWith("upload") ? bridge.read : bridge.write));
    rows.forEach((r, i) => {
      const share = Number.isFinite(references[i]) ? (r.mbps / references[i]).toFixed(2) : "n/a";
      console.log(`${r.label.padEnd(40)} ${r.mbps.toFixed(1).padStart(8)} ${r.program.toFixed(2).padStart(10)} ${r.browser.toFixed(2).padStart(10)} ${r.host.toFixed(2).padStart(8)}  ${share.padStart(9)}  ${r.exact}`);
    });
    console.log(`${"reference: bridge chunked read".padEnd(40)} ${bridge.read.toFixed(1).padStart(8)}`);
    console.log(`${"reference: bridge chunked write".padEnd(40)} ${bridge.write.toFixed(1).padStart(8)}`);
    console.log("(host s: this Node process, which runs the demo gateway and drives the browser, with its encoders)");
    if (!Number.isFinite(bridge.read)) console.log(bridge.output);
  } finally {
    await browser.close();
    await client.stop();
    await gateway.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
