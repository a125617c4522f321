'use strict';
// Reply conventions of the gateway: JSON bodies, errors as {"error": text} with a status outside
// 2xx, a bounded request body. Handlers return plain reply objects and never touch the socket.

const MAX_BODY_BYTES = 8 * 1024 * 1024; // a privacy-banner picture is the largest body

class HttpError extends Error {
  constructor(status, message, headers = {}) {
    super(message);
    this.status = status;
    this.headers = headers;
  }
}

/** Ends a handler with an error reply. */
function fail(status, message, headers) {
  throw new HttpError(status, message, headers);
}

function jsonReply(status, value, headers = {}) {
  return { status, json: value, headers };
}

/** A reply whose JSON body is already serialised (a Buffer ending in a newline, as writeReply writes). */
function serialisedJsonReply(status, body, headers = {}) {
  return { status, body, headers: { 'Content-Type': 'application/json; charset=utf-8', ...headers } };
}

function errorReply(status, message, headers = {}) {
  return jsonReply(status, { error: message }, headers);
}

function readBody(req, limit = MAX_BODY_BYTES) {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers['content-length']);
    if (declared > limit) {
      reject(new HttpError(413, 'Request body too large', { Connection: 'close' }));
      return;
    }
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) {
        req.removeAllListeners('data');
        req.resume();
        reject(new HttpError(413, 'Request body too large', { Connection: 'close' }));
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

/** Parses a request body that must be one JSON object; an empty body reads as {}. */
function parseJsonObject(buf) {
  const text = buf.toString('utf8').trim();
  if (text === '') return {};
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    fail(400, 'Invalid JSON body');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) fail(400, 'Request body must be a JSON object');
  return value;
}

function writeReply(res, reply) {
  const headers = {
    'Cache-Control': 'no-store',
    'X-Content-Type-Options': 'nosniff',
    ...reply.headers,
  };
  let body = reply.body;
  if (reply.json !== undefined) {
    body = Buffer.from(JSON.stringify(reply.json) + '\n');
    headers['Content-Type'] = 'application/json; charset=utf-8';
  } else if (typeof body === 'string') {
    body = Buffer.from(body);
    headers['Content-Type'] ??= 'text/plain; charset=utf-8';
  }
  body ??= Buffer.alloc(0);
  headers['Content-Length'] = body.length;
  res.writeHead(reply.status, headers);
  res.end(body);
}

module.exports = { HttpError, fail, jsonReply, serialisedJsonReply, errorReply, readBody, parseJsonObject, writeReply, MAX_BODY_BYTES };
