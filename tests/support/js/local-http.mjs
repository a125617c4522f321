// One HTTP/1.1 request to the client's loopback server, with every header field as given
// (Host included, which fetch would not let a test choose).
import { request as httpRequest } from 'node:http';

/**
 * Sends `method target` to 127.0.0.1:`port`; Host is the server itself unless `headers` name
 * one. Resolves to { status, headers, body } with the body as text, or as JSON when `json`.
 */
export function send(port, { method = 'GET', target = '/', headers = {}, body } = {}) {
  const fields = { ...headers };
  if (!Object.keys(fields).some((name) => name.toLowerCase() === 'host')) fields.Host = `127.0.0.1:${port}`;
  if (body !== undefined) fields['Content-Length'] = Buffer.byteLength(body);
  return new Promise((resolve, reject) => {
    const outgoing = httpRequest({ host: '127.0.0.1', port, method, path: target, headers: fields, setHost: false, agent: false });
    outgoing.on('error', reject);
    outgoing.on('response', (response) => {
      const pieces = [];
      response.on('data', (piece) => pieces.push(piece));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(pieces).toString('utf8') }));
      response.on('error', reject);
    });
    outgoing.end(body);
  });
}

/** A local endpoint called as the page calls it; the reply body parsed as JSON. */
export async function callBridge(port, endpoint, { query, json } = {}) {
  const target = `/api/local/${endpoint}${query ? `?${new URLSearchParams(query)}` : ''}`;
  const reply = json === undefined
    ? await send(port, { target })
    : await send(port, { method: 'POST', target, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(json) });
  let parsed;
  try {
    parsed = JSON.parse(reply.body);
  } catch {
    parsed = reply.body;
  }
  return { status: reply.status, body: parsed };
}
