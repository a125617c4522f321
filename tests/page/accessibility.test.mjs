// Accessibility of the console in Chromium against the real client and the demo gateway: axe-core
// on every screen and state (no serious or critical violation; a summary per screen goes to
// test-results/page/accessibility.json and the test's output), and the main flows walked with the
// keyboard alone, the focus always on a visible control that shows it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { newContext, resultsDir } from "../support/js/stack.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { login, openConsole } from "../support/js/console.mjs";
import { IMPACTS, animationsEnded, axeViolations, failingText, focusInPage, summarise } from "../support/js/accessibility.mjs";
import { connect, onlineStreamer } from "../support/js/session.mjs";
import { DEMO_LOGIN, DEMO_PASSWORD } from "../support/js/stack.mjs";
import { waitUntil } from "../support/js/wait-until.mjs";

const stack = useSessionStack();

// Moderate findings left as they are, by rule, with the reason; the summary names them.
const MODERATE_LEFT = {};


// Waits until an element that `selector` matches is laid out on the page.
const shown = (page, selector) => waitUntil(() => page.evaluate((sel) => [...document.querySelectorAll(sel)].some((el) => el.getClientRects().length > 0), selector), { what: selector, timeoutMs: 20000 });

const isActive = (id) => (page) => page.waitForFunction((el) => document.getElementById(el).classList.contains("active"), id);

// The screens and states, in the order one logged-in page goes through them: a name, what part of
// the page axe looks at (the whole document when none) and how the page gets there.
const SCREENS = [
  { name: "login", scope: "#loginModal", enter: async () => {} },
  {
    name: "login with an error", scope: "#loginModal", enter: async (page) => {
      await page.fill("#loginEmail", "nobody@orva.local");
      await page.fill("#loginPassword", "wrong");
      await page.click("#btnLogin");
      await page.waitForFunction(() => document.getElementById("loginError").style.display === "block");
    }
  },
  {
    name: "computer list with a selection", enter: async (page) => {
      await login(page);
      await shown(page, "#orvaComputerDetail .st-detail-bar");
    }
  },
  {
    name: "account menu", scope: "#stMainToolbar", enter: async (page) => {
      await page.click("#stAccountDropdownTrigger");
      await shown(page, "#stAccountMenu.open");
    }
  },
  {
    name: "gateway switcher", scope: "#modalGatewaySwitch", enter: async (page) => {
      await page.keyboard.press("Escape");
      await page.evaluate(() => { closeStAccountMenu(); openGatewaySwitchModal(); });
      await isActive("modalGatewaySwitch")(page);
    },
    leave: (page) => page.evaluate(() => closeModal("modalGatewaySwitch"))
  },
  ...[["sysinfo", "#sysInfoContainer .manage-card, #sysInfoContainer table"], ["processes", "#remoteProcessTableBody button"],
    ["services", "#remoteServicesTableBody button"], ["software", "#remoteSoftwareTableBody tr td:nth-child(2)"], ["terminal", "#remoteTerminalInput"]]
    .map(([tab, loaded]) => ({
      name: `management window: ${tab}`, scope: "#modalRemoteManage", enter: async (page) => {
        await page.evaluate(({ id, name, tab }) => openRemoteManage(id, name, tab), { ...firstComputer(), tab });
        await shown(page, `#mgmtPane-${tab} ${loaded}`.replace(`#mgmtPane-${tab} #`, "#"));
      },
      leave: (page) => page.evaluate(() => closeRemoteManage())
    })),
  // Each tab with what shows that its load has been drawn.
  ...[["status", ".stat-value"], ["sessions", "#sessionTableBody button"], ["policies", "#polRecordingBadge"],
    ["users", "#usersTableBody .badge"], ["audit", "#auditTableBody tr:nth-child(2)"], ["enroll", "#cmdInstallWin"]].map(([tab, loaded]) => ({
    name: `administration: ${tab}`, enter: async (page) => {
      await page.evaluate((name) => switchTab(name), tab);
      await shown(page, `#tab-${tab} ${loaded}`.replace(`#tab-${tab} #`, "#"));
    }
  })),
  {
    name: "add user form", scope: "#modalAddUser", enter: async (page) => {
      await page.evaluate(() => switchTab("users"));
      await page.click("#btnAddUser");
      await isActive("modalAddUser")(page);
    },
    leave: (page) => page.evaluate(() => closeModal("modalAddUser"))
  },
  {
    name: "create group form", scope: "#modalAddGroup", enter: async (page) => {
      await page.click("#btnAddGroup");
      await isActive("modalAddGroup")(page);
    },
    leave: (page) => page.evaluate(() => closeModal("modalAddGroup"))
  },
  {
    name: "SIEM forwarding form", scope: "#modalSyslogConfig", enter: async (page) => {
      await page.evaluate(() => { switchTab("audit"); openSyslogConfig(); });
      await isActive("modalSyslogConfig")(page);
    },
    leave: (page) => page.evaluate(() => closeModal("modalSyslogConfig"))
  },
  {
    name: "confirm dialog", scope: "#modalOrvaDialog", enter: async (page) => {
      await page.evaluate(() => { window.__answer = orvaConfirm("Delete Recording", "Delete this recording?"); });
      await isActive("modalOrvaDialog")(page);
    },
    leave: (page) => page.click("#orvaDialogCancelBtn")
  },
  {
    name: "prompt dialog", scope: "#modalOrvaDialog", enter: async (page) => {
      await page.evaluate(() => { window.__answer = orvaPrompt("Rename", "New name:", "Finance-WS-07"); });
      await isActive("modalOrvaDialog")(page);
    },
    leave: (page) => page.click("#orvaDialogCancelBtn")
  },
  {
    name: "toasts", scope: "#toastContainer", enter: async (page) => {
      await page.evaluate(() => { showToast("Computer list refreshed"); showToast("Failed to load users", "error"); });
      await page.waitForFunction(() => document.querySelectorAll("#toastContainer .toast").length >= 2);
    }
  },
  {
    name: "recording player", scope: "#playbackModal", enter: async (page) => {
      await page.evaluate(() => switchTab("sessions"));
      await page.locator("#sessionTableBody button", { hasText: "▶ Play" }).first().click();
      await isActive("playbackModal")(page);
      await page.waitForFunction(() => document.getElementById("playbackScrubber").max > 0);
    },
    leave: (page) => page.evaluate(() => closePlaybackModal())
  },
  {
    name: "session window", scope: "#remoteModal", enter: async (page) => {
      await page.evaluate(() => switchTab("computers"));
      await connect(page, onlineStreamer(stack.gateway));
      await page.waitForFunction(() => /Relay|Direct|P2P/.test(document.getElementById("modalLatency").textContent) && !/Connecting/.test(document.getElementById("modalLatency").textContent));
    }
  },
  {
    name: "session window: file drawer", scope: "#remoteModal", enter: async (page) => {
      await page.evaluate(() => toggleFileDrawer());
      await shown(page, "#fileDrawer.open #remoteFileList .fd-row");
    }
  },
  {
    name: "session window: transfer progress", scope: "#remoteModal", enter: async (page) => {
      await page.evaluate(() => updateTransferProgressHUD("⬆ Sending", "report.pdf", 512 * 1024, 2 * 1024 * 1024));
      await shown(page, "#transferProgress:not([hidden])");
    },
    leave: (page) => page.evaluate(() => { document.getElementById("transferProgress").hidden = true; toggleFileDrawer(); })
  },
  {
    name: "session window: chat drawer", scope: "#remoteModal", enter: async (page) => {
      await page.evaluate(() => toggleChatDrawer());
      await shown(page, "#chatDrawer.open");
    },
    leave: (page) => page.evaluate(() => toggleChatDrawer())
  },
  {
    name: "session window: connection lost", scope: "#remoteModal", enter: async (page) => {
      await page.evaluate(() => showSessionDropped(true));
    },
    leave: (page) => page.evaluate(() => { showSessionDropped(false); disconnectSession(); })
  }
];

// The first computer the demo gateway lists, as the management window takes it.
const firstComputer = () => ({ id: stack.gateway.state.streamers[0].id, name: stack.gateway.state.streamers[0].name });

test("axe finds no serious or critical violation on any screen", async (t) => {
  const context = await newContext(stack.browser);
  t.after(() => context.close());
  const page = await openConsole(context, stack.client.url);
  const summary = [];
  const failures = [];
  for (const screen of SCREENS) {
    await screen.enter(page);
    // The overlays fade in over 0.25 s; axe reads colours as they are painted.
    await animationsEnded(page);
    const found = await axeViolations(page, screen.scope);
    const line = summarise(screen.name, found);
    line.left = (line.rules.moderate || []).map((rule) => `${rule} — ${MODERATE_LEFT[rule.split(" ")[0]] || "not yet explained"}`);
    summary.push(line);
    const failing = failingText(found);
    if (failing) failures.push(`${screen.name}:\n${failing}`);
    if (screen.leave) await screen.leave(page);
  }
  await writeFile(path.join(resultsDir, "accessibility.json"), JSON.stringify(summary, null, 2));
  const table = summary.map((s) => `${s.screen.padEnd(40)} ${IMPACTS.map((i) => `${i} ${s.counts[i]}`).join("  ")}${s.left.length ? "\n    " + s.left.join("\n    ") : ""}`);
  console.log(table.join("\n"));
  assert.equal(failures.join("\n\n"), "");
});

// --- The keyboard walk -----------------------------------------------------------------------

// Where the focus is, and that it is where a keyboard user can see and use it.
async function assertFocus(page, step) {
  await animationsEnded(page);
  const focus = await page.evaluate(focusInPage);
  assert.equal(focus.onBody, false, `${step}: the focus is lost to the page's body`);
  assert.ok(focus.visible && focus.focusable, `${step}: the focus is on ${focus.what}, which is not a visible control`);
  assert.ok(focus.indicator, `${step}: the focus on ${focus.what} does not show`);
  return focus;
}

// Presses `key` until the focused element matches `selector` (checking the focus at each press).
async function pressUntil(page, key, selector, step, limit = 60) {
  for (let i = 0; i < limit; i++) {
    if (await page.evaluate((sel) => document.activeElement && document.activeElement.matches(sel), selector)) return assertFocus(page, step);
    await page.keyboard.press(key);
    await assertFocus(page, `${step} (${key} ${i + 1})`);
  }
  throw new Error(`${step}: ${limit} presses of ${key} did not reach ${selector}`);
}

const press = async (page, key, step) => {
  await page.keyboard.press(key);
  return assertFocus(page, step);
};

test("the main flows work from the keyboard alone, the focus always on a visible control that shows it", async (t) => {
  stack.gateway.control.reset();
  stack.gateway.control.setDirectMode("off");
  // A recording long enough to be still playing while the walk changes its speed and pauses it.
  const recording = stack.gateway.control.addSession({ recording: { frames: 600 } }).id;
  const sent = "keyboard-walk.txt";
  await writeFile(path.join(stack.client.home, sent), "sent from the keyboard\n");
  const context = await newContext(stack.browser);
  t.after(() => context.close());
  const page = await openConsole(context, stack.client.url);
  const snap = (name) => page.screenshot({ path: path.join(resultsDir, `focus-${name}.png`) });

  // Log in.
  await assertFocus(page, "login window");
  await page.keyboard.type(DEMO_LOGIN);
  await press(page, "Tab", "to the password");
  await page.keyboard.type(DEMO_PASSWORD);
  await snap("login");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("loginModal").style.display === "none");
  await page.waitForFunction(() => document.querySelectorAll("#orvaComputerList .st-computer-row").length > 0);
  await assertFocus(page, "after the login");

  // Find a computer: "/" goes to the search, the list shows the match, Tab reaches it.
  const target = onlineStreamer(stack.gateway, (s) => s.platform === "windows");
  await press(page, "/", "the search shortcut");
  await page.keyboard.type(target.name);
  await page.waitForFunction((name) => [...document.querySelectorAll("#orvaComputerList .st-row-name")].map((el) => el.textContent).join() === name, target.name);
  await pressUntil(page, "Tab", "#orvaComputerList", "to the list");
  await press(page, "Home", "select the match");
  await page.waitForFunction((name) => document.querySelector("#orvaComputerList .st-computer-row.selected .st-row-name")?.textContent === name, target.name);
  await snap("list");

  // Its management window on the processes, and End Task on one of them.
  await pressUntil(page, "Tab", "#orvaComputerDetail .st-action-taskmgr", "to TaskMgr");
  await press(page, "Enter", "open the management window");
  await page.waitForFunction(() => document.getElementById("modalRemoteManage").classList.contains("active"));
  await page.waitForFunction(() => document.querySelector("#remoteProcessTableBody button"));
  await pressUntil(page, "Tab", "#procSearchInput", "to the process filter");
  await page.keyboard.type("EXCEL");
  await page.waitForFunction(() => document.querySelectorAll("#remoteProcessTableBody button").length === 1);
  await pressUntil(page, "Tab", "#remoteProcessTableBody button", "to End Task");
  await snap("manage-end-task");
  await press(page, "Enter", "End Task");
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === "orvaDialogOkBtn");
  await snap("confirm");
  await press(page, "Enter", "confirm the end");
  await page.waitForFunction(() => [...document.querySelectorAll("#toastContainer .toast")].some((el) => el.textContent.includes("Terminated")));
  await page.waitForFunction(() => document.getElementById("remoteProcessTableBody").textContent.includes("No matching processes"));
  await assertFocus(page, "after the process ended");
  await press(page, "Escape", "close the management window");
  assert.equal(await page.evaluate(() => document.getElementById("modalRemoteManage").classList.contains("active")), false);

  // Connect (Enter in the list), the file drawer, send a file, chat, disconnect.
  await pressUntil(page, "Shift+Tab", "#orvaComputerList", "back to the list");
  // The session window opens once the gateway has answered: the focus is checked there.
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("remoteModal").classList.contains("active") && /Relay/.test(document.getElementById("modalLatency").textContent) && !/Connecting/.test(document.getElementById("modalLatency").textContent));
  const picture = await assertFocus(page, "the session window");
  assert.match(picture.what, /^canvas#desktopCanvas/);
  await press(page, "Escape", "to the session toolbar");
  await pressUntil(page, "Tab", '[data-drawer="fileDrawer"]', "to Files");
  await press(page, "Enter", "open the file drawer");
  await page.waitForFunction((name) => [...document.querySelectorAll("#localFileList .fd-row-name")].some((el) => el.textContent === name), sent);
  await pressUntil(page, "Tab", `#localFileList button[aria-label^="Send ${sent}"]`, "to the file's Send");
  await snap("file-drawer");
  await press(page, "Enter", "send the file");
  await page.waitForFunction(() => /100%/.test(document.getElementById("transferAnnouncer").textContent));
  await assertFocus(page, "after the transfer");
  await pressUntil(page, "Tab", '[data-drawer="chatDrawer"]', "to Chat");
  await press(page, "Enter", "open the chat");
  const chatField = await assertFocus(page, "in the chat");
  assert.match(chatField.what, /^input#chatInputText/);
  await page.keyboard.type("Hello from the keyboard");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("chatMessagesContainer").textContent.includes("Hello from the keyboard"));
  await snap("chat");
  await press(page, "Escape", "back to the session toolbar");
  await pressUntil(page, "Tab", "#btnDisconnectSession", "to Disconnect");
  await press(page, "Enter", "disconnect");
  await page.waitForFunction(() => !document.getElementById("remoteModal").classList.contains("active"));
  await assertFocus(page, "after the session");

  // Add a user: Admin Tools, the users tab, the form, Enter.
  await pressUntil(page, "Shift+Tab", "#btnToolbarAdminConsole", "to Admin Tools");
  await press(page, "Enter", "show the administration bar");
  await pressUntil(page, "Tab", '#navTabs [data-tab="users"]', "to the users tab");
  await press(page, "Enter", "show the users");
  await pressUntil(page, "Tab", "#btnAddUser", "to Add User");
  await press(page, "Enter", "open the form");
  await page.waitForFunction(() => document.getElementById("modalAddUser").classList.contains("active"));
  const field = await assertFocus(page, "the form");
  assert.match(field.what, /^input#newUserFullName/);
  await page.keyboard.type("Kim Keyboard");
  await press(page, "Tab", "to the e-mail");
  await page.keyboard.type("kim.keyboard@example.com");
  await press(page, "Tab", "to the password");
  await page.keyboard.type("keyboard-only-1");
  await snap("add-user");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.getElementById("modalAddUser").classList.contains("active"));
  await page.waitForFunction(() => document.getElementById("usersTableBody").textContent.includes("kim.keyboard@example.com"));
  const back = await assertFocus(page, "after the form");
  assert.match(back.what, /^button#btnAddUser/);
  assert.ok(stack.gateway.state.users.some((u) => u.email === "kim.keyboard@example.com"));

  // Play a recording at 2x.
  await pressUntil(page, "Shift+Tab", '#navTabs [data-tab="sessions"]', "to the recordings tab");
  await press(page, "Enter", "show the recordings");
  await page.waitForFunction((tag) => [...document.querySelectorAll("#sessionTableBody .telemetry-tag")].some((el) => el.textContent === tag), `${recording.slice(0, 8)}...`);
  const row = await page.evaluate((tag) => [...document.querySelectorAll("#sessionTableBody tr")].findIndex((tr) => [...tr.querySelectorAll(".telemetry-tag")].some((el) => el.textContent === tag)) + 1, `${recording.slice(0, 8)}...`);
  await pressUntil(page, "Tab", `#sessionTableBody tr:nth-child(${row}) .session-actions .btn-primary`, "to Play");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("playbackModal").classList.contains("active") && document.getElementById("playbackScrubber").max > 0);
  await assertFocus(page, "the player");
  await pressUntil(page, "Tab", "#playbackSpeed", "to the speed");
  await press(page, "ArrowDown", "2x");
  assert.equal(await page.evaluate(() => playbackSpeed), 2);
  // The player starts playing as it opens; its button pauses and plays again.
  await pressUntil(page, "Shift+Tab", "#btnPlayPause", "back to the play button");
  await press(page, "Enter", "pause");
  assert.equal(await page.evaluate(() => playbackTimer), null);
  const paused = await page.evaluate(() => Number(document.getElementById("playbackScrubber").value));
  await press(page, "Enter", "play");
  await page.waitForFunction((at) => playbackTimer !== null && playbackSpeed === 2 && Number(document.getElementById("playbackScrubber").value) > at, paused);
  await snap("player");
  await press(page, "Escape", "close the player");
  assert.equal(await page.evaluate(() => document.getElementById("playbackModal").classList.contains("active")), false);
});
