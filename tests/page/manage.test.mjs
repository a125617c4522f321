// The management window in Chromium against the real client and the demo gateway's agents:
// each view's load, filters, badges, actions, the remote shell, failures and the focus.
import { beforeEach, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { newContext, resultsDir } from "../support/js/stack.mjs";
import { login, openConsole, waitForToast } from "../support/js/console.mjs";
import { connect, hostMessages, inputCount, onlineStreamer, sessionConsole } from "../support/js/session.mjs";
import { browser, client, gateway, useConsoleStack } from "../support/js/console-stack.mjs";

const FINANCE = { id: "3f6c2a10-8e4b-4d2a-9b1e-5c7d0e2f4a11", name: "Finance-WS-07" };
const KIOSK = { id: "6d3a9c58-0b7e-4f12-8a46-e91c27b5d0f3", name: "kiosk-bsd-01" };
const RPC = "/api/v1/streamers/rpc";

useConsoleStack();

beforeEach(() => gateway.control.reset());

// A logged-in console with the management window open on `computer` and `tab`.
async function managing(t, computer = FINANCE, tab = "sysinfo") {
  const context = await newContext(browser);
  t.after(() => context.close());
  const page = await openConsole(context, client.url);
  await login(page);
  await page.waitForSelector("#orvaComputerList .st-computer-row");
  await page.evaluate(({ id, name, tab }) => openRemoteManage(id, name, tab), { ...computer, tab });
  return page;
}

// The rows of a table body as arrays of cell texts, once it is no longer loading.
async function tableRows(page, bodyId) {
  await page.waitForFunction((id) => !/^(Loading|Fetching|Querying|Scanning)/.test(document.getElementById(id).textContent), bodyId);
  return page.$$eval(`#${bodyId} tr`, (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
}

async function answerDialog(page, ok) {
  await page.waitForFunction(() => document.getElementById("modalOrvaDialog").classList.contains("active"));
  const shown = [await page.textContent("#orvaDialogTitle"), await page.textContent("#orvaDialogMessage")];
  await page.click(ok ? "#orvaDialogOkBtn" : "#orvaDialogCancelBtn");
  return shown;
}

// Bodies of the agent RPCs the page sends from now on.
function recordRpcs(page) {
  const seen = [];
  page.on("request", (req) => { if (new URL(req.url()).pathname === RPC) seen.push(JSON.parse(req.postData())); });
  return seen;
}

test("opening: title, the five tabs, the active pane, and stacking above the session window", async (t) => {
  const page = await managing(t, FINANCE, "processes");
  const shown = await page.evaluate(() => ({
    title: document.getElementById("manageModalTitle").textContent,
    badge: document.querySelector("#modalRemoteManage .manage-badge").textContent,
    tabs: [...document.querySelectorAll("#modalRemoteManage [id^='btnMgmtTab-']")].map((b) => [b.id, b.textContent, b.classList.contains("btn-primary")]),
    panes: [...document.querySelectorAll("#modalRemoteManage [id^='mgmtPane-']")].filter((p) => !p.hidden).map((p) => p.id),
    z: ["remoteModal", "modalRemoteManage", "modalOrvaDialog"].map((id) => Number(getComputedStyle(document.getElementById(id)).zIndex)),
    width: document.querySelector("#modalRemoteManage .modal-box").getBoundingClientRect().width
  }));
  assert.equal(shown.title, "Endpoint Management — Finance-WS-07");
  assert.equal(shown.badge, "REMOTE OPS");
  assert.deepEqual(shown.tabs, [
    ["btnMgmtTab-sysinfo", "🖥️ System Inventory", false],
    ["btnMgmtTab-processes", "⚡ Running Processes (Task Manager)", true],
    ["btnMgmtTab-services", "⚙️ System Services", false],
    ["btnMgmtTab-software", "📦 Installed Software (Uninstall)", false],
    ["btnMgmtTab-terminal", "💻 Remote Command / PowerShell", false]
  ]);
  assert.deepEqual(shown.panes, ["mgmtPane-processes"]);
  assert.ok(shown.z[0] < shown.z[1] && shown.z[1] < shown.z[2], `z-index order ${shown.z}`);
  assert.ok(shown.width <= 980);
  const rows = await tableRows(page, "remoteProcessTableBody");
  assert.deepEqual(rows.find((r) => r[0] === "4120"), ["4120", "explorer", "Program Manager", "148.6 MB", "402.7", "✕ End Task"]);
  assert.deepEqual(rows.find((r) => r[0] === "4"), ["4", "System", "-", "0.1 MB", "1843.2", "✕ End Task"]);
  await page.screenshot({ path: path.join(resultsDir, "manage-processes.png") });
});

test("inventory: three cards, disks, and the fallbacks of a sparse agent", async (t) => {
  const page = await managing(t, FINANCE);
  const cards = async () => {
    await page.waitForFunction(() => document.querySelectorAll("#sysInfoContainer .manage-card").length === 3 || document.querySelector("#sysInfoContainer .manage-error"));
    return page.$$eval("#sysInfoContainer .manage-card", (els) => els.map((c) => [...c.children].map((l) => l.textContent)));
  };
  const finance = await cards();
  assert.deepEqual(finance.map((c) => c[0]), ["🖥️ Operating System", "⚡ Processor & Graphics", "🧠 Memory, Hardware & Storage"]);
  assert.ok(finance[2].includes("💾 C: — 211.4 GB free of 475.8 GB"), finance[2].join("|"));
  assert.ok(finance[2].includes("💾 D: — 802.1 GB free of 931.5 GB"));
  assert.ok(finance[1].includes("CPU Load:18.6%"));

  const cases = [
    ["no Disks, CPULoad 0 (kiosk)", null, KIOSK, ["CPU Load:0%"], ["💾 Primary Disk Online"]],
    ["bare answer", { os: "linux", cpus: 4, arch: "amd64" }, FINANCE,
      ["CPU:4 Cores", "Physical Cores / Logical:4 / 4", "CPU Load:Active", "GPU:Standard Display Adapter", "Active Monitors:1"],
      ["BIOS Serial:N/A", "Total RAM:N/A GB ( GB Free)", "💾 Primary Disk Online"]]
  ];
  for (const [name, answer, computer, cpuLines, memoryLines] of cases) {
    await t.test(name, async () => {
      if (answer) gateway.control.failNext({ path: RPC, status: 200, body: answer });
      await page.evaluate(({ id, name }) => openRemoteManage(id, name, "sysinfo"), computer);
      await page.waitForFunction(() => !/^Querying/.test(document.getElementById("sysInfoContainer").textContent));
      const shown = await cards();
      for (const line of cpuLines) assert.ok(shown[1].includes(line), `${line} in ${shown[1].join("|")}`);
      for (const line of memoryLines) assert.ok(shown[2].includes(line), `${line} in ${shown[2].join("|")}`);
      if (answer) assert.deepEqual(shown[0].slice(1, 3), ["OS:linux", "Version / Build: (amd64)"]);
    });
  }
});

test("filters: typing 12 finds PID 4120; services and software by their fields", async (t) => {
  const page = await managing(t, FINANCE, "processes");
  await tableRows(page, "remoteProcessTableBody");
  const rpcs = recordRpcs(page);
  const cases = [
    ["PID digits", "procSearchInput", "remoteProcessTableBody", "12", (rows) => rows.map((r) => r[0]), ["112", "812", "1212", "4120", "7312"]],
    ["window title", "procSearchInput", "remoteProcessTableBody", "INBOX", (rows) => rows.map((r) => r[1]), ["OUTLOOK"]],
    ["no process", "procSearchInput", "remoteProcessTableBody", "nothing-like-this", (rows) => rows, [["No matching processes"]]],
    ["service status", "svcSearchInput", "remoteServicesTableBody", "paused", (rows) => rows.map((r) => r[0]), ["MSSQL$SQLEXPRESS"]],
    ["service display name", "svcSearchInput", "remoteServicesTableBody", "print", (rows) => rows.map((r) => r[0]), ["Spooler"]],
    ["no service", "svcSearchInput", "remoteServicesTableBody", "zzz", (rows) => rows, [["No matching services found"]]],
    ["software publisher", "softSearchInput", "remoteSoftwareTableBody", "igor", (rows) => rows.map((r) => r[0]), ["7-Zip 23.01 (x64)"]],
    ["no software", "softSearchInput", "remoteSoftwareTableBody", "zzz", (rows) => rows, [["No matching applications found"]]]
  ];
  for (const [name, inputId, bodyId, text, pick, expected] of cases) {
    await t.test(name, async () => {
      const tab = { procSearchInput: "processes", svcSearchInput: "services", softSearchInput: "software" }[inputId];
      if (!(await page.isVisible(`#${inputId}`))) {
        await page.click(`#btnMgmtTab-${tab}`);
        await tableRows(page, bodyId);
      }
      const before = rpcs.length;
      await page.fill(`#${inputId}`, text);
      assert.deepEqual(pick(await tableRows(page, bodyId)), expected);
      assert.equal(rpcs.length, before, "filtering makes no call");
      await page.fill(`#${inputId}`, "");
    });
  }
});

test("service badges by status", async (t) => {
  const page = await managing(t, FINANCE, "processes");
  await tableRows(page, "remoteProcessTableBody");
  gateway.control.failNext({ path: RPC, status: 200, body: { services: [
    { Name: "a", Status: "Running" }, { Name: "b", Status: "Stopped" }, { Name: "c", Status: "Paused" }, { Name: "d" },
    { Name: "e", Status: "active (running)" }, { Name: "f", DisplayName: "<b>F</b>", StartType: "Manual" }
  ] } });
  await page.click("#btnMgmtTab-services");
  await tableRows(page, "remoteServicesTableBody");
  const badges = await page.$$eval("#remoteServicesTableBody tr", (rows) => rows.map((r) => {
    const badge = r.querySelector(".badge");
    return [r.cells[0].textContent, r.cells[1].textContent, badge.textContent, badge.classList.contains("badge-online") ? "online" : "offline", r.cells[3].textContent,
      [...r.querySelectorAll("button")].map((b) => `${b.textContent}|${b.title}`).join(" ")];
  }));
  const buttons = "▶ Start|Start Service 🔄 Restart|Restart Service ⏹ Stop|Stop Service";
  assert.deepEqual(badges, [
    ["a", "a", "Running", "online", "Auto", buttons],
    ["b", "b", "Stopped", "offline", "Auto", buttons],
    ["c", "c", "Paused", "offline", "Auto", buttons],
    ["d", "d", "Unknown", "offline", "Auto", buttons],
    ["e", "e", "active (running)", "online", "Auto", buttons],
    ["f", "<b>F</b>", "Unknown", "offline", "Manual", buttons]
  ]);
});

test("end task and service control: confirm texts, agent answers, reloads", async (t) => {
  const page = await managing(t, FINANCE, "processes");
  await tableRows(page, "remoteProcessTableBody");
  const endTask = (pid) => page.locator("#remoteProcessTableBody tr", { has: page.locator("td:first-child", { hasText: new RegExp(`^${pid}$`) }) }).locator("button");

  await endTask(4120).click();
  assert.deepEqual(await answerDialog(page, true), ["Terminate Remote Process", 'Are you sure you want to forcibly terminate process "explorer" (PID: 4120) on Finance-WS-07?']);
  await waitForToast(page, "Terminated explorer (PID 4120)");
  await page.waitForFunction(() => ![...document.querySelectorAll("#remoteProcessTableBody td:first-child")].some((td) => td.textContent === "4120"));

  await endTask(4).click();
  await answerDialog(page, true);
  assert.equal((await waitForToast(page, "Failed to kill process")).text, "⚠️ Failed to kill process: Access denied: System is a protected system process");

  await page.click("#btnMgmtTab-services");
  await tableRows(page, "remoteServicesTableBody");
  const serviceButton = (name, label) => page.locator("#remoteServicesTableBody tr", { has: page.locator("td:first-child", { hasText: new RegExp(`^${name.replace("$", "\\$")}$`) }) }).getByRole("button", { name: label });
  await serviceButton("Audiosrv", "⏹ Stop").click();
  assert.deepEqual(await answerDialog(page, true), ["STOP System Service", 'Are you sure you want to STOP service "Audiosrv" on Finance-WS-07?']);
  await waitForToast(page, "Service Audiosrv (stop) completed");
  await page.waitForFunction(() => [...document.querySelectorAll("#remoteServicesTableBody tr")].some((r) => r.cells[0].textContent === "Audiosrv" && r.cells[2].textContent === "Stopped"));

  await serviceButton("OrvaStreamer", "⏹ Stop").click();
  await answerDialog(page, true);
  assert.equal((await waitForToast(page, "Service stop failed")).text, "⚠️ Service stop failed: The ORVA Streamer Agent cannot stop itself; use restart");

  const rpcs = recordRpcs(page);
  await serviceButton("W32Time", "🔄 Restart").click();
  assert.equal((await answerDialog(page, false))[0], "RESTART System Service");
  assert.deepEqual(rpcs, []);
});

test("uninstall acts on the second visible row; quiet command first; System has no button", async (t) => {
  const page = await managing(t, FINANCE, "software");
  const all = await tableRows(page, "remoteSoftwareTableBody");
  assert.deepEqual(all.find((r) => r[0] === "Microsoft Edge WebView2 Runtime").slice(3), ["System"]);
  assert.deepEqual(all.find((r) => r[0] === "Slack (Machine - MSI)").slice(3), ["🗑 Uninstall"]);

  const rpcs = recordRpcs(page);
  await page.fill("#softSearchInput", "inc");
  const shown = await tableRows(page, "remoteSoftwareTableBody");
  assert.deepEqual(shown.map((r) => r[0]), ["Slack (Machine - MSI)", "Zoom Workplace (64-bit)"]);
  await page.locator("#remoteSoftwareTableBody tr").nth(1).getByRole("button").click();
  assert.deepEqual(await answerDialog(page, true), ["Remote Software Uninstaller",
    'Launch uninstaller for "Zoom Workplace (64-bit)" on Finance-WS-07?\nCommand: MsiExec.exe /X{8E4D2A1C-7B3F-4C9E-A0D5-6F2B1E8C3A79}']);
  await waitForToast(page, "Uninstaller launched for Zoom Workplace (64-bit)");
  assert.deepEqual(rpcs.at(-1), { streamer_id: FINANCE.id, action: "uninstall_software",
    params: { name: "Zoom Workplace (64-bit)", uninstall_string: "MsiExec.exe /X{8E4D2A1C-7B3F-4C9E-A0D5-6F2B1E8C3A79}" } });
  // The view is not reloaded after an uninstall.
  assert.equal(rpcs.filter((r) => r.action === "software").length, 0);

  // Both commands registered: the quiet one runs.
  await page.fill("#softSearchInput", "notepad");
  await page.locator("#remoteSoftwareTableBody tr").first().getByRole("button").click();
  assert.match((await answerDialog(page, true))[1], /\nCommand: "C:\\Program Files\\Notepad\+\+\\uninstall\.exe" \/S$/);
  await waitForToast(page, "Uninstaller launched for Notepad++ (64-bit x64)");
});

test("remote shell: echo with PS, outputs in the order the answers arrive, exit codes, clear", async (t) => {
  const page = await managing(t, FINANCE, "terminal");
  await page.waitForFunction(() => document.activeElement.id === "remoteTerminalInput");
  const output = () => page.textContent("#remoteTerminalOutput");
  assert.equal(await output(), "ORVA Remote Background Shell Ready (Zero-Interruption 1-to-1 Console).\nType any PowerShell, CMD, or Bash command below and press Enter.\n");

  // The first command's request is held back until the second one has been answered.
  let releaseFirst;
  const firstHeld = new Promise((resolve) => { releaseFirst = resolve; });
  let held = 0;
  await page.route(`**${RPC}`, async (route) => {
    if (held++ === 0) await firstHeld;
    await route.continue();
  });
  await page.fill("#remoteTerminalInput", "  whoami  ");
  await page.keyboard.press("Enter");
  assert.equal(await page.inputValue("#remoteTerminalInput"), "");
  await page.fill("#remoteTerminalInput", "hostname");
  await page.click("text=▶ Execute");
  await page.waitForFunction(() => document.getElementById("remoteTerminalOutput").textContent.endsWith("hostname\nFIN-WS-07\n"));
  releaseFirst();
  await page.waitForFunction(() => (document.getElementById("remoteTerminalOutput").textContent.match(/\n/g) || []).length >= 8);
  await page.unroute(`**${RPC}`);
  const text = await output();
  const tail = text.slice(text.indexOf("\nPS "));
  assert.match(tail, /^\nPS Finance-WS-07> whoami\n\nPS Finance-WS-07> hostname\nFIN-WS-07\n[^\n]*\\[^\n]*\n$/);

  await page.click("text=Clear Output");
  assert.equal(await output(), "ORVA Remote Background Shell Ready.\n");
  const cases = [
    [KIOSK, "sh", "false", "\nPS kiosk-bsd-01> false\n(Command completed with exit code 1)\n"],
    [FINANCE, "cmd", "exit 1", "\nPS Finance-WS-07> exit 1\n(Command completed with exit code 1)\n"],
    [FINANCE, "powershell", "   ", ""]
  ];
  for (const [computer, shell, command, added] of cases) {
    await page.evaluate(({ id, name }) => openRemoteManage(id, name, "terminal"), computer);
    await page.click("text=Clear Output");
    await page.selectOption("#remoteShellType", shell);
    await page.fill("#remoteTerminalInput", command);
    await page.keyboard.press("Enter");
    if (added) await page.waitForFunction(() => (document.getElementById("remoteTerminalOutput").textContent.match(/\n/g) || []).length >= 4);
    else await page.evaluate(() => fetch("/api/v1/health"));
    assert.equal(await output(), "ORVA Remote Background Shell Ready.\n" + added, `${shell} ${command}`);
  }
  // Output that looks like markup stays text.
  gateway.control.failNext({ path: RPC, status: 200, body: { output: "<img src=x onerror=\"window.__pwned=1\">", exit_code: 0 } });
  await page.fill("#remoteTerminalInput", "type evil.html");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("remoteTerminalOutput").textContent.includes("<img"));
  assert.equal(await page.locator("#remoteTerminalOutput img").count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test("an RPC success without a body is a success: actions report it done, views show an empty list", async (t) => {
  const page = await managing(t, FINANCE, "processes");
  await tableRows(page, "remoteProcessTableBody");
  const openSoftware = async () => {
    await page.click("#btnMgmtTab-software");
    await tableRows(page, "remoteSoftwareTableBody");
  };
  const actions = [
    // name, status, what comes first, the action, its success toast
    ["end task answered 204", 204, null, () => page.evaluate(() => { terminateRemoteProcess(9960, "OneDrive"); }), "Terminated OneDrive (PID 9960)"],
    ["service stop answered 201", 201, null, () => page.evaluate(() => { controlRemoteService("Audiosrv", "stop"); }), "Service Audiosrv (stop) completed"],
    ["uninstall answered 204", 204, openSoftware, () => page.locator("#remoteSoftwareTableBody button").first().click(), "Uninstaller launched for "]
  ];
  for (const [name, status, prepare, act, toast] of actions) {
    await t.test(name, async () => {
      if (prepare) await prepare();
      await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
      const answered = page.waitForResponse((r) => new URL(r.url()).pathname === RPC && r.status() === status);
      gateway.control.failNext({ path: RPC, status, body: "" });
      await act();
      await answerDialog(page, true);
      await answered;
      const shown = await waitForToast(page, toast);
      assert.equal(shown.error, false, shown.text);
    });
  }
  await t.test("a view answered 200 without a body", async () => {
    await page.click("#btnMgmtTab-services");
    await tableRows(page, "remoteServicesTableBody");
    gateway.control.failNext({ path: RPC, status: 200, body: "" });
    await page.click("text=↻ Refresh Services");
    assert.deepEqual(await tableRows(page, "remoteServicesTableBody"), [["No matching services found"]]);
  });
});

test("RPC failures: in place in views, as toasts for actions, as [ERROR] in the shell", async (t) => {
  const page = await managing(t, FINANCE, "processes");
  await tableRows(page, "remoteProcessTableBody");
  const cases = [
    ["gateway error text", () => gateway.control.failNext({ path: RPC, status: 504, body: { error: "Agent did not answer in time" } }), "Agent did not answer in time"],
    ["no error text", () => gateway.control.failNext({ path: RPC, status: 500, body: {} }), "RPC request failed"],
    ["a refusal whose body is not JSON: the status decides", () => gateway.control.failNext({ path: RPC, status: 502, body: "Bad Gateway" }), "RPC request failed"],
    ["a success whose body is not JSON", () => gateway.control.failNext({ path: RPC, status: 200, body: "pong" }), /JSON/],
    ["network failure", (p) => p.route(`**${RPC}`, (route) => route.abort("connectionrefused"), { times: 1 }), "Failed to fetch"]
  ];
  const check = (text, expected) => (typeof expected === "string" ? assert.equal(text, expected) : assert.match(text, expected));
  for (const [name, fail, expected] of cases) {
    await t.test(name, async () => {
      await fail(page);
      await page.click("text=↻ Refresh Processes");
      await page.waitForFunction(() => document.querySelector("#remoteProcessTableBody .manage-error"));
      const shown = await page.textContent("#remoteProcessTableBody");
      assert.ok(shown.startsWith("⚠️ "), shown);
      check(shown.slice(3), expected);
    });
  }
  await page.click("#btnMgmtTab-terminal");
  await gateway.control.failNext({ path: RPC, status: 500, body: {} });
  await page.fill("#remoteTerminalInput", "dir");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("remoteTerminalOutput").textContent.endsWith("[ERROR] RPC request failed\n"));

  await gateway.control.failNext({ path: RPC, status: 403, body: { error: "Operator may not end processes" } });
  page.evaluate(() => terminateRemoteProcess(9960, "OneDrive"));
  await answerDialog(page, true);
  assert.equal((await waitForToast(page, "Operator may not")).text, "⚠️ Operator may not end processes");

  // The inventory shows its failure in place of the cards.
  gateway.control.failNext({ path: RPC, status: 404, body: { error: "Computer not found" } });
  await page.click("#btnMgmtTab-sysinfo");
  await page.waitForFunction(() => document.querySelector("#sysInfoContainer .manage-error"));
  assert.equal(await page.textContent("#sysInfoContainer"), "⚠️ Computer not found");
});

test("a window closed while a call is in flight still fills its table", async (t) => {
  const page = await managing(t, FINANCE, "sysinfo");
  gateway.control.delayNext({ path: RPC, method: "POST", ms: 300 });
  await page.click("#btnMgmtTab-services");
  await page.click("#btnManageClose");
  assert.equal(await page.evaluate(() => document.getElementById("modalRemoteManage").classList.contains("active")), false);
  await page.waitForFunction(() => [...document.querySelectorAll("#remoteServicesTableBody td:first-child")].some((td) => td.textContent === "Audiosrv"));
});

test("opened from a session: the computer the user connected to, never another one", async (t) => {
  const page = await managing(t, FINANCE, "sysinfo");
  await page.click("#btnManageClose");
  // [name, connect reply, the id the page kept (undefined: a page that does not keep it), session
  // title, id the window opens on (null: it stays closed with an error toast), heading]
  const cases = [
    ["reply names the chosen computer", { streamer_id: KIOSK.id }, KIOSK.id, "Remote: kiosk-bsd-01", KIOSK.id, "Endpoint Management — kiosk-bsd-01"],
    ["reply without streamer_id", { ticket: "x" }, KIOSK.id, "Remote: kiosk-bsd-01", KIOSK.id, "Endpoint Management — kiosk-bsd-01"],
    ["page that does not keep the id: the reply's", { streamer_id: KIOSK.id }, undefined, "Remote: kiosk-bsd-01", KIOSK.id, "Endpoint Management — kiosk-bsd-01"],
    ["neither names it", { ticket: "x" }, undefined, "Remote: kiosk-bsd-01", null, null],
    ["no session", null, null, "", null, null]
  ];
  for (const [name, session, chosen, title, id, heading] of cases) {
    await t.test(name, async () => {
      const rpcs = recordRpcs(page);
      await page.evaluate(({ session, chosen, title }) => {
        document.getElementById("toastContainer").replaceChildren();
        activeSession = session;
        activeSessionStreamerId = chosen;
        let el = document.getElementById("modalCompName");
        if (!el) {
          el = document.createElement("span");
          el.id = "modalCompName";
          document.body.appendChild(el);
        }
        el.textContent = title;
        openManageCurrentSession();
      }, { session, chosen, title });
      if (id === null) {
        const toast = await waitForToast(page, "The computer of this session is not known");
        assert.equal(toast.error, true);
        assert.equal(await page.evaluate(() => document.getElementById("modalRemoteManage").classList.contains("active")), false);
        assert.deepEqual(rpcs, []);
        return;
      }
      assert.deepEqual(await page.evaluate(() => [activeManageStreamerId, document.getElementById("manageModalTitle").textContent,
        document.getElementById("btnMgmtTab-processes").classList.contains("btn-primary")]), [id, heading, true]);
      await page.waitForFunction(() => !/^Fetching/.test(document.getElementById("remoteProcessTableBody").textContent));
      assert.deepEqual(rpcs.map((r) => r.streamer_id), [id]);
      await page.click("#btnManageClose");
    });
  }
});

test("the session toolbar's TaskMgr opens on the connected computer when the reply does not name it", async (t) => {
  const { page } = await sessionConsole(t, { gateway, client, browser }, {
    // The gateway may leave streamer_id out of the connect reply.
    prepare: (context) => context.route("**/api/v1/sessions/connect", async (route) => {
      const reply = await route.fetch();
      const body = await reply.json();
      delete body.streamer_id;
      await route.fulfill({ response: reply, json: body });
    })
  });
  await page.waitForFunction((id) => cachedStreamers.some((s) => s.id === id), KIOSK.id);
  const reply = await connect(page, onlineStreamer(gateway, (s) => s.id === KIOSK.id));
  assert.equal(reply.streamer_id, undefined);
  const rpcs = recordRpcs(page);
  await page.click("#remoteModal button:has-text('TaskMgr / Terminal')");
  await page.waitForFunction(() => document.getElementById("modalRemoteManage").classList.contains("active"));
  assert.equal(await page.textContent("#manageModalTitle"), "Endpoint Management — kiosk-bsd-01");
  await tableRows(page, "remoteProcessTableBody");
  assert.deepEqual(rpcs.map((r) => [r.action, r.streamer_id]), [["processes", KIOSK.id]]);
});

test("keys in the window stay in it: none throws, none reaches the live session behind it", async (t) => {
  const { page } = await sessionConsole(t, { gateway, client, browser });
  const reply = await connect(page, onlineStreamer(gateway, (s) => s.id === FINANCE.id));
  await hostMessages(gateway, reply.session_id, { keep: (m) => m.type === "set_codec" });
  await page.click("#remoteModal button:has-text('TaskMgr / Terminal')");
  await page.waitForFunction(() => document.getElementById("modalRemoteManage").classList.contains("active"));
  const from = inputCount(gateway, reply.session_id);

  await page.focus("#btnMgmtTab-sysinfo");
  for (const key of ["a", "ArrowRight", "Tab", "Shift+Tab", "Control+a"]) await page.keyboard.press(key);
  await page.click("#btnMgmtTab-terminal");
  await page.waitForFunction(() => document.activeElement.id === "remoteTerminalInput");
  await page.keyboard.type("whoami");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => /PS Finance-WS-07> whoami\n[^\n]+\n$/.test(document.getElementById("remoteTerminalOutput").textContent));
  // A click on the backdrop leaves the focus outside the window; keys still go nowhere.
  await page.mouse.click(4, 4);
  assert.equal(await page.evaluate(() => document.getElementById("modalRemoteManage").contains(document.activeElement)), false);
  await page.keyboard.press("b");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.getElementById("modalRemoteManage").contains(document.activeElement)), true);

  // Everything the page sent the host before a marker sent now.
  const marker = `marker-${Math.random()}`;
  await page.evaluate((m) => sendInput(activeStreamWS, { type: "request_idr", marker: m }), marker);
  await hostMessages(gateway, reply.session_id, { from, keep: (m) => m.marker === marker });
  const log = gateway.control.inputLog(reply.session_id).slice(from);
  const sent = log.slice(0, log.findIndex((m) => m.marker === marker));
  assert.deepEqual(sent.filter((m) => m.type === "key_down"), []);

  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.getElementById("modalRemoteManage").classList.contains("active")), false);
});

test("focus stays in the window while it is open and returns on close", async (t) => {
  const page = await managing(t, FINANCE, "sysinfo");
  await page.click("#btnManageClose");
  await page.focus("#btnToolbarTerminal");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("modalRemoteManage").classList.contains("active"));
  await page.waitForFunction(() => document.activeElement.id === "remoteTerminalInput");
  const inside = () => page.evaluate(() => document.getElementById("modalRemoteManage").contains(document.activeElement));
  for (let i = 0; i < 14; i++) {
    await page.keyboard.press("Tab");
    assert.equal(await inside(), true, `after ${i + 1} Tab presses`);
  }
  await page.focus("#btnManageClose");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await inside(), true);
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "btnManageClose");

  // A confirmation above the window takes the focus and gives it back.
  await page.click("#btnMgmtTab-processes");
  await tableRows(page, "remoteProcessTableBody");
  await page.locator("#remoteProcessTableBody button").first().focus();
  await page.keyboard.press("Enter");
  await answerDialog(page, false);
  assert.equal(await inside(), true);

  const snapshot = await page.locator("#modalRemoteManage").ariaSnapshot();
  assert.match(snapshot, /- dialog "Endpoint Management — Finance-WS-07"/);
  assert.match(snapshot, /- tab "Running Processes \(Task Manager\)" \[selected\]/);

  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.getElementById("modalRemoteManage").classList.contains("active")), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), "btnToolbarTerminal");
});
