// A stand-in gateway on a loopback port of its own, for what the demo gateway does not offer: a
// WebSocket on any path that echoes every message without a ticket, and a reply to any other
// request without a login. Healthy on /api/v1/health, every other request answered 201 with a
// body and a header of its own; each request (method, target, header fields, body) and each
// upgrade recorded, unless `record` is false (a load run that would only fill memory with them).
import { createServer } from 'node:http';
import { WebSocketServer } from 'ws';

export const STAND_IN_REPLY = 'answered by the stand-in gateway';

export async function startGatewayStandIn({ record = true } = {}) {
  const received = [];
  const upgrades = [];
  const server = createServer((request, response) => {
    const pieces = [];
    request.on('data', (piece) => pieces.push(piece));
    request.on('end', () => {
      if (record) received.push({ method: request.method, target: request.url, headers: request.headers, body: Buffer.concat(pieces).toString('utf8') });
      if (request.url === '/api/v1/health') {
        response.writeHead(200, { 'Content-Type': 'application/json' }).end('{"status":"ok"}');
        return;
      }
      response.writeHead(201, { 'Content-Type': 'text/plain', 'X-Stand-In': 'gateway' }).end(STAND_IN_REPLY);
    });
  });
  const sockets = new WebSocketServer({ noServer: true });
  server.on('upgrade', (request, socket, head) => {
    if (record) upgrades.push({ target: request.url, headers: request.headers });
    sockets.handleUpgrade(request, socket, head, (ws) => {
      ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    received,
    upgrades,
    close: async () => {
      for (const ws of sockets.clients) ws.terminate();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
