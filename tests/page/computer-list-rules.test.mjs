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
      assert.equal(rules.computerAccessibleName({ name: "Zeta", status: "online", platform }), `Zeta, online, ${announced}`);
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
