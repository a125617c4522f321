// The computer list's DOM-free rules in Node: OS class, the texts of a row and its detail bar
// with the defaults of missing keys, and the computer picked for the toolbar's actions.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const rules = loadScripts(["format.js", "computer-list-rules.js"]);

test("OS class, label and announced name by platform text", async (t) => {
  const cases = [
    // name, platform, class, label, announced OS
    ["darwin", "darwin", "mac", "DARWIN", "macOS"],
    ["MacOS in capitals", "MacOS", "mac", "MACOS", "macOS"],
    ["windows", "windows", "windows", "WINDOWS", "Windows"],
    ["linux", "linux", "other", "LINUX", "Linux"],
    ["freebsd", "freebsd", "other", "FREEBSD", "Linux"],
    ["empty", "", "other", "DESKTOP", "Linux"],
    ["missing", undefined, "other", "DESKTOP", "Linux"],
    ["darwin wins over win", "darwin-win", "mac", "DARWIN-WIN", "macOS"],
    ["not text", 42, "other", "42", "Linux"]
  ];
  for (const [name, platform, cls, label, announced] of cases) {
    await t.test(name, () => {
      assert.equal(rules.osClassOf(platform), cls);
      assert.equal(rules.osLabelOf(platform), label);
      assert.equal(rules.computerAccessibleName({ name: "Zeta", status: "online", platform }),
        `Zeta, online, Zeta • ${label} (64-bit) • LAN: 127.0.0.1:7081, 1 Display, ${announced}`);
    });
  }
});

test("a record without optional keys shows the defaults", () => {
  const bare = { id: "w", name: "Warehouse-Scanner", status: "offline" };
  assert.equal(rules.computerSubLine(bare), "Warehouse-Scanner • DESKTOP (64-bit) • LAN: 127.0.0.1:7081");
  assert.equal(rules.displayPillText(bare), "1 Display");
  assert.deepEqual(JSON.parse(JSON.stringify(rules.computerDetailFacts(bare))), [
    ["Computer:", "Warehouse-Scanner (Warehouse-Scanner)"],
    ["OS / Arch:", "DESKTOP • x86_64/ARM64"],
    ["Local P2P Endpoint:", "127.0.0.1:7081"],
    ["STUN Reflexive IP:", "Direct LAN / Relay"],
    ["Memory / Displays:", "Active • 1 Monitor(s)"],
    ["Last Heartbeat:", "N/A"]
  ]);
});

test("a full record shows its own values", () => {
  const full = {
    id: "d", name: "Design-MBP-14", hostname: "design.local", status: "online", platform: "darwin", os_version: "macOS 14.5",
    internal_ip: "10.20.1.34", direct_port: 7090, public_ip: "203.0.113.7", displays: 3, memory_usage: 2048.25,
    last_heartbeat_at: "not a date"
  };
  assert.equal(rules.computerSubLine(full), "design.local • DARWIN (macOS 14.5) • LAN: 10.20.1.34:7090 • STUN WAN: 203.0.113.7");
  assert.equal(rules.displayPillText(full), "3 Displays");
  const facts = Object.fromEntries(JSON.parse(JSON.stringify(rules.computerDetailFacts(full))));
  assert.equal(facts["Memory / Displays:"], "2048.3 MB • 3 Monitor(s)");
  assert.equal(facts["STUN Reflexive IP:"], "203.0.113.7");
  assert.equal(facts["Last Heartbeat:"], "N/A", "a heartbeat that is no date");
  assert.equal(rules.memoryText({ memory_usage: 0 }), "Active", "0 MB reads Active");
  assert.equal(rules.displayPillText({ displays: "<b>2</b>" }), "1 Display", "a display count that is no number");
});

test("the computer for the toolbar's actions", async (t) => {
  const a = { id: "a", status: "offline" }, b = { id: "b", status: "online" }, c = { id: "c", status: "online" };
  const cases = [
    ["empty list", [], "", null],
    ["selection in the list", [a, b, c], "c", "c"],
    ["selection offline is still used", [a, b, c], "a", "a"],
    ["selection gone: first online", [a, b, c], "zz", "b"],
    ["nothing selected: first online", [a, b, c], "", "b"],
    ["none online: first", [a, { id: "d", status: "busy" }], "zz", "a"]
  ];
  for (const [name, list, selected, expected] of cases) {
    await t.test(name, () => {
      const picked = rules.pickComputerFor(list, selected);
      assert.equal(picked ? picked.id : null, expected);
    });
  }
});

test("search through the joined text finds what a search of each field finds", async (t) => {
  const records = [
    { name: "Zeta-Mac", hostname: "zeta.local", platform: "darwin", internal_ip: "10.0.0.9", public_ip: "" },
    { name: "ALPHA-win", hostname: "Alpha", platform: "Windows", internal_ip: "10.0.0.10" },
    { name: "scanner", internal_ip: "FE80::1", public_ip: "10.1.9.9" },
    { name: "two\nlines", hostname: "host", platform: "linux" },
    { id: 7 }
  ];
  const searches = [
    // name, lower-cased search
    ["empty", ""],
    ["a name's start", "zeta"],
    ["in the middle of a host", "lpha"],
    ["an address", "10.0.0.1"],
    ["a WAN address", "10.1"],
    ["capitals of an address are not lower-cased", "fe80"],
    ["a platform", "windows"],
    ["across two fields finds nothing", "zeta.localdarwin"],
    ["the end of one field and the start of the next", "local\ndarwin"],
    ["a line break in a name", "two\nlines"],
    ["no match", "nothing"]
  ];
  const items = () => records.map((record) => ({ record }));
  for (const [name, search] of searches) {
    await t.test(name, () => {
      const expected = records.filter((s) => rules.matchesComputerSearch(s, search)).map((s) => records.indexOf(s));
      assert.deepEqual([...rules.filterComputerItems(items(), search, "all")].map((i) => records.indexOf(i.record)), expected);
    });
  }
  await t.test("with a platform filter, in the order given", () => {
    const shown = [...rules.filterComputerItems(items(), "a", "windows")].map((i) => i.record.name);
    assert.deepEqual(shown, ["ALPHA-win"]);
  });
  await t.test("an item's text is made once and kept", () => {
    const list = items();
    rules.filterComputerItems(list, "zeta", "all");
    list[0].searchText = "kept";
    assert.deepEqual([...rules.filterComputerItems(list, "kept", "all")].map((i) => i.record.name), ["Zeta-Mac"]);
  });
});

test("records compare key by key, in any order of keys", async (t) => {
  const base = { id: "a", name: "A", displays: 2, public_ip: "", memory_usage: 4096.5 };
  const cases = [
    // name, other record, same
    ["the same record", { ...base }, true],
    ["the keys in another order", { memory_usage: 4096.5, public_ip: "", displays: 2, name: "A", id: "a" }, true],
    ["one value changed", { ...base, displays: 3 }, false],
    ["a number become text", { ...base, displays: "2" }, false],
    ["a key more", { ...base, os_version: "x" }, false],
    ["a key less", (({ public_ip, ...rest }) => rest)(base), false],
    ["a key renamed, the count the same", (({ public_ip, ...rest }) => ({ ...rest, mac_addr: "" }))(base), false],
    ["a missing value against null", { ...base, extra: null }, false]
  ];
  for (const [name, other, same] of cases) {
    await t.test(name, () => {
      assert.equal(rules.sameComputerRecord(base, other), same);
      assert.equal(rules.sameComputerRecord(other, base), same);
    });
  }
  await t.test("object values by their content", () => {
    assert.equal(rules.sameComputerRecord({ tags: ["a", { b: 1 }] }, { tags: ["a", { b: 1 }] }), true);
    assert.equal(rules.sameComputerRecord({ tags: ["a"] }, { tags: ["b"] }), false);
    assert.equal(rules.sameComputerRecord({ tags: null }, { tags: {} }), false);
  });
});

test("a change outside the sort fields keeps every sort's order; one inside can move a record", async (t) => {
  const fleet = [
    { id: "1", name: "b", status: "online", internal_ip: "10.0.0.2", hostname: "h1", platform: "linux", last_heartbeat_at: "1" },
    { id: "2", name: "a", status: "offline", internal_ip: "10.0.0.1", hostname: "h2", platform: "darwin", last_heartbeat_at: "2" },
    { id: "3", name: "a", status: "online", internal_ip: "10.0.0.3", hostname: "h3", platform: "windows", last_heartbeat_at: "3" }
  ];
  const compare = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  const order = (list, key) => [...rules.sortComputers(list, key, compare)].map((s) => s.id).join();
  for (const key of ["status", "name", "ip"]) {
    await t.test(`sort by ${key}`, () => {
      const changed = fleet.map((s, i) => ({ ...s, hostname: "x" + (3 - i), platform: "", last_heartbeat_at: String(9 - i), public_ip: String(i) }));
      changed.forEach((s, i) => assert.equal(rules.sameComputerSortPlace(fleet[i], s), true));
      assert.equal(order(changed, key), order(fleet, key));
    });
  }
  const moves = [
    // name, change of the first record
    ["status", { status: "offline" }],
    ["name", { name: "0" }],
    ["internal_ip", { internal_ip: "0" }]
  ];
  for (const [name, change] of moves) {
    await t.test(`a changed ${name}`, () => {
      const changed = [{ ...fleet[0], ...change }, ...fleet.slice(1)];
      assert.equal(rules.sameComputerSortPlace(fleet[0], changed[0]), false);
      assert.ok(["status", "name", "ip"].some((key) => order(changed, key) !== order(fleet, key)));
    });
  }
});
