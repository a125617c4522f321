// Mouse, wheel and keyboard of a remote session as the demo host receives them, view-only mode,
// keys held when the page loses them, and the session's control actions; against the real
// client, the demo gateway and Chromium, with the page's clock under the test's control.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitForToast } from "../support/js/console.mjs";
import { connect, hostMessages, inputCount, onlineStreamer, sessionConsole, waitForMonitorPicture } from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";

const stack = useSessionStack();

// Everything but the clipboard automation, whose pushes may come at any time.
const notClipboardPush = (m) => m.type !== "clipboard_set";

// A running session with its picture on screen and the page clock paused.
async function liveSession(t, streamerMatch = (s) => s.platform === "windows") {
  stack.gateway.control.reset();
  stack.gateway.control.setDirectMode("off");
  const { page, errors } = await sessionConsole(t, stack, { clock: true });
  const streamer = onlineStreamer(stack.gateway, streamerMatch);
  // The Mac test reads the remote platform from the computer list.
  await page.waitForFunction((id) => Array.isArray(cachedStreamers) && cachedStreamers.some((s) => s.id === id), streamer.id);
  const reply = await connect(page, streamer);
  await waitForMonitorPicture(page, 0);
  // Past the opening messages, and past the move limit's first window.
  await hostMessages(stack.gateway, reply.session_id, { count: 4 });
  await page.clock.runFor(100);
  const sessionId = reply.session_id;
  return {
    page, errors, sessionId,
    mark: () => inputCount(stack.gateway, sessionId),
    since: (from, count, keep = notClipboardPush) => hostMessages(stack.gateway, sessionId, { from, count, keep }),
    // Nothing more arrives: a final marker message shows that everything sent before it is in.
    async nothingSince(from) {
      await page.evaluate(() => sendInput(activeStreamWS, { type: "request_idr" }));
      const list = await hostMessages(stack.gateway, sessionId, { from, count: 1, keep: notClipboardPush });
      return list.filter((m) => m.type !== "request_idr");
    }
  };
}

// Where the picture lies inside the canvas box (it is fitted with bars on two sides).
async function pictureRect(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById("desktopCanvas");
    const box = canvas.getBoundingClientRect();
    const scale = Math.min(box.width / canvas.width, box.height / canvas.height);
    const width = canvas.width * scale;
    const height = canvas.height * scale;
    return { left: box.left + (box.width - width) / 2, top: box.top + (box.height - height) / 2, width, height, box: { left: box.left, top: box.top, width: box.width, height: box.height } };
  });
}

test("pointer moves: normalised to the picture, bars clamp to its edge, one per 16 ms", async (t) => {
  const s = await liveSession(t);
  const rect = await pictureRect(s.page);
  assert.ok(rect.box.width - rect.width > 1 || rect.box.height - rect.height > 1, "the picture is letterboxed in this window");
  const from = s.mark();
  const inside = { x: rect.left + rect.width * 0.25, y: rect.top + rect.height * 0.75 };
  await s.page.mouse.move(inside.x, inside.y);
  await s.page.clock.runFor(10);
  await s.page.mouse.move(rect.left + 5, rect.top + 5); // 10 ms later: dropped, not deferred
  await s.page.clock.runFor(6);
  // On the bar beside (or below) the picture.
  const onBar = rect.box.width > rect.width + 2
    ? { x: rect.box.left + 1, y: rect.top + rect.height / 2, expected: { x: 0, y: 0.5 } }
    : { x: rect.left + rect.width / 2, y: rect.box.top + rect.box.height - 1, expected: { x: 0.5, y: 1 } };
  await s.page.mouse.move(onBar.x, onBar.y);
  const moves = (await s.since(from, 2)).filter((m) => m.type === "mouse_move");
  assert.equal(moves.length, 2, JSON.stringify(moves));
  assert.ok(Math.abs(moves[0].x - 0.25) < 1 / rect.width && Math.abs(moves[0].y - 0.75) < 1 / rect.height, JSON.stringify(moves[0]));
  assert.ok(Math.abs(moves[1].x - onBar.expected.x) < 1 / rect.width && Math.abs(moves[1].y - onBar.expected.y) < 1 / rect.height, JSON.stringify(moves[1]));
  assert.deepEqual(await s.nothingSince(from + 2), []);
});

test("buttons and wheel reach the host one message per event", async (t) => {
  const s = await liveSession(t);
  const rect = await pictureRect(s.page);
  const cx = rect.left + rect.width / 2;
  const cy = rect.top + rect.height / 2;
  // The move travels to the host on its own; it must be in before the buttons are counted.
  const beforeMove = s.mark();
  await s.page.mouse.move(cx, cy);
  await s.since(beforeMove, 1, (m) => m.type === "mouse_move");
  await s.page.evaluate(() => {
    window.__contextMenus = [];
    document.addEventListener("contextmenu", (e) => window.__contextMenus.push(e.defaultPrevented));
  });
  const buttons = [["left", 0], ["middle", 1], ["right", 2]];
  for (const [button, number] of buttons) {
    await t.test(`${button} button`, async () => {
      const from = s.mark();
      await s.page.mouse.down({ button });
      await s.page.mouse.up({ button });
      const got = await s.since(from, 2);
      assert.deepEqual(got.map((m) => [m.type, m.button]), [["mouse_down", number], ["mouse_up", number]]);
      for (const m of got) assert.ok(Math.abs(m.x - 0.5) < 1 / rect.width && Math.abs(m.y - 0.5) < 1 / rect.height, JSON.stringify(m));
    });
  }
  await t.test("the right button opens no local context menu", async () => {
    assert.deepEqual(await s.page.evaluate(() => window.__contextMenus), [true]);
  });
  const wheels = [["down", 120], ["up", -53], ["fractional", 2.5]];
  for (const [name, delta] of wheels) {
    await t.test(`wheel ${name}`, async () => {
      const from = s.mark();
      await s.page.mouse.wheel(0, delta);
      assert.deepEqual(await s.since(from, 1), [{ type: "wheel", delta_y: delta }]);
    });
  }
});

const down = (key, code) => ({ type: "key_down", key, code });
const up = (key, code) => ({ type: "key_up", key, code });

test("keys and chords arrive as the host expects them", async (t) => {
  const cases = [
    {
      name: "a letter", host: "windows",
      keys: async (k) => k.press("a"),
      expected: [down("a", "KeyA"), up("a", "KeyA")]
    },
    {
      name: "Shift with a letter: the modifier's own messages around it", host: "windows",
      keys: async (k) => { await k.down("Shift"); await k.press("KeyQ"); await k.up("Shift"); },
      expected: [down("Shift", "ShiftLeft"), down("Q", "KeyQ"), up("Q", "KeyQ"), up("Shift", "ShiftLeft")]
    },
    {
      name: "Escape stays with the page", host: "windows",
      keys: async (k) => k.press("Escape"),
      expected: []
    },
    {
      name: "copy towards Windows: Control chord, then the clipboard reads 180 ms later", host: "windows",
      keys: async (k) => { await k.down("Control"); await k.press("KeyC"); await k.up("Control"); },
      expected: [down("Control", "ControlLeft"), down("Control", "ControlLeft"), down("c", "KeyC"), up("c", "KeyC"), up("Control", "ControlLeft"),
        up("c", "KeyC"), up("Control", "ControlLeft")],
      later: [{ type: "clipboard_get" }, { type: "clipboard_files_get" }]
    },
    {
      name: "copy towards a Mac: the chord's modifier is Meta", host: "darwin",
      keys: async (k) => { await k.down("Control"); await k.press("KeyC"); await k.up("Control"); },
      expected: [down("Control", "ControlLeft"), down("Meta", "MetaLeft"), down("c", "KeyC"), up("c", "KeyC"), up("Meta", "MetaLeft"),
        up("c", "KeyC"), up("Control", "ControlLeft")],
      later: [{ type: "clipboard_get" }, { type: "clipboard_files_get" }]
    },
    {
      name: "select all towards a Mac: chord without clipboard reads", host: "darwin",
      keys: async (k) => { await k.down("Meta"); await k.press("KeyA"); await k.up("Meta"); },
      expected: [down("Meta", "MetaLeft"), down("Meta", "MetaLeft"), down("a", "KeyA"), up("a", "KeyA"), up("Meta", "MetaLeft"),
        up("a", "KeyA"), up("Meta", "MetaLeft")],
      later: []
    }
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const s = await liveSession(t, (streamer) => streamer.platform === c.host);
      const from = s.mark();
      await c.keys(s.page.keyboard);
      if (c.expected.length) assert.deepEqual(await s.since(from, c.expected.length), c.expected);
      if (c.later) {
        await s.page.clock.runFor(179);
        assert.deepEqual(await s.nothingSince(from + c.expected.length), []);
        if (c.later.length) {
          await s.page.clock.runFor(1);
          const next = await s.since(from + c.expected.length, c.expected.length ? 3 : 2, (m) => m.type !== "clipboard_set");
          assert.deepEqual(next.filter((m) => m.type !== "request_idr"), c.later);
        }
      } else {
        assert.deepEqual(await s.nothingSince(from + c.expected.length), []);
      }
      // No key closes the session window, Escape included.
      assert.equal(await s.page.evaluate(() => document.getElementById("remoteModal").classList.contains("active")), true);
    });
  }
});

test("keys in the toolbar's lists stay in the page", async (t) => {
  const s = await liveSession(t);
  await s.page.focus("#specialKeySelect");
  const from = s.mark();
  await s.page.keyboard.press("x");
  assert.deepEqual(await s.nothingSince(from), []);
});

test("view-only sends nothing; the toolbar actions still work", async (t) => {
  const s = await liveSession(t);
  await s.page.click("#btnViewOnly");
  await waitForToast(s.page, "View-Only Mode enabled (mouse/keyboard input paused)");
  assert.equal(await s.page.textContent("#btnViewOnly"), "👁️ View Only");
  const rect = await pictureRect(s.page);
  const from = s.mark();
  await s.page.mouse.move(rect.left + 10, rect.top + 10);
  await s.page.clock.runFor(50);
  await s.page.mouse.move(rect.left + 40, rect.top + 40);
  await s.page.mouse.down({ button: "left" });
  await s.page.mouse.up({ button: "left" });
  await s.page.keyboard.press("a");
  await s.page.keyboard.press("Enter");
  assert.deepEqual(await s.nothingSince(from), []);

  const lockFrom = s.mark();
  await s.page.click("text=🔒 Lock");
  assert.deepEqual(await s.since(lockFrom, 1), [{ type: "command", command: "lock" }]);
  await s.page.click("#btnViewOnly");
  await waitForToast(s.page, "Interactive Mouse/Keyboard Control enabled");
  const after = s.mark();
  await s.page.keyboard.press("b");
  assert.deepEqual(await s.since(after, 2), [down("b", "KeyB"), up("b", "KeyB")]);
});

test("keys held down are let go on the host when the page loses them", async (t) => {
  const cases = [
    {
      name: "the window loses focus (Alt+Tab away)",
      lose: (page) => page.evaluate(() => window.dispatchEvent(new FocusEvent("blur"))),
      held: ["Alt", "Control"],
      expectedUps: [up("Alt", "AltLeft"), up("Control", "ControlLeft")]
    },
    {
      name: "the page is hidden",
      lose: (page) => page.evaluate(() => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      }),
      held: ["Shift"],
      expectedUps: [up("Shift", "ShiftLeft")]
    },
    {
      name: "view-only starts",
      lose: (page) => page.evaluate(() => toggleViewOnlyMode()),
      held: ["Meta"],
      expectedUps: [up("Meta", "MetaLeft")]
    }
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const s = await liveSession(t);
      const from = s.mark();
      for (const key of c.held) await s.page.keyboard.down(key);
      await s.since(from, c.held.length);
      await c.lose(s.page);
      const got = await s.since(from + c.held.length, c.expectedUps.length);
      assert.deepEqual(got, c.expectedUps);
    });
  }

  await t.test("a key released inside a text field still goes up on the host", async (t) => {
    const s = await liveSession(t);
    const from = s.mark();
    await s.page.keyboard.down("Shift");
    await s.since(from, 1);
    await s.page.focus("#qualitySelect");
    await s.page.keyboard.up("Shift");
    assert.deepEqual(await s.since(from + 1, 1), [up("Shift", "ShiftLeft")]);
  });

  await t.test("the session ends", async (t) => {
    const s = await liveSession(t);
    const from = s.mark();
    await s.page.keyboard.down("Control");
    await s.since(from, 1);
    await s.page.evaluate(() => disconnectSession());
    assert.deepEqual(await s.since(from + 1, 1), [up("Control", "ControlLeft")]);
  });
});

test("keys pressed in a dialog or window above the session stay there", async (t) => {
  const s = await liveSession(t);
  const keyMessages = (list) => list.filter((m) => m.type === "key_down" || m.type === "key_up");
  await t.test("Tab in the management window opened from the session", async () => {
    await s.page.click("text=⚙️ TaskMgr / Terminal");
    await s.page.waitForFunction(() => document.getElementById("modalRemoteManage").classList.contains("active"));
    const from = s.mark();
    await s.page.keyboard.press("Tab");
    await s.page.keyboard.press("Shift+Tab");
    assert.deepEqual(keyMessages(await s.nothingSince(from)), []);
    await s.page.click("#btnManageClose");
  });
  await t.test("Ctrl+C on text selected in the chat copies it here", async () => {
    await s.page.click("text=💬 Chat");
    stack.gateway.control.sendToSession(s.sessionId, { type: "chat_msg_resp", sender: "Dana (demo-host)", text: "The licence key is ABC-123", timestamp: "09:00:00" });
    await s.page.waitForFunction(() => document.getElementById("chatMessagesContainer").textContent.includes("ABC-123"));
    await s.page.evaluate(() => {
      const bubble = [...document.querySelectorAll("#chatMessagesContainer .chat-bubble-text")].pop();
      window.getSelection().selectAllChildren(bubble);
      // Listens after the session's own handler: what the copy put on the clipboard.
      window.__copies = [];
      window.addEventListener("copy", (e) => window.__copies.push({ replaced: e.defaultPrevented, selection: String(window.getSelection()) }));
    });
    const from = s.mark();
    await s.page.keyboard.press("Control+C");
    assert.deepEqual(await s.page.evaluate(() => window.__copies), [{ replaced: false, selection: "The licence key is ABC-123" }]);
    const sent = keyMessages(await s.nothingSince(from));
    assert.ok(!sent.some((m) => m.code === "KeyC"), JSON.stringify(sent));
  });
  // Last: the demo host ends the channel when told to reboot.
  await t.test("Enter on the reboot confirmation confirms it", async () => {
    const from = s.mark();
    await s.page.click("text=🔄 Reboot");
    await s.page.waitForFunction(() => document.getElementById("modalOrvaDialog").classList.contains("active"));
    await s.page.clock.runFor(100); // the dialog puts the focus on its OK button
    await s.page.keyboard.press("Enter");
    await waitForToast(s.page, "Reboot command sent to remote host");
    const sent = await s.nothingSince(from);
    assert.deepEqual(keyMessages(sent), []);
    assert.deepEqual(sent, [{ type: "command", command: "reboot" }]);
  });
  assert.deepEqual(s.errors, []);
});

test("session actions: special keys, lock, blank screen and reboot", async (t) => {
  const s = await liveSession(t);
  await t.test("a special key is sent by name and the list returns to its caption", async () => {
    const from = s.mark();
    await s.page.selectOption("#specialKeySelect", "Alt+F4");
    assert.deepEqual(await s.since(from, 1), [{ type: "command", command: "special_key", key: "Alt+F4" }]);
    await waitForToast(s.page, "Sent Alt+F4 sequence");
    assert.equal(await s.page.$eval("#specialKeySelect", (el) => el.selectedOptions[0].textContent), "⌨️ Actions / Keys");
  });
  await t.test("blank screen on and off", async () => {
    const from = s.mark();
    await s.page.click("#btnBlankScreen");
    assert.equal(await s.page.textContent("#btnBlankScreen"), "👁️ Blanked");
    await s.page.click("#btnBlankScreen");
    assert.equal(await s.page.textContent("#btnBlankScreen"), "👁️ Blank Screen");
    assert.deepEqual(await s.since(from, 2), [{ type: "blank_screen", enabled: true }, { type: "blank_screen", enabled: false }]);
  });
  await t.test("reboot asks first; cancelling sends nothing", async () => {
    const from = s.mark();
    await s.page.click("text=🔄 Reboot");
    await s.page.waitForFunction(() => document.getElementById("modalOrvaDialog").classList.contains("active"));
    assert.equal(await s.page.textContent("#orvaDialogTitle"), "Reboot Remote Host");
    await s.page.click("#orvaDialogCancelBtn");
    assert.deepEqual(await s.nothingSince(from), []);
    const again = s.mark();
    await s.page.click("text=🔄 Reboot");
    await s.page.waitForFunction(() => document.getElementById("modalOrvaDialog").classList.contains("active"));
    await s.page.click("#orvaDialogOkBtn");
    assert.deepEqual(await s.since(again, 1), [{ type: "command", command: "reboot" }]);
    await waitForToast(s.page, "Reboot command sent to remote host");
  });
});
