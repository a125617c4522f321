// The shared check of the page support: an uncaught error in a page (an exception or an unhandled
// promise rejection) or a refusal of its content rules fails the test in which it happens, a test that provokes one on purpose can
// say so, and the errors of one test are not charged to the next.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { fileURLToPath } from "node:url";

const CASES = fileURLToPath(new URL("../support/js/fixtures/page-errors-cases.mjs", import.meta.url));

// Runs the cases file under node's test runner; the outcome of each test by name.
async function runCases() {
  // Without the runner's own marker, which would make the child report to this runner instead.
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  const child = spawn(process.execPath, ["--test", "--test-reporter=tap", CASES], { env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (text) => { out += text; });
  child.stderr.resume();
  const [code] = await once(child, "exit");
  const outcomes = {};
  for (const match of out.matchAll(/^(ok|not ok) \d+ - (.+)$/gm)) outcomes[match[2]] = match[1];
  return { code, out, outcomes };
}

test("uncaught page errors and content rule violations fail their own test only, unless the test expects them", async () => {
  const { code, out, outcomes } = await runCases();
  assert.deepEqual(outcomes, {
    "key handler that does not exist": "not ok",
    "unhandled rejection": "not ok",
    "content rule violation": "not ok",
    "errors provoked on purpose": "ok",
    "clean page after failing ones": "ok"
  }, out);
  assert.notEqual(code, 0);
  const failed = /uncaught error\(s\) or content rule violation\(s\) in the page:[\s\S]*/.source;
  assert.match(out, new RegExp(failed + "handlerNobodyDefined is not defined"));
  assert.match(out, new RegExp(failed + "refused on purpose"));
  assert.match(out, new RegExp(failed + "Content rule violation: img-src refused http://127\\.0\\.0\\.1:\\d+/refused\\.png"));
});
