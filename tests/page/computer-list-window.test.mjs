// Placement of the computer list's rows when only those in view are drawn, in Node: row tops with
// the selected row's detail bar, the rows a view needs, scrolling a row into view and the keys'
// moves.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const rules = loadScripts(["computer-list-window.js"]);

// Rows of 50 px; the detail bar adds 100 px under the selected row.
const PLAIN = { rowHeight: 50, barHeight: 100, selectedIndex: -1 };
const SELECTED_3 = { ...PLAIN, selectedIndex: 3 };

test("row tops, the list's height and the row at a position, with and without a selected row", async (t) => {
  const cases = [
    // name, geometry, index, top, row at that top + 1 px
    ["first row", PLAIN, 0, 0, 0],
    ["plain row", PLAIN, 7, 350, 7],
    ["above the selected row", SELECTED_3, 2, 100, 2],
    ["the selected row", SELECTED_3, 3, 150, 3],
    ["below the selected row: moved down by the bar", SELECTED_3, 4, 300, 4],
    ["far below", SELECTED_3, 10, 600, 10]
  ];
  for (const [name, geometry, index, top, at] of cases) {
    await t.test(name, () => {
      assert.equal(rules.computerRowTop(index, geometry), top);
      assert.equal(rules.computerRowIndexAt(top + 1, 20, geometry), at);
    });
  }
  await t.test("inside the detail bar is the selected row", () => assert.equal(rules.computerRowIndexAt(260, 20, SELECTED_3), 3));
  await t.test("positions outside the list give its first and last rows", () => {
    assert.equal(rules.computerRowIndexAt(-500, 20, SELECTED_3), 0);
    assert.equal(rules.computerRowIndexAt(1e9, 20, SELECTED_3), 19);
  });
  await t.test("height", () => {
    assert.equal(rules.computerListHeight(20, PLAIN), 1000);
    assert.equal(rules.computerListHeight(20, SELECTED_3), 1100);
    assert.equal(rules.computerListHeight(0, SELECTED_3), 0);
  });
});

test("the rows drawn for a view, with the margin above and below", async (t) => {
  const cases = [
    // name, view top, view height, count, geometry, margin, window
    ["top of the list", 0, 200, 1000, PLAIN, 100, { first: 0, end: 7 }],
    ["middle", 5000, 200, 1000, PLAIN, 100, { first: 98, end: 107 }],
    ["end of the list", 49800, 200, 1000, PLAIN, 100, { first: 994, end: 1000 }],
    ["a selected row above the view shifts the rows", 5000, 200, 1000, SELECTED_3, 100, { first: 96, end: 105 }],
    ["fewer rows than the view", 0, 800, 3, PLAIN, 800, { first: 0, end: 3 }],
    ["no rows", 0, 800, 0, PLAIN, 800, { first: 0, end: 0 }]
  ];
  for (const [name, top, height, count, geometry, margin, expected] of cases) {
    // Spread: the object comes from the scripts' own context.
    await t.test(name, () => assert.deepEqual({ ...rules.computerRowWindow(top, height, count, geometry, margin) }, expected));
  }
});

test("scrolling a row into view moves the view as little as needed", async (t) => {
  const cases = [
    // name, row top, row bottom, view top, view height, new view top
    ["already in view", 100, 150, 0, 400, 0],
    ["above: its top at the view's top", 100, 150, 300, 400, 100],
    ["below: its bottom at the view's bottom", 900, 950, 300, 400, 550],
    ["taller than the view: its top wins", 900, 1500, 300, 400, 900]
  ];
  for (const [name, top, bottom, viewTop, viewHeight, expected] of cases) {
    await t.test(name, () => assert.equal(rules.viewTopShowing(top, bottom, viewTop, viewHeight), expected));
  }
});

test("keys: the selection's next place, a page being the rows that fit the view", async (t) => {
  const perPage = rules.computerRowsPerPage(520, 50);
  assert.equal(perPage, 10);
  assert.equal(rules.computerRowsPerPage(20, 50), 1, "a view lower than a row still pages by one");
  const cases = [
    // key, from, count, to
    ["ArrowDown", -1, 100, 0],
    ["ArrowDown", 99, 100, 99],
    ["ArrowUp", 0, 100, 0],
    ["PageDown", 5, 100, 15],
    ["PageDown", 95, 100, 99],
    ["PageDown", -1, 100, 0],
    ["PageUp", 15, 100, 5],
    ["PageUp", 4, 100, 0],
    ["Home", 50, 100, 0],
    ["End", 3, 100, 99]
  ];
  for (const [key, from, count, to] of cases) {
    await t.test(`${key} from ${from} of ${count}`, () => assert.equal(rules.COMPUTER_LIST_KEY_MOVES[key](from, count, perPage), to));
  }
});
