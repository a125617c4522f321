// The stored size of a blank-screen picture in Node: within 720 by 480, aspect kept, never enlarged.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const { fitBannerImageSize } = loadScripts(["banner-fit.js"]);

test("pictures fit into 720 by 480", async (t) => {
  const cases = [
    // name, natural size, stored size
    ["tall: height decides", [1000, 2000], [240, 480]],
    ["same shape, larger", [1440, 960], [720, 480]],
    ["small stays", [300, 200], [300, 200]],
    ["exactly the limit", [720, 480], [720, 480]],
    ["wide: width decides", [2000, 500], [720, 180]],
    ["too wide, then still too high", [800, 1200], [320, 480]],
    ["half pixel rounds up", [1440, 3], [720, 2]],
    ["below half a pixel rounds down", [2160, 4], [720, 1]],
    ["tall strip never loses its width", [1, 5000], [1, 480]],
    ["wide strip never loses its height", [3000, 1], [720, 1]],
    ["narrow and small stays", [1, 1], [1, 1]],
    ["only the height too large", [400, 960], [200, 480]]
  ];
  for (const [name, [w, h], [ww, wh]] of cases) {
    await t.test(name, () => {
      const size = fitBannerImageSize(w, h);
      assert.deepEqual({ width: size.width, height: size.height }, { width: ww, height: wh });
    });
  }
});
