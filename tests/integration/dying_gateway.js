'use strict';
// A stand-in gateway for the fault tests, run as a process of its own so that a test can kill
// it in the middle of an answer. It starts each answer, says so on standard error, and waits.
//   GET /api/v1/stream       an event stream that never ends
//   GET /api/v1/dl/big.bin   8 MiB announced, 1 MiB sent
//   upgrades          101, then every byte echoed
const crypto = require('crypto');
const http = require('http');

const say = (line) => process.stderr.write(`${line}\n`);

const server = http.createServer((req, res) => {
  if (req.url === '/api/v1/health') {
    res.end('ok\n');
  } else if (req.url === '/api/v1/stream') {
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    res.write('data: first\n\n', () => say('stream started'));
  } else if (req.url === '/api/v1/dl/big.bin') {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(8 << 20) });
    res.write(Buffer.alloc(1 << 20, 0x61), () => say('download started'));
  } else {
    res.writeHead(404);
    res.end();
  }
});

server.on('upgrade', (req, socket) => {
  const accept = crypto.createHash('sha1')
    .update(`${req.headers['sec-websocket-key']}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`)
    .digest('base64');
  socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
    `Sec-WebSocket-Accept: ${accept}\r\n\r\n`, () => say('tunnel open'));
  socket.on('data', (bytes) => socket.write(bytes));
});

server.listen(0, '127.0.0.1', () => say(`listening on ${server.address().port}`));
