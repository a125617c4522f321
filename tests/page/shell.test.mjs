// The console shell in a real browser against the real client: dialogs, toasts, tabs, the
// administration bar and the account menu.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newContext } from "../support/js/stack.mjs";
import { CLOCK_PAUSE, CLOCK_START, callCounts, login, openConsole, spyOnPageFunctions, toastTexts } from "../support/js/console.mjs";
import { browser, client, gateway, useConsoleStack } from "../support/js/console-stack.mjs";

useConsoleStack();

// A logged-in console. With `paused`, the page's clock stands still after the login, so that the
// 4000 ms refresh cannot add calls while a test counts them.
async function loggedInConsole(t, { paused = false } = {}) {
  const context = await newContext(browser);
  t.after(() => context.close());
  if (paused) await context.clock.install({ time: CLOCK_START });
  const page = await openConsole(context, client.url);
  await login(page);
  if (paused) await page.clock.pauseAt(CLOCK_PAUSE);
  return page;
}

// Opens a dialog through the page's API; its answer lands in window.__dialogAnswer.
async function openDialog(page, kind, ...args) {
  await page.evaluate(({ kind, args }) => {
    window.__dialogAnswer = undefined;
    const dialog = kind === "prompt" ? orvaPrompt(...args) : orvaConfirm(...args);
    dialog.then((value) => { window.__dialogAnswer = { value }; });
  }, { kind, args });
  // The dialog moves the focus 40 ms after it opens.
  const focusId = kind === "prompt" ? "orvaDialogInput" : "orvaDialogOkBtn";
  await page.waitForFunction((id) => document.activeElement && document.activeElement.id === id, focusId);
}

async function dialogAnswer(page) {
  const handle = await page.waitForFunction(() => window.__dialogAnswer);
  return (await handle.jsonValue()).value;
}

const dialogOpen = (page) => page.evaluate(() => document.getElementById("modalOrvaDialog").classList.contains("active"));

test("the shell at start: computer list on a white workspace, nothing else open", async (t) => {
  const page = await loggedInConsole(t);
  const shell = await page.evaluate(() => ({
    title: document.title,
    bodyClass: document.body.className,
    sections: [...document.querySelectorAll("#stMainWorkspace > section")].map((s) => [s.id, getComputedStyle(s).display]),
    dark: document.getElementById("stMainWorkspace").classList.contains("admin-dark-mode"),
    barVisible: document.getElementById("stAdminSubbar").classList.contains("visible"),
    menuOpen: document.getElementById("stAccountMenu").classList.contains("open"),
    activeOverlays: [...document.querySelectorAll(".modal-overlay.active")].map((o) => o.id),
    toasts: document.getElementById("toastContainer").children.length,
    lastInBody: document.body.lastElementChild.id,
    bodyScrolls: document.documentElement.scrollHeight > window.innerHeight
  }));
  assert.equal(shell.title, "ORVA Gateway — Enterprise On-Premise Remote Desktop");
  assert.equal(shell.bodyClass, "orva-client-body");
  assert.deepEqual(shell.sections, [
    ["tab-computers", "flex"], ["tab-status", "none"], ["tab-users", "none"], ["tab-policies", "none"],
    ["tab-sessions", "none"], ["tab-audit", "none"], ["tab-enroll", "none"]
  ]);
  assert.equal(shell.dark, false);
  assert.equal(shell.barVisible, false);
  assert.equal(shell.menuOpen, false);
  // The login window keeps its class and is hidden through its display state.
  assert.deepEqual(shell.activeOverlays, ["loginModal"]);
  assert.equal(shell.toasts, 0);
  assert.equal(shell.lastInBody, "toastContainer");
  assert.equal(shell.bodyScrolls, false);
});

test("confirm and prompt dialogs settle by button and key", async (t) => {
  const page = await loggedInConsole(t);
  const cases = [
    { name: "confirmation, Enter on the focused OK button", kind: "confirm", act: () => page.keyboard.press("Enter"), want: true },
    { name: "confirmation, OK button", kind: "confirm", act: () => page.click("#orvaDialogOkBtn"), want: true },
    { name: "confirmation, Cancel button", kind: "confirm", act: () => page.click("#orvaDialogCancelBtn"), want: false },
    { name: "confirmation, ✕ button", kind: "confirm", act: () => page.click("#orvaDialogCloseBtn"), want: false },
    {
      name: "confirmation ignores Escape, then Cancel",
      kind: "confirm",
      act: async () => {
        await page.keyboard.press("Escape");
        assert.equal(await dialogOpen(page), true, "Escape must not close a confirmation");
        await page.click("#orvaDialogCancelBtn");
      },
      want: false
    },
    {
      name: "prompt, typing replaces the selected default, Enter confirms",
      kind: "prompt", args: ["Wake-on-LAN — PC-042", "MAC address:", "FF:FF:FF:FF:FF:FF"],
      act: async () => { await page.keyboard.type("00:11:22:33:44:55"); await page.keyboard.press("Enter"); },
      want: "00:11:22:33:44:55"
    },
    { name: "prompt, default kept and OK", kind: "prompt", args: ["T", "M", "keep me"], act: () => page.click("#orvaDialogOkBtn"), want: "keep me" },
    {
      name: "prompt, emptied field and OK gives the empty text",
      kind: "prompt", args: ["T", "M", "something"],
      act: async () => { await page.keyboard.press("Delete"); await page.click("#orvaDialogOkBtn"); },
      want: ""
    },
    { name: "prompt, Escape cancels", kind: "prompt", args: ["T", "M", "x"], act: () => page.keyboard.press("Escape"), want: null },
    { name: "prompt, Cancel button", kind: "prompt", args: ["T", "M", "x"], act: () => page.click("#orvaDialogCancelBtn"), want: null },
    { name: "prompt, ✕ button", kind: "prompt", args: ["T", "M", "x"], act: () => page.click("#orvaDialogCloseBtn"), want: null }
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await openDialog(page, c.kind, ...(c.args || ["Delete Computer", "Are you sure?"]));
      await c.act();
      assert.deepEqual(await dialogAnswer(page), c.want);
      assert.equal(await dialogOpen(page), false);
    });
  }
});

test("dialog texts are shown as text with their line breaks, and defaults apply", async (t) => {
  const page = await loggedInConsole(t);
  await openDialog(page, "confirm", "<b>Delete</b> “PC-042”?", "First line\n<img src=x onerror=\"window.__injected=1\">\nThird line");
  const shown = await page.evaluate(() => {
    const msg = document.getElementById("orvaDialogMessage");
    return {
      title: document.getElementById("orvaDialogTitle").textContent,
      message: msg.textContent,
      rendered: msg.innerText,
      elements: msg.children.length + document.getElementById("orvaDialogTitle").children.length,
      inputShown: getComputedStyle(document.getElementById("orvaDialogInputWrap")).display !== "none",
      injected: window.__injected === 1
    };
  });
  assert.equal(shown.title, "<b>Delete</b> “PC-042”?");
  assert.equal(shown.message, "First line\n<img src=x onerror=\"window.__injected=1\">\nThird line");
  assert.equal(shown.rendered.split("\n").length, 3, "line breaks of the message are kept on screen");
  assert.equal(shown.elements, 0);
  assert.equal(shown.inputShown, false);
  assert.equal(shown.injected, false);
  await page.click("#orvaDialogCancelBtn");
  await dialogAnswer(page);

  // Defaults: title "Confirm Action"; a prompt without default starts empty; a confirmation
  // after a prompt hides the field again and empties it.
  await page.evaluate(() => { orvaDialog({ message: "m" }); });
  assert.equal(await page.textContent("#orvaDialogTitle"), "Confirm Action");
  await page.click("#orvaDialogCancelBtn");
  await openDialog(page, "prompt", "T", "M");
  assert.equal(await page.inputValue("#orvaDialogInput"), "");
  await page.keyboard.type("typed");
  await page.keyboard.press("Escape");
  await openDialog(page, "confirm", "T", "M");
  assert.equal(await page.inputValue("#orvaDialogInput"), "");
  await page.keyboard.press("Enter");
  assert.equal(await dialogAnswer(page), true);
});

test("a dialog opened while another shows answers the earlier one as cancelled", async (t) => {
  const page = await loggedInConsole(t);
  const answers = await page.evaluate(async () => {
    const first = orvaPrompt("First", "m", "one");
    const second = orvaConfirm("Second", "m");
    const firstAnswer = await first;
    const stillOpen = document.getElementById("modalOrvaDialog").classList.contains("active");
    const title = document.getElementById("orvaDialogTitle").textContent;
    document.getElementById("orvaDialogOkBtn").click();
    return { firstAnswer, stillOpen, title, secondAnswer: await second };
  });
  assert.deepEqual(answers, { firstAnswer: null, stillOpen: true, title: "Second", secondAnswer: true });
});

test("a dialog shows above the session and management windows and takes the input", async (t) => {
  const page = await loggedInConsole(t);
  await page.evaluate(() => { openModal("remoteModal"); openModal("modalRemoteManage"); });
  // The management window lies above the session window.
  const topAtManage = await page.evaluate(() => {
    const box = document.querySelector("#modalRemoteManage .modal-box").getBoundingClientRect();
    return document.elementFromPoint(box.left + box.width / 2, box.top + 10).closest(".modal-overlay").id;
  });
  assert.equal(topAtManage, "modalRemoteManage");

  await openDialog(page, "prompt", "Paste as Keystrokes", "Enter text:", "");
  const topAtDialog = await page.evaluate(() => {
    const r = document.getElementById("orvaDialogOkBtn").getBoundingClientRect();
    return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2).id;
  });
  assert.equal(topAtDialog, "orvaDialogOkBtn");
  await page.keyboard.type("secret text");
  await page.click("#orvaDialogOkBtn");
  assert.equal(await dialogAnswer(page), "secret text");
  const stillOpen = await page.evaluate(() => ["remoteModal", "modalRemoteManage"].map((id) => document.getElementById(id).classList.contains("active")));
  assert.deepEqual(stillOpen, [true, true]);
});

test("toasts show their message as text, with the look of their type", async (t) => {
  const page = await loggedInConsole(t);
  await page.evaluate(() => {
    showToast("Saved <img src=x onerror=\"window.__injected=1\"> & done");
    showToast("Update failed: <b>Agent offline</b>", "error");
    showToast("Plain info", "info");
  });
  const toasts = await page.$$eval("#toastContainer .toast", (els) => els.map((el) => ({
    text: el.textContent,
    kinds: [...el.classList].filter((c) => c !== "toast"),
    elements: el.children.length
  })));
  assert.deepEqual(toasts, [
    { text: "✓ Saved <img src=x onerror=\"window.__injected=1\"> & done", kinds: ["toast-success"], elements: 0 },
    { text: "⚠️ Update failed: <b>Agent offline</b>", kinds: ["toast-error"], elements: 0 },
    { text: "✓ Plain info", kinds: ["toast-success"], elements: 0 }
  ]);
  assert.equal(await page.evaluate(() => window.__injected === 1), false);
  // Toasts lie above every overlay, the dialog included.
  const z = await page.evaluate(() => {
    orvaConfirm("T", "M");
    const num = (el) => Number(getComputedStyle(el).zIndex);
    return { toasts: num(document.getElementById("toastContainer")), dialog: num(document.getElementById("modalOrvaDialog")) };
  });
  assert.ok(z.toasts > z.dialog, `toasts (${z.toasts}) must lie above the dialog (${z.dialog})`);
});

test("each toast fades after 4 s and is gone 4.3 s after its start", async (t) => {
  const page = await loggedInConsole(t, { paused: true });

  await page.evaluate(() => showToast("first"));
  await page.clock.runFor(1000);
  await page.evaluate(() => showToast("second"));
  const state = () => page.$$eval("#toastContainer .toast", (els) => els.map((el) => [el.textContent, el.style.opacity || "1"]));

  await page.clock.runFor(3000); // first at 4000 ms
  assert.deepEqual(await state(), [["✓ first", "0"], ["✓ second", "1"]]);
  await page.clock.runFor(299); // first at 4299 ms
  assert.deepEqual(await state(), [["✓ first", "0"], ["✓ second", "1"]]);
  await page.clock.runFor(1); // first at 4300 ms
  assert.deepEqual(await state(), [["✓ second", "1"]]);
  await page.clock.runFor(999); // second at 4299 ms
  assert.deepEqual(await state(), [["✓ second", "0"]]);
  await page.clock.runFor(1);
  assert.deepEqual(await toastTexts(page), []);
});

const TABS = [
  ["computers", "loadComputers"],
  ["status", "loadSystemStatus"],
  ["sessions", "loadSessions"],
  ["policies", "loadPolicies"],
  ["users", "loadUsers"],
  ["audit", "loadAuditLogs"],
  ["enroll", "loadSystemStatus"]
];
const LOADERS = [...new Set(TABS.map(([, loader]) => loader))];

async function shellState(page) {
  return page.evaluate(() => ({
    shown: [...document.querySelectorAll("#stMainWorkspace > section")].filter((s) => s.style.display !== "none").map((s) => [s.id, s.style.display]),
    dark: document.getElementById("stMainWorkspace").classList.contains("admin-dark-mode"),
    bar: document.getElementById("stAdminSubbar").classList.contains("visible"),
    adminBtn: document.getElementById("btnToolbarAdminConsole").classList.contains("active-mode"),
    activeTabs: [...document.querySelectorAll("#navTabs .tab-btn.active")].map((b) => b.dataset.tab)
  }));
}

test("tab buttons show one section each and start its loader", async (t) => {
  const page = await loggedInConsole(t, { paused: true });
  await page.click("#btnToolbarAdminConsole");
  for (const [tab, loader] of [...TABS.slice(1), TABS[0]]) {
    await t.test(tab, async () => {
      await spyOnPageFunctions(page, LOADERS);
      await page.click(`#navTabs .tab-btn[data-tab="${tab}"]`);
      const state = await shellState(page);
      const expectedCalls = Object.fromEntries(LOADERS.map((name) => [name, name === loader ? 1 : 0]));
      assert.deepEqual(await callCounts(page), expectedCalls);
      assert.deepEqual(state, {
        shown: [[`tab-${tab}`, tab === "computers" ? "flex" : "block"]],
        dark: tab !== "computers",
        bar: true,
        adminBtn: true,
        activeTabs: [tab]
      });
    });
  }
});

test("Admin Tools toggles the administration bar without changing the section", async (t) => {
  const page = await loggedInConsole(t);
  await page.click("#btnToolbarAdminConsole");
  let state = await shellState(page);
  assert.deepEqual([state.bar, state.adminBtn, state.shown[0][0]], [true, true, "tab-computers"]);
  await page.click("#btnToolbarAdminConsole");
  state = await shellState(page);
  assert.deepEqual([state.bar, state.adminBtn, state.shown[0][0]], [false, false, "tab-computers"]);

  // Back to Computers keeps the bar; the workspace turns light again.
  await page.click('#btnToolbarAdminConsole');
  await page.click('#navTabs .tab-btn[data-tab="audit"]');
  await page.click("text=✕ Back to Computers");
  state = await shellState(page);
  assert.deepEqual(state, { shown: [["tab-computers", "flex"]], dark: false, bar: true, adminBtn: true, activeTabs: ["computers"] });
});

test("the account menu opens, closes on outside clicks, and its items switch tabs", async (t) => {
  const page = await loggedInConsole(t);
  const menuOpen = () => page.evaluate(() => document.getElementById("stAccountMenu").classList.contains("open"));

  await page.click("#stAccountDropdownTrigger");
  assert.equal(await menuOpen(), true);
  assert.equal(await page.textContent("#menuGatewayHost"), new URL(gateway.url).host);
  await page.click(".st-menu-header");
  assert.equal(await menuOpen(), true, "a click inside the menu keeps it open");
  await page.click("#stAccountDropdownTrigger");
  assert.equal(await menuOpen(), false, "the trigger toggles");
  await page.click("#stAccountDropdownTrigger");
  await page.click("#orvaStatusBar");
  assert.equal(await menuOpen(), false, "a click elsewhere closes it");

  const items = [
    ["📊 Gateway Status & STUN", "status"],
    ["🎥 Session Recordings", "sessions"],
    ["🛡 Security Policies & Blank Screen", "policies"],
    ["👥 Users & Groups", "users"],
    ["📜 Security Syslog", "audit"],
    ["🚀 Deploy Streamer Package", "enroll"],
    ["💻 Computer List (ORVA View)", "computers"]
  ];
  for (const [label, tab] of items) {
    await t.test(label, async () => {
      await page.click("#stAccountDropdownTrigger");
      await page.click(`#stAccountMenu >> text=${label}`);
      assert.equal(await menuOpen(), false);
      const state = await shellState(page);
      assert.equal(state.shown[0][0], `tab-${tab}`);
      assert.deepEqual(state.activeTabs, [tab]);
      assert.equal(state.bar, true);
    });
  }

  await page.click("#stAccountDropdownTrigger");
  await page.click("#stAccountMenu >> text=🌐 Change Gateway Server...");
  assert.equal(await menuOpen(), false);
  assert.equal(await page.evaluate(() => document.getElementById("modalGatewaySwitch").classList.contains("active")), true);
});

test("Add Computer opens the deployment tab; ↻ refreshes list and status", async (t) => {
  const page = await loggedInConsole(t, { paused: true });
  await spyOnPageFunctions(page, ["loadComputers", "loadSystemStatus"]);
  await page.click("#btnToolbarAddComputer");
  assert.equal((await shellState(page)).shown[0][0], "tab-enroll");
  await page.click("#btnRefreshComputers");
  assert.deepEqual(await callCounts(page), { loadComputers: 1, loadSystemStatus: 2 });
  assert.deepEqual(await toastTexts(page), ["✓ Computer list refreshed"]);
});
