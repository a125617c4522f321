// Calls to the gateway's REST interface, through the local UI server's proxy. No DOM access.
//
// A reply's status is read before its body, and the body is parsed only when there is one: a 201
// or 204 without a body is a success like any other, and a failing status whose body is not JSON
// (a proxy's error page) is still told by its status, not by the JSON parser's complaint.

function gatewayHeaders(extra) {
  var headers = { Authorization: "Bearer " + authToken };
  for (var key in extra) headers[key] = extra[key];
  return headers;
}

// One call with the login's bearer token. `options.method` defaults to GET; `options.body`, when
// given, is sent as JSON. Resolves with the reply read by readGatewayReply; fails only when the
// call itself fails (no answer).
async function callGateway(path, options) {
  var opts = options || {};
  var init = { method: opts.method || "GET" };
  if (opts.body === undefined) {
    init.headers = gatewayHeaders({});
  } else {
    init.headers = gatewayHeaders({ "Content-Type": "application/json" });
    init.body = JSON.stringify(opts.body);
  }
  return readGatewayReply(await fetch(path, init));
}

var BODILESS_STATUSES = { 204: true, 205: true, 304: true };

// {ok, status, statusText, hasBody, data, bodyError}: `data` is the parsed JSON when the reply has
// a body that parses (null otherwise); `bodyError` the parser's message when the body does not.
async function readGatewayReply(res) {
  var reply = { ok: res.ok, status: res.status, statusText: res.statusText, hasBody: false, data: null, bodyError: "" };
  var text = BODILESS_STATUSES[res.status] ? "" : await res.text();
  if (text.trim() === "") return reply;
  reply.hasBody = true;
  try {
    reply.data = JSON.parse(text);
  } catch (e) {
    reply.bodyError = e.message;
  }
  return reply;
}

// The reply's JSON object; an empty object when it has none (no body, not JSON, not an object).
function gatewayReplyObject(reply) {
  var data = reply.data;
  return data !== null && typeof data === "object" && !Array.isArray(data) ? data : {};
}

// The gateway's "error" text of a reply, or `fallback` when it gives none (or gives something
// that is not a text, which would show as "[object Object]").
function gatewayErrorText(reply, fallback) {
  var error = gatewayReplyObject(reply).error;
  return (typeof error === "string" || typeof error === "number") && textOf(error) ? textOf(error) : fallback;
}

// A list reply: a JSON null or no body is an empty list; a body that is not a JSON list fails.
function gatewayReplyList(reply, what) {
  if (reply.bodyError) throw new Error(reply.bodyError);
  if (reply.data === null) return [];
  if (!Array.isArray(reply.data)) throw new Error("the reply is not a list of " + what);
  return reply.data;
}
