'use strict';
// The demo gateway's HTTP server: one loopback listener for the REST interface, the public files,
// the console channel and the control interface. A request passes, in this order: the control
// interface (loopback pages only), injected failures, the route table, the bearer-token check for
// everything under "/api/v1/" that is not public, then its handler.

const http = require('node:http');
const { HttpError, errorReply, jsonReply, readBody, parseJsonObject, writeReply } = require('./http');
const { createRouter } = require('./router');
const { GatewayState } = require('./state/state');
const { isAllowedOrigin, isLoopbackAddress } = require('./loopback');
const { ConsoleChannel } = require('./channels/console');
const { createControl, controlRoutes } = require('./control/control');
const { createStreamControl, streamControlRoutes } = require('./control/stream-control');
const { StreamHost } = require('./stream/host');
const auth = require('./api/auth');

const DEFAULT_PASSWORD = 'orva-demo';
const DEFAULT_HOST = '127.0.0.1';

const API_ROUTES = [
  ...require('./api/system').routes,
  ...auth.routes,
  ...require('./api/streamers').routes,
  ...require('./api/agent-rpc').routes,
  ...require('./api/users').routes,
  ...require('./api/policies').routes,
  ...require('./api/sessions').routes,
  ...require('./files/downloads').routes,
];

const BODY_METHODS = new Set(['POST', 'PUT', 'PATCH', 'DELETE']);

function parseUrl(rawUrl) {
  return new URL(rawUrl.startsWith('/') ? `http://gateway${rawUrl}` : rawUrl);
}

function clientAddress(req) {
  return String(req.socket.remoteAddress || '').replace(/^::ffff:/, '');
}

function injectedReply(rule) {
  return typeof rule.body === 'string' ? { status: rule.status, body: rule.body } : jsonReply(rule.status, rule.body);
}

function rejectUpgrade(socket, status, message) {
  const body = JSON.stringify({ error: message });
  socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status] || 'Error'}\r\nConnection: close\r\n`
    + `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
}

/**
 * Starts a demo gateway on a loopback address.
 * @param {object} [options]
 * @param {number} [options.port=0] 0 picks a free port
 * @param {string} [options.host='127.0.0.1'] must be a loopback address
 * @param {string} [options.password] the demo account's password; else $ORVA_DEMO_PASSWORD, else "orva-demo"
 * @returns {Promise<{url: string, port: number, state: GatewayState, control: object, close: () => Promise<void>}>}
 */
async function startDemoGateway({ port = 0, host = DEFAULT_HOST, password } = {}) {
  if (!isLoopbackAddress(host)) throw new Error(`the demo gateway listens on loopback addresses only, not ${host}`);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`invalid port: ${port}`);
  const secret = password ?? process.env.ORVA_DEMO_PASSWORD ?? DEFAULT_PASSWORD;
  if (typeof secret !== 'string' || secret === '') throw new Error('the demo password must not be empty');

  const state = new GatewayState({ adminPasswordHash: await auth.hashPassword(secret) });
  const streams = new StreamHost(state);
  await streams.start();
  const control = createControl(state);
  const resetState = control.reset;
  Object.assign(control, createStreamControl(streams), {
    reset() {
      streams.reset();
      return resetState();
    },
  });
  const apiRouter = createRouter(API_ROUTES);
  const controlRouter = createRouter([...controlRoutes(control), ...streamControlRoutes(control)]);
  const consoleChannel = new ConsoleChannel(state);
  const upgrades = { '/api/v1/ws/console': consoleChannel, '/api/v1/ws/stream': streams.relay };
  const gateway = { url: '', port: 0, streams };

  async function route(req, url) {
    const { pathname } = url;
    const method = req.method;
    let router = apiRouter;
    if (pathname.startsWith('/__demo/')) {
      if (!isAllowedOrigin(req.headers.origin)) return errorReply(403, 'The control interface accepts loopback pages only');
      router = controlRouter;
    } else {
      const delay = state.takeDelayRule(method, pathname, url.search);
      if (delay) await new Promise((resolve) => setTimeout(resolve, delay.ms));
      const rule = state.takeFailRule(method, pathname, url.search);
      if (rule) return injectedReply(rule);
    }

    const match = router.match(method, pathname);
    const isPublic = match?.route ? match.route.public === true : match?.public === true;
    let user = null;
    let loginKey = null;
    if (!isPublic && pathname.startsWith('/api/v1/')) {
      user = auth.authenticate(req, state);
      loginKey = auth.loginKeyOf(req);
    }
    if (!match) return errorReply(404, 'Not found');
    if (match.allowed) return errorReply(405, 'Method not allowed', { Allow: [...match.allowed, ...(match.allowed.includes('GET') ? ['HEAD'] : [])].join(', ') });

    const body = BODY_METHODS.has(method) ? await readBody(req) : Buffer.alloc(0);
    let parsed;
    const ctx = {
      state, user, loginKey, gateway,
      params: match.params,
      query: url.searchParams,
      ip: clientAddress(req),
      json: () => (parsed ??= parseJsonObject(body)),
    };
    return match.route.handler(ctx);
  }

  const server = http.createServer(async (req, res) => {
    let reply;
    try {
      reply = await route(req, parseUrl(req.url));
    } catch (err) {
      if (err instanceof HttpError) {
        reply = errorReply(err.status, err.message, err.headers);
      } else {
        process.stderr.write(`demo gateway: ${req.method} ${req.url} failed: ${err && err.stack ? err.stack : err}\n`);
        reply = errorReply(500, 'Internal gateway error');
      }
    }
    if (!res.headersSent && !res.destroyed) writeReply(res, reply);
  });

  server.on('upgrade', (req, socket, head) => {
    socket.on('error', () => socket.destroy());
    let url;
    try {
      url = parseUrl(req.url);
    } catch {
      rejectUpgrade(socket, 400, 'Bad request');
      return;
    }
    const rule = state.takeFailRule('GET', url.pathname, url.search);
    if (rule) {
      rejectUpgrade(socket, rule.status, typeof rule.body === 'object' && rule.body?.error ? rule.body.error : 'Injected failure');
      return;
    }
    const channel = Object.hasOwn(upgrades, url.pathname) ? upgrades[url.pathname] : null;
    if (!channel) return rejectUpgrade(socket, 404, 'Not found');
    if (!isAllowedOrigin(req.headers.origin)) return rejectUpgrade(socket, 403, 'Origin not allowed');
    channel.handleUpgrade(req, socket, head);
  });

  await new Promise((resolve, reject) => {
    // Only a failure to listen ends the start; once listening, the listener goes.
    const failStart = (err) => streams.close().then(() => reject(err));
    server.once('error', failStart);
    server.listen(port, host, () => {
      server.off('error', failStart);
      resolve();
    });
  });
  const bound = server.address();
  gateway.port = bound.port;
  gateway.url = `http://${bound.family === 'IPv6' ? `[${bound.address}]` : bound.address}:${bound.port}`;
  state.serverPort = bound.port;

  let closing = null;
  return {
    url: gateway.url,
    port: gateway.port,
    state,
    control,
    consoleClientCount: () => consoleChannel.clientCount,
    close() {
      closing ??= (async () => {
        await consoleChannel.close();
        await streams.close();
        await new Promise((resolve) => {
          server.close(() => resolve());
          server.closeAllConnections();
        });
      })();
      return closing;
    },
  };
}

module.exports = { startDemoGateway, DEFAULT_PASSWORD };
