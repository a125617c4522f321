#!/usr/bin/env node
// The demo host's file transfers over a real stream channel: a download of a big file (pushed
// in 512 KiB chunks as the socket takes them) and an upload of the same size (one chunk in
// flight, each acknowledged), with the gateway as a child process so that its peak memory
// shows that no file is held whole. Printed beside a reference: the same file read and
// base64-encoded in 512 KiB pieces in this process, with nothing sent. Beside each figure, the
// CPU milliseconds per MiB of the gateway (the host) and of this process (its client), which a
// busy machine disturbs much less than the rates.
//   node bench/session_host_files_bench.mjs [MiB, default 256]
import { createHash, randomBytes } from "node:crypto";
import fs from "node:fs/promises";
import path from "node:path";
import WebSocket from "ws";
import base64Json from "../tools/demo-gateway/stream/base64-json.js";
import { startGatewayProcess } from "../tests/support/js/stack.mjs";

const MIB = 1024 * 1024;
const CHUNK = 524288;
const size = Number(process.argv[2] || 256) * MIB;

const { child: gateway, url } = await startGatewayProcess();
const TICKS_PER_SECOND = 100;
const gatewayCpuMs = async () => {
  const fields = (await fs.readFile(`/proc/${gateway.pid}/stat`, "utf8")).split(") ")[1].split(" ");
  return ((Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND) * 1000;
};
const clientCpuMs = () => {
  const used = process.cpuUsage();
  return (used.user + used.system) / 1000;
};
// Starts a measurement; its end answers {ms, hostCpu, clientCpu}.
async function startMeasure() {
  const t = performance.now();
  const host = await gatewayCpuMs();
  const own = clientCpuMs();
  return async () => ({ ms: performance.now() - t, hostCpu: (await gatewayCpuMs()) - host, clientCpu: clientCpuMs() - own });
}
const peakRss = async () => Number(/VmHWM:\s+(\d+)/.exec(await fs.readFile(`/proc/${gateway.pid}/status`, "utf8"))[1]) / 1024;

async function call(method, p, body) {
  const res = await fetch(url + p, { method, headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) }, body: body && JSON.stringify(body) });
  return res.json();
}
let token = null;
token = (await call("POST", "/api/v1/auth/login", { email: "admin", password: "orva-demo" })).token;
const streamerId = "d04b9f3e-61a2-47c8-8e15-b7a3c2d90e48";
const { root } = await call("GET", `/__demo/stream/remote-files?streamer_id=${streamerId}`);

// A file of random bytes (not sparse: the read is real).
const file = path.join(root, "home/demo/Downloads/bench.bin");
const handle = await fs.open(file, "w");
const block = randomBytes(4 * MIB);
for (let off = 0; off < size; off += block.length) await handle.write(block, 0, Math.min(block.length, size - off));
await handle.close();

const session = await call("POST", "/api/v1/sessions/connect", { streamer_id: streamerId });
const ws = new WebSocket(`${url.replace("http", "ws")}/api/v1/ws/stream?ticket=${encodeURIComponent(session.ticket)}`);
await new Promise((resolve, reject) => { ws.once("open", resolve); ws.once("error", reject); });
const handlers = new Set();
const { jsonWithBase64, parseMessage, base64Bytes } = base64Json;
ws.on("message", (data, isBinary) => {
  if (isBinary && data[0] !== 0x7b) return;
  // A chunk's content is decoded straight from the frame, as the host reads the page's chunks.
  const m = parseMessage(data);
  for (const h of handlers) h(m);
});
const rssBefore = await peakRss();

// Download.
let end = await startMeasure();
const downHash = createHash("sha256");
await new Promise((resolve) => {
  const h = (m) => {
    if (m.type !== "file_read_chunk") return;
    downHash.update(base64Bytes(m));
    if (m.eof) { handlers.delete(h); resolve(); }
  };
  handlers.add(h);
  ws.send(JSON.stringify({ type: "file_read", path: "~/Downloads/bench.bin", set_clipboard: false }));
});
const down = await end();

// Upload of the same bytes, read from the file here in 512 KiB pieces.
end = await startMeasure();
const source = await fs.open(file, "r");
const piece = Buffer.alloc(CHUNK);
for (let offset = 0; offset < size; offset += CHUNK) {
  const { bytesRead } = await source.read(piece, 0, CHUNK, offset);
  const eof = offset + bytesRead >= size;
  await new Promise((resolve) => {
    const h = (m) => { if (m.type === "file_write_chunk_ack" && m.offset === offset + bytesRead) { handlers.delete(h); resolve(); } };
    handlers.add(h);
    // The frame is built around the base64 text, as the host builds its chunks: JSON.stringify
    // would scan half a megabyte for characters to escape that base64 never has.
    const head = { type: "file_write_chunk", transfer_id: "up_bench", path: "~/Downloads/bench-up.bin", filename: "bench-up.bin", offset, total_size: size, append: offset > 0, eof };
    ws.send(jsonWithBase64(head, "content_b64", piece.subarray(0, bytesRead)), { binary: false });
  });
}
await source.close();
const up = await end();
const rssAfter = await peakRss();

// Reference: read and encode only.
end = await startMeasure();
const refFile = await fs.open(file, "r");
for (let offset = 0; offset < size; offset += CHUNK) {
  const { bytesRead } = await refFile.read(piece, 0, CHUNK, offset);
  piece.toString("base64", 0, bytesRead);
}
await refFile.close();
const ref = await end();

const same = createHash("sha256").update(await fs.readFile(path.join(root, "home/demo/Downloads/bench-up.bin"))).digest("hex") === downHash.digest("hex");
const rate = (ms) => ((size / MIB) / (ms / 1000)).toFixed(1).padStart(7);
const perMib = (cpuMs) => (cpuMs / (size / MIB)).toFixed(2).padStart(9);
const row = (label, m) => console.log(`${label.padEnd(33)}${rate(m.ms)} ${m.ms.toFixed(0).padStart(6)} ${perMib(m.hostCpu)} ${perMib(m.clientCpu)}`);
console.log(`file of ${size / MIB} MiB; load average ${(await fs.readFile("/proc/loadavg", "utf8")).split(" ")[0]}`);
console.log(`${"".padEnd(33)}  MiB/s     ms  host ms/MiB  client ms/MiB`);
row("download (host -> channel)", down);
row("upload (channel -> host, acked)", up);
row("reference: read + base64 only", ref);
console.log(`gateway peak RSS: ${rssBefore.toFixed(0)} MiB before, ${rssAfter.toFixed(0)} MiB after; round trip intact: ${same}`);

ws.close();
gateway.kill("SIGTERM");
await new Promise((resolve) => gateway.once("exit", resolve));
