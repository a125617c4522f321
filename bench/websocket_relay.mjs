// The WebSocket side of bench/proxy_bench.sh, in two roles:
//   node bench/websocket_relay.mjs echo
//     a WebSocket echo server on a loopback port of its own (any path; "/api/v1/health"
//     answers 200 over plain HTTP, so the program adopts it as its gateway); prints the port.
//   node bench/websocket_relay.mjs load URL CONNECTIONS SECONDS BYTES
//     CONNECTIONS WebSockets to URL, each sending one binary message of BYTES and waiting for
//     its echo before the next, for SECONDS; prints "messages/s p50_ms p99_ms" of the round
//     trips, like wrk_figures.sh does for HTTP.
import { createServer } from 'node:http';
import { performance } from 'node:perf_hooks';
import { WebSocket, WebSocketServer } from 'ws';

const [role, ...args] = process.argv.slice(2);

function echo() {
  const server = createServer((request, response) => {
    response.writeHead(request.url === '/api/v1/health' ? 200 : 404, { 'Content-Length': '0' });
    response.end();
  });
  const sockets = new WebSocketServer({ server, perMessageDeflate: false, maxPayload: 16 << 20 });
  sockets.on('connection', (socket) => {
    socket.on('message', (data, isBinary) => socket.send(data, { binary: isBinary }));
  });
  server.listen(0, '127.0.0.1', () => console.log(server.address().port));
}

function percentile(sorted, p) {
  if (sorted.length === 0) return 0;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

async function load(url, connections, seconds, bytes) {
  const payload = Buffer.alloc(bytes, 0x5a);
  const times = [];
  let stopAt = Infinity;
  let measuring = false;
  const runOne = () => new Promise((resolve, reject) => {
    const socket = new WebSocket(url, { perMessageDeflate: false, maxPayload: 16 << 20 });
    let sentAt = 0;
    const next = () => {
      if (performance.now() >= stopAt) {
        socket.close();
        resolve();
        return;
      }
      sentAt = performance.now();
      socket.send(payload, { binary: true });
    };
    socket.on('open', next);
    socket.on('message', (data) => {
      if (data.length !== bytes) {
        reject(new Error(`echo of ${data.length} bytes for ${bytes}`));
        return;
      }
      if (measuring) times.push(performance.now() - sentAt);
      next();
    });
    socket.on('error', reject);
  });
  // A second of warm-up, then the measured time.
  const runs = Array.from({ length: connections }, runOne);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  measuring = true;
  const start = performance.now();
  stopAt = start + seconds * 1000;
  await Promise.all(runs);
  const elapsed = (performance.now() - start) / 1000;
  times.sort((a, b) => a - b);
  console.log(`${(times.length / elapsed).toFixed(0)} ${percentile(times, 50).toFixed(3)} ${percentile(times, 99).toFixed(3)}`);
}

if (role === 'echo') {
  echo();
} else if (role === 'load') {
  const [url, connections, seconds, bytes] = args;
  await load(url, Number(connections), Number(seconds), Number(bytes));
} else {
  console.error('usage: websocket_relay.mjs echo | load URL CONNECTIONS SECONDS BYTES');
  process.exit(2);
}
