// Helpers of the remote-session tests: connect through the REST call, open the relay or direct
// channel with the `ws` client, wait for messages by condition, and decode received pictures
// with the real ffmpeg.

import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';
import { parseFrameHeader } from '../../../tools/demo-gateway/stream/frame-header.js';

export async function connect(api, streamerId) {
  const res = await api.post('/api/v1/sessions/connect', { streamer_id: streamerId });
  if (res.status !== 200) throw new Error(`connect failed: ${res.status} ${JSON.stringify(res.body)}`);
  return res.body;
}

export const relayUrl = (gateway, ticket) => `${gateway.url.replace(/^http/, 'ws')}/api/v1/ws/stream?ticket=${encodeURIComponent(ticket)}`;
export const directUrl = (reply) => `ws://${reply.direct_host}:${reply.direct_port}/p2p/stream?session_id=${encodeURIComponent(reply.session_id)}`;

/**
 * Opens a stream channel. Resolves with a client whose `json` and `frames` lists fill as
 * messages arrive (frames parsed: header fields, or {jpeg} for image frames; `jsonFraming`
 * says for each JSON message whether it came in a "text" or a "binary" frame), and whose
 * `until(predicate)` resolves once the predicate holds. Rejects with `statusCode` when the
 * upgrade is refused. The socket is closed when the test ends.
 */
export function openStream(t, url, options = {}) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, options);
    const client = { ws, json: [], jsonFraming: [], frames: [], waiters: [], closed: null };
    const check = () => {
      client.waiters = client.waiters.filter((w) => {
        if (!w.predicate(client)) return true;
        w.resolve(client);
        return false;
      });
    };
    client.until = (predicate) => new Promise((res) => {
      client.waiters.push({ predicate, resolve: res });
      check();
    });
    client.send = (message) => ws.send(JSON.stringify(message));
    ws.on('message', (data, isBinary) => {
      if (!isBinary || data[0] === 0x7b) {
        client.json.push(JSON.parse(data.toString('utf8')));
        client.jsonFraming.push(isBinary ? 'binary' : 'text');
      } else client.frames.push(parseFrameHeader(data) || { jpeg: true, payload: data, received: data.length });
      check();
    });
    ws.once('close', (code) => {
      client.closed = { code };
      check();
    });
    ws.once('open', () => {
      t.after(() => ws.terminate());
      resolve(client);
    });
    ws.once('unexpected-response', (_req, res) => reject(Object.assign(new Error(`upgrade refused: ${res.statusCode}`), { statusCode: res.statusCode })));
    ws.once('error', reject);
  });
}

// ffmpeg's decoders run one thread each. With frame threads (one per core by default), a stream
// that makes no promise about reordering is shown with a reorder depth found only as it goes, so
// on a machine with many cores pictures were dropped from the decoded sequence; what a test reads
// must not depend on the machine.
const ONE_DECODER_THREAD = ['-threads', '1'];

// Runs `command args` with `bytes` on its standard input; resolves once it has ended with
// {code, stdout (bytes), stderr (text)}, rejects when it cannot start.
function runWithInput(command, args, bytes) {
  return new Promise((resolve, reject) => {
    const p = spawn(command, args);
    const out = [];
    let err = '';
    p.stdout.on('data', (d) => out.push(d));
    p.stderr.on('data', (d) => { err += d; });
    p.stdin.on('error', () => {});
    p.stdin.end(bytes);
    p.once('error', reject);
    p.once('close', (code) => resolve({ code, stdout: Buffer.concat(out), stderr: err }));
  });
}

/** Decodes an elementary stream or JPEG with ffmpeg; resolves with {frames, width, height}. */
export async function probe(format, bytes) {
  const { code, stdout, stderr } = await runWithInput('ffprobe', ['-v', 'error', ...ONE_DECODER_THREAD, '-f', format, '-i', 'pipe:0', '-count_frames',
    '-show_entries', 'stream=width,height,nb_read_frames,codec_name', '-of', 'json'], bytes);
  if (code !== 0) throw new Error(`ffprobe failed: ${stderr}`);
  const s = JSON.parse(stdout.toString()).streams[0] || {};
  return { frames: Number(s.nb_read_frames), width: s.width, height: s.height, codec: s.codec_name, errors: stderr };
}

/** The decoder's view of the parameter sets, as ffmpeg's trace_headers filter prints them. */
export async function traceHeaders(bytes) {
  return (await runWithInput('ffmpeg', ['-v', 'trace', '-f', 'h264', '-i', 'pipe:0', '-c', 'copy', '-bsf:v', 'trace_headers', '-f', 'null', '-'], bytes)).stderr;
}

/** What ffprobe says of an H.264 elementary stream: {profile, hasBFrames, frames}. */
export async function probeH264(bytes) {
  const { code, stdout } = await runWithInput('ffprobe', ['-v', 'error', ...ONE_DECODER_THREAD, '-f', 'h264', '-i', 'pipe:0', '-count_frames',
    '-show_entries', 'stream=profile,has_b_frames,nb_read_frames', '-of', 'json'], bytes);
  if (code !== 0) throw new Error('ffprobe failed');
  const s = JSON.parse(stdout.toString()).streams[0] || {};
  return { profile: s.profile, hasBFrames: s.has_b_frames, frames: Number(s.nb_read_frames) };
}

/**
 * Decodes an H.264 stream with ffmpeg and reads the frame counter painted in each picture's
 * top left corner (32 blocks of 16x16, bit 31 first, white = 1): the counters in the order the
 * decoder shows the pictures.
 */
export async function decodeCounters(bytes, width, height) {
  const { code, stdout: all } = await runWithInput('ffmpeg', ['-v', 'error', ...ONE_DECODER_THREAD, '-f', 'h264', '-i', 'pipe:0', '-f', 'rawvideo', '-pix_fmt', 'gray', 'pipe:1'], bytes);
  if (code !== 0) throw new Error('decode failed');
  const counters = [];
  for (let at = 0; at + width * height <= all.length; at += width * height) {
    let n = 0;
    for (let bit = 0; bit < 32; bit++) n = n * 2 + (all[at + 8 * width + bit * 16 + 8] > 128 ? 1 : 0);
    counters.push(n);
  }
  return counters;
}

/** Decodes one JPEG to RGB pixels with ffmpeg. */
export async function decodeJpegToRgb(bytes) {
  const { code, stdout } = await runWithInput('ffmpeg', ['-v', 'error', ...ONE_DECODER_THREAD, '-f', 'jpeg_pipe', '-i', 'pipe:0', '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1'], bytes);
  if (code !== 0) throw new Error('jpeg decode failed');
  return stdout;
}

/**
 * For `waitUntil` on state that no message announces (the host's counters, process exits):
 * looked at every few milliseconds, and as long as encoders on a loaded machine may take.
 */
export const HOST_STATE_WAIT = { timeoutMs: 120000, intervalMs: 10 };

export function pidAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/**
 * Sends `message` and resolves with the first JSON message received after it that `matches`
 * (a type name or a predicate).
 */
export async function ask(channel, message, matches) {
  const from = channel.json.length;
  const test = typeof matches === 'string' ? (m) => m.type === matches : matches;
  if (message) channel.send(message);
  const found = () => channel.json.slice(from).find(test);
  await channel.until(() => found() !== undefined);
  return found();
}

/** A session on the relay channel to `streamerId`: {reply, channel}. */
export async function openSession(t, gateway, api, streamerId) {
  const reply = await connect(api, streamerId);
  const channel = await openStream(t, relayUrl(gateway, reply.ticket));
  return { reply, channel };
}

/**
 * A folder outside every remote file area, holding "secret.txt", removed when `t` ends: what
 * links from inside an area point to, to show that no path reaches it.
 */
export async function outsideFolder(t) {
  const outside = await fs.mkdtemp(path.join(os.tmpdir(), 'orva-outside-'));
  t.after(() => fs.rm(outside, { recursive: true, force: true }));
  await fs.writeFile(path.join(outside, 'secret.txt'), 'not for the remote side');
  return outside;
}

/** The three requests that name a path in the remote file area: [[kind, message], ...]. */
export const pathRequests = (filePath, transferId) => [
  ['list', { type: 'file_list', path: filePath }],
  ['read', { type: 'file_read', path: filePath, set_clipboard: false }],
  ['write', { type: 'file_write_chunk', transfer_id: transferId, path: filePath, filename: 'x', offset: 0, total_size: 4, append: false, eof: true, content_b64: 'QUJDRA==' }],
];
