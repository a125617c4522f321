// How much text fits into one stream-channel message, run in Node from the page's own scripts:
// measured as JSON in UTF-8, never splitting a letter.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const rules = loadScripts(["file-transfer-rules.js", "clipboard-text-rules.js"], { btoa, atob, Uint8Array, Intl });
const sentBytes = (message) => Buffer.byteLength(JSON.stringify(message));

test("the limit is the base64 of one file chunk", () => {
  assert.equal(rules.MAX_TEXT_MESSAGE_BYTES, Buffer.alloc(524288).toString("base64").length);
});

test("text is cut to the longest start that keeps the message within the limit", async (t) => {
  const cases = [
    // name, text, limit
    ["plain letters", "abcdefghij".repeat(20), 100],
    ["quotes and backslashes take two bytes", "\"\\".repeat(100), 101],
    ["control characters take six bytes", "a\u0001".repeat(50), 100],
    ["tabs and line breaks take two bytes", "\t\n\r\b\f".repeat(40), 99],
    ["two-byte letters", "é".repeat(100), 100],
    ["three-byte letters", "€".repeat(100), 100],
    ["a pair of surrogates is one letter of four bytes", "x😀".repeat(100), 100],
    ["a lone surrogate is written as an escape", "\ud800a".repeat(50), 100],
    ["U+2028 is not escaped by JSON", "\u2028".repeat(100), 100]
  ];
  for (const [name, text, limit] of cases) {
    await t.test(name, () => {
      const message = { type: "clipboard_set", text, silent: true };
      const fitted = rules.fitTextMessage(message, limit);
      const sent = fitted.message.text;
      assert.equal(fitted.cut, true);
      assert.ok(text.startsWith(sent), "a start of the text");
      assert.ok(sentBytes(fitted.message) <= limit, `${sentBytes(fitted.message)} bytes`);
      // One more letter would not fit.
      const next = [...text.slice(sent.length)][0];
      assert.ok(sentBytes({ ...message, text: sent + next }) > limit);
      assert.equal(fitted.message.type, "clipboard_set");
      assert.equal(fitted.message.silent, true);
      assert.deepEqual([fitted.sentChars, fitted.totalChars], [[...sent].length, [...text].length]);
      assert.ok(!(/[\ud800-\udbff]$/.test(sent) && /^[\udc00-\udfff]/.test(text.slice(sent.length))), "no pair is split");
    });
  }
});

test("text that fits goes as it is", () => {
  const message = { type: "paste_text", text: "short ✓ 😀" };
  const fitted = rules.fitTextMessage(message, rules.MAX_TEXT_MESSAGE_BYTES);
  assert.deepEqual([fitted.cut, fitted.message.text, fitted.sentChars, fitted.totalChars], [false, message.text, 9, 9]);
  const exact = { type: "paste_text", text: "x".repeat(80) };
  assert.equal(rules.fitTextMessage(exact, sentBytes(exact)).cut, false);
  assert.equal(rules.fitTextMessage(exact, sentBytes(exact) - 1).message.text.length, 79);
  // Nothing fits when even the keys do not.
  assert.equal(rules.fitTextMessage(exact, 10).message.text, "");
});
