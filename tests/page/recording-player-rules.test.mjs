// Which frame a tick of the recording player shows, run in Node from the page's own script: the
// frame whose slot is running, moving on early only from a frame already shown.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const player = loadScripts(["recording-player.js"]);

test("a tick shows the running slot's frame unless that one is shown and the next slot is near", async (t) => {
  const cases = [
    // name, frame shown, frame the clock counts from, slots since then (fractional), frame to show
    ["on time", 4, 0, 5.02, 5],
    ["late within the slot: still that slot's frame", 4, 0, 5.9, 5],
    ["late within the slot, counted from a later frame", 14, 10, 5.85, 15],
    ["late across two slots: the frame between is passed over", 4, 0, 6.1, 6],
    ["a little early, the running slot's frame shown: the next", 5, 0, 5.8, 6],
    ["early by more than the tolerance: nothing new", 5, 0, 5.7, 5],
    ["a little early, the running slot's frame not shown yet: that frame", 3, 0, 4.9, 4],
    ["the next frame shown early already: nothing new", 6, 0, 5.9, 6]
  ];
  for (const [name, shown, clockIdx, slots, expected] of cases) {
    await t.test(name, () => assert.equal(player.playbackTickIndex(shown, clockIdx, slots), expected));
  }
});
