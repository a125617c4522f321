// Reading a gateway reply, in Node with the platform's own Response: the status first, a body only
// when there is one, and what a list reply may be.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const { readGatewayReply, gatewayErrorText, gatewayReplyList } = loadScripts(["computer-list-rules.js", "gateway-call.js"]);

const reply = (body, status, statusText = "") => readGatewayReply(new Response(body, { status, statusText }));

test("a reply is told by its status; its body is read only when there is one", async (t) => {
  const cases = [
    // name, body, status, {ok, hasBody, data, parse error?}, error text with the fallback "fallback"
    ["201 without a body", null, 201, { ok: true, hasBody: false, data: null, bodyError: false }, "fallback"],
    ["204", null, 204, { ok: true, hasBody: false, data: null, bodyError: false }, "fallback"],
    ["200 with blanks only", " \n", 200, { ok: true, hasBody: false, data: null, bodyError: false }, "fallback"],
    ["200 with an object", '{"success":true}', 200, { ok: true, hasBody: true, data: { success: true }, bodyError: false }, "fallback"],
    ["200 with JSON null", "null", 200, { ok: true, hasBody: true, data: null, bodyError: false }, "fallback"],
    ["200 that is not JSON", "created", 200, { ok: true, hasBody: true, data: null, bodyError: true }, "fallback"],
    ["400 with the gateway's error", '{"error":"Password too short"}', 400, { ok: false, hasBody: true, data: { error: "Password too short" }, bodyError: false }, "Password too short"],
    ["502 from a proxy, not JSON", "<html>Bad Gateway</html>", 502, { ok: false, hasBody: true, data: null, bodyError: true }, "fallback"],
    ["502 without a body", null, 502, { ok: false, hasBody: false, data: null, bodyError: false }, "fallback"],
    ["an error that is not text", '{"error":{"code":7}}', 500, { ok: false, hasBody: true, data: { error: { code: 7 } }, bodyError: false }, "fallback"]
  ];
  for (const [name, body, status, expected, errorText] of cases) {
    await t.test(name, async () => {
      const read = await reply(body, status);
      assert.equal(read.status, status);
      assert.deepEqual({ ok: read.ok, hasBody: read.hasBody, data: JSON.parse(JSON.stringify(read.data)), bodyError: read.bodyError !== "" }, expected);
      assert.equal(gatewayErrorText(read, "fallback"), errorText);
    });
  }
});

test("a list reply: no body or JSON null is empty; anything else that is not a list fails", async (t) => {
  const cases = [
    ["a list", "[1,2]", [1, 2]],
    ["no body", null, []],
    ["JSON null", "null", []],
    ["an object", '{"error":"x"}', /not a list of things/],
    ["not JSON", "<html>", /JSON/]
  ];
  for (const [name, body, expected] of cases) {
    await t.test(name, async () => {
      const read = await reply(body, 200);
      if (expected instanceof RegExp) assert.throws(() => gatewayReplyList(read, "things"), expected);
      else assert.deepEqual(JSON.parse(JSON.stringify(gatewayReplyList(read, "things"))), expected);
    });
  }
});
