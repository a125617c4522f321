// escapeHtml, formatBytes and the reading of gateway time stamps, run in Node from the page's own script file.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const { escapeHtml, formatBytes, parseGatewayTime } = loadScripts(["format.js"]);

test("escapeHtml", async (t) => {
  const cases = [
    ["null", null, ""],
    ["undefined", undefined, ""],
    ["empty text", "", ""],
    ["number 0", 0, ""],
    ["false", false, ""],
    ["NaN", NaN, ""],
    ["plain text", "Build-Server 01", "Build-Server 01"],
    ["less-than between letters", "a<b", "a&lt;b"],
    ["all five characters", `&<>'"`, "&amp;&lt;&gt;&#39;&quot;"],
    ["an entity is escaped again", "&amp;", "&amp;amp;"],
    ["markup", `<img src=x onerror="alert('x')">`, "&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;"],
    ["number", 42, "42"],
    ["true", true, "true"],
    ["object", { toString: () => "<b>" }, "&lt;b&gt;"],
    ["non-ASCII kept", "Büro <Köln> ✓", "Büro &lt;Köln&gt; ✓"]
  ];
  for (const [name, input, expected] of cases) {
    await t.test(name, () => assert.equal(escapeHtml(input), expected));
  }
});

test("formatBytes", async (t) => {
  const KB = 1024;
  const cases = [
    ["zero", 0, "0 B"],
    ["bytes", 500, "500 B"],
    ["one byte", 1, "1 B"],
    ["just under a kilobyte", 1023, "1023 B"],
    ["one kilobyte", KB, "1 KB"],
    ["one and a half kilobytes", 1536, "1.5 KB"],
    ["a million bytes", 1000000, "976.6 KB"],
    ["one megabyte", KB ** 2, "1 MB"],
    ["rounds to one decimal", 1.25 * KB ** 2 + 60000, "1.3 MB"],
    ["one gigabyte", KB ** 3, "1 GB"],
    ["hundreds of gigabytes", 512.4 * KB ** 3, "512.4 GB"],
    ["terabytes continue past GB", 2 * KB ** 4, "2 TB"],
    ["petabytes", 3 * KB ** 5, "3 PB"],
    ["beyond the last unit stays in PB", 2048 * KB ** 5, "2048 PB"],
    ["fraction of a byte", 0.5, "0.5 B"],
    ["numeric text", "2048", "2 KB"],
    ["negative", -1536, "-1.5 KB"],
    ["not a number", "abc", "0 B"],
    ["null", null, "0 B"]
  ];
  for (const [name, input, expected] of cases) {
    await t.test(name, () => assert.equal(formatBytes(input), expected));
  }
});

test("gateway time stamps: a time without a zone is UTC, a date alone is a calendar day", async (t) => {
  const cases = [
    // name, text, the instant (ISO, UTC) or null for no time stamp
    ["no zone, T", "2026-03-02T09:00:00", "2026-03-02T09:00:00.000Z"],
    ["no zone, blank (SQLite)", "2026-03-02 09:00:00", "2026-03-02T09:00:00.000Z"],
    ["no seconds", "2026-03-02T09:15", "2026-03-02T09:15:00.000Z"],
    ["Z", "2026-03-02T09:00:00Z", "2026-03-02T09:00:00.000Z"],
    ["lower-case z", "2026-03-02t09:00:00z", "2026-03-02T09:00:00.000Z"],
    ["offset with colon", "2026-03-02T09:00:00+02:00", "2026-03-02T07:00:00.000Z"],
    ["offset without colon, microseconds", "2026-03-02 09:00:00.123456-0130", "2026-03-02T10:30:00.123Z"],
    ["hours-only offset", "2026-03-02T09:00:00+05", "2026-03-02T04:00:00.000Z"],
    ["surrounding blanks", " 2026-03-02T09:00:00Z ", "2026-03-02T09:00:00.000Z"],
    ["no such month", "2026-13-02T09:00:00", null],
    ["no such hour", "2026-03-02T25:00:00", null],
    ["a word", "yesterday", null],
    ["a date the lenient parser would take", "March 2, 2026 09:00", null],
    ["a number", 1772442000000, null],
    ["empty", "", null],
    ["null", null, null]
  ];
  for (const [name, text, instant] of cases) {
    await t.test(name, () => {
      const when = parseGatewayTime(text);
      assert.equal(when === null ? null : when.toISOString(), instant);
    });
  }
  await t.test("a date alone is that day's local midnight", () => {
    const day = parseGatewayTime("2026-03-02");
    assert.deepEqual([day.getFullYear(), day.getMonth(), day.getDate(), day.getHours(), day.getMinutes()], [2026, 2, 2, 0, 0]);
    assert.equal(parseGatewayTime("2026-02-30"), null);
  });
});
