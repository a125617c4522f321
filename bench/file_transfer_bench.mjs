// File transfer through the whole path of a remote session, with the session's video running:
// the page (in headless Chromium, and in the real window: WebKitGTK under Xvfb), the client
// program (its local bridge) and the demo host, a child process of its own. Moves one file of
// N MiB each way for each target on the workstation's side (a file of a local folder, a file of
// the Downloads folder, a file chosen in the file input; downloads into the local pane's folder,
// into Downloads, and as a browser download) and prints MB/s of file content, each copy checked
// by SHA-256, with the CPU each process spent: the program, the browser (Chromium's processes,
// or WebKit's web and network processes), the demo host (with its video encoder). References
// from the same run: the local bridge's own chunked read and write (bench/bridge_bench.sh) and
// the demo host alone with its Node client (bench/session_host_files_bench.mjs).
//   node bench/file_transfer_bench.mjs [MiB, default 256] [engines, default chromium,webkit]
// ORVA_BENCH_VIDEO=still keeps the remote desktop still.
// Chromium runs without DevTools' network events, as a user's browser does (Playwright's own
// cost half a transfer's rate): ORVA_BENCH_DEVTOOLS_NETWORK=1 keeps them.
// ORVA_BENCH_HOST_PROFILE=lean runs the demo computer's "lean" host profile, which sends every
// JSON message (a file chunk too) in a binary frame; "standard" (the default) sends text frames.
// ORVA_BENCH_PROFILE=1 also records a CPU profile of Chromium's page during each transfer
// (test-results/bench/*.cpuprofile) and prints where its time went.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { copyFile, mkdir, rm, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { DEMO_LOGIN, DEMO_PASSWORD, repoRoot, startGatewayProcess, stopNetworkEvents, tempDir } from "../tests/support/js/stack.mjs";
import { openConsoleIn } from "../tests/support/js/console-engines.mjs";
import { sha256File, writeRandomFile } from "../tests/support/js/file-transfer.mjs";
import { waitUntil } from "../tests/support/js/wait-until.mjs";
import { cpuSeconds, processTable } from "../tests/support/js/processes.mjs";

const MIB = Number(process.argv[2] || 256);
const ENGINES = (process.argv[3] || "chromium,webkit").split(",");
const BYTES = MIB * 1024 * 1024;
const TRANSFER_LIMIT_MS = 15 * 60 * 1000;
const PROFILE = process.env.ORVA_BENCH_PROFILE === "1";
const DEVTOOLS_NETWORK = process.env.ORVA_BENCH_DEVTOOLS_NETWORK === "1";
const HOST_PROFILE = process.env.ORVA_BENCH_HOST_PROFILE || "standard";
const profileDir = path.join(repoRoot, "test-results", "bench");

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

const sum = (pids) => pids.reduce((total, pid) => total + cpuSeconds(pid), 0);

// CPU seconds so far of the program, the browser and the host. In Chromium the program serves
// the page and the browser is Chromium's process tree (children of this process); in the window
// the program is also WebKit's UI process, and the browser is its web and network processes.
function cpuSnapshot(ids) {
  const table = processTable();
  const host = sum(withDescendants(table, [ids.host]));
  if (ids.engine === "chromium") {
    const chromium = table.filter((p) => p.ppid === process.pid && /^chrom/.test(p.comm)).map((p) => p.pid);
    return { program: sum(withDescendants(table, [ids.program])), browser: sum(withDescendants(table, chromium)), host };
  }
  const client = table.find((p) => withDescendants(table, [ids.group]).includes(p.pid) && p.comm === "orva-client");
  if (!client) return { program: 0, browser: 0, host };
  const web = withDescendants(table, [client.pid]).filter((pid) => pid !== client.pid);
  return { program: cpuSeconds(client.pid), browser: sum(web), host };
}

async function waitForSize(file, bytes) {
  let size = -1;
  await waitUntil(async () => (size = await stat(file).then((s) => s.size, () => -1)) === bytes,
    { what: `${file} at ${bytes} bytes`, timeoutMs: TRANSFER_LIMIT_MS, describe: () => `it stayed at ${size}` });
}

// The demo gateway as a child process, so that its CPU is its own.
async function startHostProcess() {
  const { child, url } = await startGatewayProcess(["--password", DEMO_PASSWORD]);
  let token = null;
  const call = async (method, p, body) => {
    const res = await fetch(url + p, { method, headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) }, body: body && JSON.stringify(body) });
    return res.json();
  };
  token = (await call("POST", "/api/v1/auth/login", { email: DEMO_LOGIN, password: DEMO_PASSWORD })).token;
  return {
    url,
    pid: child.pid,
    call,
    close: async () => {
      child.kill("SIGTERM");
      if (child.exitCode === null) await new Promise((resolve) => child.once("exit", resolve));
    }
  };
}

// The page as the benchmark drives it (tests/support/js/console-engines.mjs), with the ids of
// the processes whose CPU it reads and profile(name, work): in Chromium with ORVA_BENCH_PROFILE=1
// a CPU profile of the page while `work` runs.
async function openEngine(engine, host) {
  const opened = await openConsoleIn(engine, host.url, { limitMs: TRANSFER_LIMIT_MS });
  if (engine !== "chromium") return { ...opened, ids: { engine, group: opened.win.processGroup, host: host.pid }, profile: (name, work) => work() };
  const { page, client } = opened;
  if (!DEVTOOLS_NETWORK) await stopNetworkEvents(page);
  const cdp = PROFILE ? await page.context().newCDPSession(page) : null;
  return {
    ...opened,
    ids: { engine, program: client.pid, host: host.pid },
    async profile(name, work) {
      if (!cdp) return work();
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
      await cdp.send("Profiler.start");
      try {
        return await work();
      } finally {
        const { profile } = await cdp.send("Profiler.stop");
        await mkdir(profileDir, { recursive: true });
        await writeFile(path.join(profileDir, `${name}.cpuprofile`), JSON.stringify(profile));
        profiles.push({ name, profile });
      }
    }
  };
}

const profiles = [];
const idleRates = {};

// Runs `move` and measures it; `check` proves the copy is bit-exact. The browser's CPU for the
// transfer alone is its CPU less what the session costs it meanwhile without one (`idle`, CPU
// seconds per second: the video and sound).
async function measure(engine, label, move, check) {
  const before = cpuSnapshot(engine.ids);
  const started = performance.now();
  await engine.profile(`${engine.engine}-${label.replace(/\W+/g, "-")}`, move);
  const seconds = (performance.now() - started) / 1000;
  const after = cpuSnapshot(engine.ids);
  const exact = await check();
  const browser = after.browser - before.browser;
  return {
    engine: engine.engine,
    label,
    mbps: BYTES / 1e6 / seconds,
    program: after.program - before.program,
    browser,
    transferBrowser: browser - engine.idle * seconds,
    host: after.host - before.host,
    exact
  };
}

const IDLE_SECONDS = 8;

// The browser's CPU seconds per second with the session open and no transfer.
async function idleBrowserRate(engine) {
  const before = cpuSnapshot(engine.ids);
  const started = performance.now();
  await new Promise((resolve) => setTimeout(resolve, IDLE_SECONDS * 1000));
  return (cpuSnapshot(engine.ids).browser - before.browser) / ((performance.now() - started) / 1000);
}

async function transfersIn(engineName, host, files) {
  // Named as the window tests name theirs, so that the linter reads what it runs as page code.
  const win = await openEngine(engineName, host);
  const rows = [];
  try {
    const streamer = files.streamer;
    await win.run((id, name) => connectToComputer(id, name, 1), streamer.id, streamer.name);
    await win.waitFor(() => activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN && hasLocalBridge === true);
    const { root } = await host.call("GET", `/__demo/stream/remote-files?streamer_id=${streamer.id}`);
    const remote = (p) => path.join(root, p);
    win.idle = await idleBrowserRate(win);
    idleRates[engineName] = win.idle;
    await mkdir(remote("home/demo/Downloads"), { recursive: true });

    // The workstation's sources: a local folder, the Downloads folder, and a file to choose.
    const localFolder = path.join(win.home, "bench");
    await mkdir(localFolder, { recursive: true });
    await mkdir(win.downloads, { recursive: true });
    const sources = {
      "local folder": path.join(localFolder, "up-local.bin"),
      "Downloads": path.join(win.downloads, "up-downloads.bin"),
      "chosen file": path.join(files.dir, "up-chosen.bin")
    };
    await copyFile(files.up, sources["local folder"]);
    await copyFile(files.up, sources.Downloads);
    await copyFile(files.up, sources["chosen file"]);
    // The remote pane as if it showed that folder (the first call forgets another computer's).
    await win.run((dir) => { getRemoteTargetDir(); currentRemotePath = dir; }, "/home/demo/Downloads");

    for (const [target, file] of Object.entries(sources)) {
      const name = path.basename(file);
      // Started in the page and waited for, since a script in the window may run a minute at most.
      const move = async () => {
        if (target === "chosen file") {
          await win.chooseFile(file);
          await win.run(() => {
            window.__benchUpload = null;
            uploadSelectedFile().then(() => { window.__benchUpload = "done"; });
          });
        } else {
          await win.run((f, n) => {
            window.__benchUpload = null;
            uploadLocalFileToRemote(f, n, { destDir: "/home/demo/Downloads" }).then(() => { window.__benchUpload = "done"; });
          }, file, name);
        }
        await win.waitFor(() => window.__benchUpload === "done");
      };
      rows.push(await measure(win, `up: ${target}`, move, async () => (await sha256File(remote(`home/demo/Downloads/${name}`))) === files.upHash));
      console.error(`${engineName} up: ${target}: ${rows[rows.length - 1].mbps.toFixed(1)} MB/s`);
      await rm(remote(`home/demo/Downloads/${name}`), { force: true });
    }

    // The drawer open on a local folder: pulled chunks are written there.
    await win.run((folder) => { localCurrentPath = folder; toggleFileDrawer(); }, localFolder);
    await win.waitFor(() => document.getElementById("localFileList").children.length > 0);
    const pulled = path.join(localFolder, "bench-down.bin");
    const down = async (file) => {
      await win.run(() => downloadRemoteFile("/home/demo/Documents/bench-down.bin", false));
      if (file) await waitForSize(file, BYTES);
      await win.waitFor(() => incomingFileTransfers.size === 0);
    };
    rows.push(await measure(win, "down: local folder", () => down(pulled), async () => (await sha256File(pulled)) === files.downHash));
    await rm(pulled, { force: true });

    // The drawer closed: pulled chunks go to the Downloads folder.
    await win.run(() => toggleFileDrawer());
    const saved = path.join(win.downloads, "bench-down.bin");
    rows.push(await measure(win, "down: Downloads", () => down(saved), async () => (await sha256File(saved)) === files.downHash));
    await rm(saved, { force: true });

    // Without the bridge the page holds the chunks and hands one blob to the browser; the
    // benchmark takes that blob and hashes it in the page instead of saving it.
    await win.run(() => {
      hasLocalBridge = false;
      window.__benchBlobHash = null;
      window.__benchSaveBlob = downloadBlobViaBrowser;
      downloadBlobViaBrowser = function (blob) {
        blob.arrayBuffer().then((bytes) => crypto.subtle.digest("SHA-256", bytes)).then((digest) => {
          window.__benchBlobHash = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
        });
      };
    });
    rows.push(await measure(win, "down: browser download", async () => {
      await down(null);
      await win.waitFor(() => window.__benchBlobHash !== null);
    }, async () => (await win.run(() => window.__benchBlobHash)) === files.downHash));
    await win.run(() => {
      hasLocalBridge = true;
      downloadBlobViaBrowser = window.__benchSaveBlob;
    });
  } finally {
    // A web view that still writes its data folder while it goes may fail the folder's removal:
    // that costs the figures nothing.
    await win.close().catch((err) => console.error(`closing ${engineName}: ${err.message}`));
  }
  return rows;
}

function bridgeReference() {
  const run = spawnSync("bash", [path.join(repoRoot, "bench/bridge_bench.sh"), path.join(repoRoot, "build"), String(MIB)], { encoding: "utf8" });
  const figure = (name) => {
    const match = new RegExp(`bridge: chunked ${name}\\s+([\\d.]+) MB/s`).exec(run.stdout || "");
    return match ? Number(match[1]) : NaN;
  };
  return { read: figure("read"), write: figure("write"), output: run.stdout + run.stderr };
}

// The demo host alone, in MiB/s as that benchmark prints them, made MB/s here.
function hostReference() {
  const run = spawnSync(process.execPath, [path.join(repoRoot, "bench/session_host_files_bench.mjs"), String(MIB)], { encoding: "utf8" });
  const figure = (label) => {
    const match = new RegExp(`${label}\\s+([\\d.]+)`).exec(run.stdout || "");
    return match ? Number(match[1]) * 1.048576 : NaN;
  };
  return { down: figure("download \\(host -> channel\\)"), up: figure("upload \\(channel -> host, acked\\)"), output: run.stdout + run.stderr };
}

// Self time per function of a V8 CPU profile, largest first.
function profileSummary(profile, top = 12) {
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  let total = 0;
  profile.samples.forEach((id, i) => {
    const dt = profile.timeDeltas[i] || 0;
    const frame = nodes.get(id).callFrame;
    const key = `${frame.functionName || "(anonymous)"} ${frame.url ? `${frame.url.split("/").pop()}:${frame.lineNumber + 1}` : ""}`.trim();
    self.set(key, (self.get(key) || 0) + dt);
    total += dt;
  });
  const busy = total - (self.get("(idle)") || 0);
  return [...self].filter(([k]) => k !== "(idle)").sort((a, b) => b[1] - a[1]).slice(0, top)
    .map(([k, t]) => `    ${(t / 1000).toFixed(0).padStart(7)} ms ${((100 * t) / busy).toFixed(1).padStart(5)}%  ${k}`)
    .concat([`    busy ${(busy / 1000).toFixed(0)} ms of ${(total / 1000).toFixed(0)} ms`]);
}

async function main() {
  const load = readFileSync("/proc/loadavg", "utf8").split(" ")[0];
  const dir = await tempDir("orva-transfer-bench-");
  const host = await startHostProcess();
  const rows = [];
  try {
    // The session's video runs all along: the demo desktop moves (ORVA_BENCH_VIDEO=still: it
    // sends a picture only when something changes).
    await host.call("POST", "/__demo/stream/motion", { enabled: process.env.ORVA_BENCH_VIDEO !== "still" });
    const files = { dir, up: path.join(dir, "source-up.bin") };
    files.upHash = await writeRandomFile(files.up, BYTES);
    // A Linux computer: its remote paths are the same in either host profile.
    const streamer = (await host.call("GET", "/api/v1/streamers")).find((s) => s.status === "online" && /linux/i.test(s.platform));
    files.streamer = streamer;
    await host.call("POST", `/__demo/streamers/${streamer.id}/host-profile`, { profile: HOST_PROFILE });
    const { root } = await host.call("GET", `/__demo/stream/remote-files?streamer_id=${streamer.id}`);
    const downSource = path.join(root, "home/demo/Documents/bench-down.bin");
    files.downHash = await writeRandomFile(downSource, BYTES);
    for (const engine of ENGINES) {
      // An engine that cannot run here (a window that does not start) leaves the others' figures.
      try {
        rows.push(...(await transfersIn(engine, host, files)));
      } catch (err) {
        console.error(`${engine}: ${err.stack || err}`);
      }
    }
  } finally {
    await host.close();
    await rm(dir, { recursive: true, force: true });
  }

  const bridge = bridgeReference();
  const alone = hostReference();
  console.log(`file of ${MIB} MiB each way, 512 KiB chunks, session video running; load average ${load} at the start, ${readFileSync("/proc/loadavg", "utf8").split(" ")[0]} at the end`);
  console.log(`host profile ${HOST_PROFILE}; chromium ${DEVTOOLS_NETWORK ? "with" : "without"} DevTools' network events`);
  console.log(`browser CPU of the open session without a transfer: ${Object.entries(idleRates).map(([e, r]) => `${e} ${(r * 1000).toFixed(0)} ms/s`).join(", ")}`);
  console.log(`${"engine".padEnd(9)}${"transfer".padEnd(25)}${"MB/s".padStart(7)}${"program s".padStart(11)}${"browser s".padStart(11)}${"host s".padStart(8)}${"browser ms/MiB".padStart(16)}${"of ref".padStart(8)}  exact`);
  for (const r of rows) {
    // An upload is bounded by the bridge's read and the host's upload; a download by the bridge's write and the host's download.
    const up = r.label.startsWith("up");
    const ref = Math.min(up ? alone.up : alone.down, r.label.includes("chosen") || r.label.includes("browser") ? Infinity : (up ? bridge.read : bridge.write));
    const share = Number.isFinite(ref) ? (r.mbps / ref).toFixed(2) : "n/a";
    console.log(`${r.engine.padEnd(9)}${r.label.padEnd(25)}${r.mbps.toFixed(1).padStart(7)}${r.program.toFixed(2).padStart(11)}${r.browser.toFixed(2).padStart(11)}${r.host.toFixed(2).padStart(8)}${((r.transferBrowser * 1000) / MIB).toFixed(1).padStart(16)}${share.padStart(8)}  ${r.exact}`);
  }
  console.log(`${"reference: bridge chunked read".padEnd(34)}${bridge.read.toFixed(1).padStart(7)}`);
  console.log(`${"reference: bridge chunked write".padEnd(34)}${bridge.write.toFixed(1).padStart(7)}`);
  console.log(`${"reference: demo host alone, down".padEnd(34)}${alone.down.toFixed(1).padStart(7)}`);
  console.log(`${"reference: demo host alone, up".padEnd(34)}${alone.up.toFixed(1).padStart(7)}`);
  console.log("(browser: Chromium's processes, or WebKit's web and network processes; browser ms/MiB: less the open session's own CPU over the same time; program: the client, in the window also WebKit's UI process; host: the demo gateway with its video encoder; of ref: against the slower of the bridge and the host alone)");
  if (!Number.isFinite(bridge.read)) console.log(bridge.output);
  if (!Number.isFinite(alone.up)) console.log(alone.output);
  for (const { name, profile } of profiles) {
    console.log(`profile of the page in ${name} (self time, largest first):`);
    console.log(profileSummary(profile).join("\n"));
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
