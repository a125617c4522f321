// The users tab in Chromium against the real client and the demo gateway: operators and groups as
// listed, creating and deleting operators, creating groups, failed loads and hostile text.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { resultsDir } from "../support/js/stack.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { messagesOnceArrived, toastTexts, waitForToast } from "../support/js/console.mjs";
import { HOSTILE_TEXTS, INJECTED_SELECTOR, adminTab, answerConfirm, isModalOpen, nextRequestBody, recordRequests } from "../support/js/admin.mjs";

const stack = useSessionStack();


const CREATE = "/api/v1/users/create";
const DELETE = "/api/v1/users/delete";
const GROUPS = "/api/v1/groups/users";

// The operator table as shown.
function readUsers(page) {
  return page.$$eval("#usersTableBody tr", (rows) => rows.map((r) => {
    const cells = [...r.cells];
    const badge = (cell) => cell.querySelector(".badge");
    const button = cells[6].querySelector("button");
    return {
      name: cells[0].children[0].textContent,
      email: cells[0].children[1].textContent,
      role: badge(cells[1]).textContent,
      roleClass: badge(cells[1]).className,
      group: cells[2].textContent,
      twoFactor: badge(cells[3]).textContent,
      twoFactorClass: badge(cells[3]).className,
      created: cells[4].textContent,
      lastLogin: cells[5].textContent,
      action: button ? `button:${button.textContent}` : cells[6].textContent
    };
  }));
}

function readGroups(page) {
  return page.$$eval("#userGroupsTableBody tr", (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
}

function readGroupSelect(page) {
  return page.$$eval("#newUserGroupSelect option", (opts) => opts.map((o) => [o.value, o.textContent, o.selected]));
}

// Waits until the operator table lists exactly these e-mail addresses (in this order).
async function waitForEmails(page, emails) {
  await page.waitForFunction((wanted) => {
    const shown = [...document.querySelectorAll("#usersTableBody tr")].map((r) => (r.cells[0].children[1] ? r.cells[0].children[1].textContent : r.textContent));
    return JSON.stringify(shown) === JSON.stringify(wanted);
  }, emails, { polling: 50 });
}

const SEEDED_EMAILS = ["admin@orva.local", "maria.lindqvist@example.com", "tom.okafor@example.com", "priya.raman@example.com", "jonas.weber@example.com"];

// Every test starts from the seeded operators and groups (logins stay valid). The tab's own load
// has answered when the test begins: the list the console's first load drew looks the same, and a
// request still on its way would take a failure the test queues for its own.
function usersTab(t, options = {}) {
  stack.gateway.control.reset();
  const answered = (page, pathname) => page.waitForResponse((r) => new URL(r.url()).pathname === pathname && r.request().method() === "GET");
  return adminTab(t, stack.browser, stack.client.url, "users", {
    ...options,
    ready: (page) => Promise.all([answered(page, "/api/v1/users"), answered(page, GROUPS)]).then(() => waitForEmails(page, options.emails || SEEDED_EMAILS))
  });
}

async function fillUserForm(page, { name = "", email = "", password = "", role, group }) {
  if (!(await isModalOpen(page, "modalAddUser"))) await page.click("#btnAddUser");
  await page.fill("#newUserFullName", name);
  await page.fill("#newUserEmail", email);
  await page.fill("#newUserPassword", password);
  if (role) await page.selectOption("#newUserRole", role);
  if (group) await page.selectOption("#newUserGroupSelect", group);
}

// Logs in to the demo gateway directly, as the new operator would.
async function gatewayLogin(email, password) {
  const res = await fetch(stack.gateway.url + "/api/v1/auth/login", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password })
  });
  return res.status;
}

test("operators and groups as listed, dates in the user's locale, the form's group choice", async (t) => {
  const { page, pageErrors } = await usersTab(t, {
    contextOptions: { locale: "de-DE", timezoneId: "UTC" },
    // Before the first load: the placeholders and the form's one group.
    prepare: async (context) => context.addInitScript(() => {
      document.addEventListener("DOMContentLoaded", () => {
        window.__initial = {
          users: document.getElementById("usersTableBody").textContent,
          groups: document.getElementById("userGroupsTableBody").textContent,
          select: [...document.getElementById("newUserGroupSelect").options].map((o) => [o.value, o.textContent])
        };
      });
    })
  });
  assert.deepEqual(await page.evaluate(() => window.__initial), {
    users: "Loading users...", groups: "Loading groups...", select: [["1", "Default User Group"]]
  });

  const users = await readUsers(page);
  const dateTime = /^\d{1,2}\.\d{1,2}\.\d{4}, \d{2}:\d{2}:\d{2}$/;
  const expected = [
    // name, role, group, 2FA, created, last login (null: a date and time), action
    ["Administrator", "ADMIN", "Group #1", "Active", "8.1.2024", null, "Protected"],
    ["Maria Lindqvist", "MEMBER", "Group #2", "Active", "12.2.2024", null, "button:Delete"],
    ["Tom Okafor", "ADMIN", "Group #2", "Active", "12.2.2024", null, "Protected"],
    ["Priya Raman", "MEMBER", "Group #3", "Disabled", "27.5.2024", null, "button:Delete"],
    ["Jonas Weber", "MEMBER", "Group #1", "Disabled", "3.6.2024", "Never", "button:Delete"]
  ];
  assert.equal(users.length, expected.length);
  for (const [i, [name, role, group, twoFactor, created, lastLogin, action]] of expected.entries()) {
    const u = users[i];
    assert.equal(u.name, name);
    assert.equal(u.email, SEEDED_EMAILS[i]);
    assert.equal(u.role, role);
    assert.equal(u.roleClass, `badge ${role === "ADMIN" ? "badge-admin" : "badge-member"}`);
    assert.equal(u.group, group);
    assert.equal(u.twoFactor, twoFactor);
    assert.equal(u.twoFactorClass, `badge ${twoFactor === "Active" ? "badge-online" : "badge-offline"}`);
    assert.equal(u.created, created);
    if (lastLogin === null) assert.match(u.lastLogin, dateTime);
    else assert.equal(u.lastLogin, lastLogin);
    assert.equal(u.action, action);
  }

  assert.deepEqual(await readGroups(page), [
    ["#1", "Default User Group", "All gateway operators", "8.1.2024"],
    ["#2", "IT Operations", "Tier 1 and tier 2 workstation support", "15.1.2024"],
    ["#3", "Finance Support", "No description", "4.3.2024"]
  ]);
  assert.deepEqual(await readGroupSelect(page), [
    ["1", "Default User Group (#1)", true], ["2", "IT Operations (#2)", false], ["3", "Finance Support (#3)", false]
  ]);
  assert.equal(await page.$eval("#newUserRole", (s) => s.value), "member");
  assert.deepEqual(pageErrors, []);
});

test("creating an operator: trimmed fields and password, the chosen role and group, the reload", async (t) => {
  const { page } = await usersTab(t);
  await fillUserForm(page, { name: "  Ada Lovelace  ", email: " ada@example.com  ", password: "  engine-notes-1843 ", role: "admin", group: "2" });
  const sent = nextRequestBody(page, CREATE);
  await page.click("#btnCreateUser");
  const { body, headers } = await sent;
  assert.deepEqual(body, { name: "Ada Lovelace", email: "ada@example.com", password: "engine-notes-1843", role: "admin", group_id: 2 });
  assert.equal(headers["content-type"], "application/json");
  assert.match(headers.authorization, /^Bearer \S+$/);

  assert.equal((await waitForToast(page, "successfully created")).text, "✓ Operator ada@example.com successfully created!");
  await waitForEmails(page, [...SEEDED_EMAILS, "ada@example.com"]);
  assert.equal(await isModalOpen(page, "modalAddUser"), false);
  // The form keeps what was typed.
  assert.equal(await page.inputValue("#newUserFullName"), "  Ada Lovelace  ");
  const ada = (await readUsers(page)).at(-1);
  assert.deepEqual([ada.name, ada.role, ada.group, ada.twoFactor, ada.lastLogin, ada.action], ["Ada Lovelace", "ADMIN", "Group #2", "Disabled", "Never", "Protected"]);
  // The gateway stored the password without its blanks.
  assert.equal(await gatewayLogin("ada@example.com", "engine-notes-1843"), 200);
  assert.equal(await gatewayLogin("ada@example.com", "  engine-notes-1843 "), 401);
});

test("creating an operator that is refused or fails keeps the form open and says why", async (t) => {
  const { page } = await usersTab(t);
  const creates = recordRequests(page, CREATE);
  const good = { name: "Grace Hopper", email: "grace@example.com", password: "cobol-1959!" };
  const cases = [
    // name, form, setup, toast text, sent
    ["empty name", { ...good, name: "   " }, null, "⚠️ Please fill in all user fields", false],
    ["empty e-mail", { ...good, email: "" }, null, "⚠️ Please fill in all user fields", false],
    ["password of blanks only", { ...good, password: "    " }, null, "⚠️ Please fill in all user fields", false],
    ["the gateway's reason", { ...good, password: "short" }, null, "⚠️ Password must be at least 8 characters", true],
    ["an address taken", { ...good, email: "admin@orva.local" }, null, "⚠️ A user with this email already exists", true],
    ["a refusal without a reason", good, () => stack.gateway.control.failNext({ path: CREATE, status: 400, body: {} }), "⚠️ Failed to create user", true],
    ["a refusal whose body is not JSON", good, () => stack.gateway.control.failNext({ path: CREATE, status: 502, body: "<html>Bad Gateway</html>" }), "⚠️ Failed to create user", true],
    ["no answer", good, () => page.route("**/api/v1/users/create", (route) => route.abort("connectionrefused"), { times: 1 }), "⚠️ Failed to fetch", true]
  ];
  for (const [name, form, setup, toast, sent] of cases) {
    await t.test(name, async () => {
      await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
      const before = creates.length;
      if (setup) await setup();
      await fillUserForm(page, form);
      await page.click("#btnCreateUser");
      await page.waitForFunction(() => document.querySelector("#toastContainer .toast-error"));
      const texts = await toastTexts(page);
      assert.equal(texts.length, 1);
      if (toast instanceof RegExp) assert.match(texts[0], toast);
      else assert.equal(texts[0], toast);
      assert.equal(creates.length - before, sent ? 1 : 0);
      assert.equal(await isModalOpen(page, "modalAddUser"), true);
    });
  }
  await page.click("#modalAddUser .modal-footer .btn-outline");
  assert.equal(await isModalOpen(page, "modalAddUser"), false);
  await page.evaluate(() => loadUsers());
  await waitForEmails(page, SEEDED_EMAILS);
});

test("a creation answered with a success status is a success, with or without a body", async (t) => {
  const { page } = await usersTab(t);
  const good = { name: "Grace Hopper", email: "grace@example.com", password: "cobol-1959!" };
  for (const [status, body] of [[201, ""], [204, ""], [200, "created"]]) {
    await t.test(`${status} ${JSON.stringify(body)}`, async () => {
      await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
      stack.gateway.control.failNext({ path: CREATE, status, body });
      await fillUserForm(page, good);
      const reloaded = page.waitForRequest((r) => new URL(r.url()).pathname === "/api/v1/users" && r.method() === "GET");
      await page.click("#btnCreateUser");
      const toast = await waitForToast(page, "successfully created");
      assert.deepEqual([toast.text, toast.error], ["✓ Operator grace@example.com successfully created!", false]);
      assert.equal(await isModalOpen(page, "modalAddUser"), false);
      await reloaded;
    });
  }
});

test("without groups the form offers none and a new operator is sent with no group", async (t) => {
  const { page } = await usersTab(t);
  // The list of groups as an empty list and as a JSON null.
  for (const [name, reply] of [["empty list", []], ["null", null]]) {
    await t.test(name, async () => {
      stack.gateway.control.failNext({ path: GROUPS, method: "GET", status: 200, body: reply });
      await page.click("#btnUsersRefresh");
      await page.waitForFunction(() => document.getElementById("newUserGroupSelect").options.length === 0);
      assert.deepEqual(await readGroups(page), []);
      assert.deepEqual(await readGroupSelect(page), []);

      const email = `nogroup-${name.replace(/\W/g, "")}@example.com`;
      await fillUserForm(page, { name: "No Group", email, password: "unassigned-42" });
      const sent = nextRequestBody(page, CREATE);
      await page.click("#btnCreateUser");
      assert.equal((await sent).body.group_id, null);
      await page.waitForFunction((wanted) => document.getElementById("usersTableBody").textContent.includes(wanted), email);
      const row = (await readUsers(page)).find((u) => u.email === email);
      assert.equal(row.group, "No group");
      assert.equal(stack.gateway.state.users.find((u) => u.email === email).group_id, null);
      // The reload after the creation lists the groups again.
      assert.equal((await readGroupSelect(page)).length, 3);
    });
  }
});

test("deleting: administrators are protected, a member goes after confirmation", async (t) => {
  const { page } = await usersTab(t);
  const deletes = recordRequests(page, DELETE);
  const rowOf = (email) => page.locator("#usersTableBody tr").filter({ hasText: email });
  for (const email of ["admin@orva.local", "tom.okafor@example.com"]) {
    assert.equal(await rowOf(email).locator("button").count(), 0);
    assert.equal(await rowOf(email).locator(".users-protected").textContent(), "Protected");
  }

  await rowOf("maria.lindqvist@example.com").getByRole("button", { name: "Delete" }).click();
  assert.deepEqual(await answerConfirm(page, false), { title: "Delete User", message: "Are you sure you want to delete this operator account?" });
  assert.deepEqual(deletes, []);

  await rowOf("maria.lindqvist@example.com").getByRole("button", { name: "Delete" }).click();
  await answerConfirm(page, true);
  assert.equal((await waitForToast(page, "User deleted")).text, "✓ User deleted");
  await waitForEmails(page, SEEDED_EMAILS.filter((e) => e !== "maria.lindqvist@example.com"));
  assert.equal(deletes.length, 1);
  assert.equal(deletes[0].method, "POST");
  assert.equal(new URL(deletes[0].url).search, "?id=2");
  assert.equal(deletes[0].body, null);
  assert.equal(stack.gateway.state.findUser(2), null);

  const failures = [
    // name, setup, toast
    ["refused with a reason", () => stack.gateway.control.failNext({ path: DELETE, status: 403, body: { error: "Operator has an active session" } }), "⚠️ Operator has an active session"],
    ["refused without a reason", () => stack.gateway.control.failNext({ path: DELETE, status: 500, body: "busy" }), "⚠️ Failed to delete user"],
    ["no answer", () => page.route("**/api/v1/users/delete*", (route) => route.abort("connectionrefused"), { times: 1 }), "⚠️ Delete user failed"]
  ];
  for (const [name, setup, toast] of failures) {
    await t.test(name, async () => {
      await setup();
      await rowOf("priya.raman@example.com").getByRole("button", { name: "Delete" }).click();
      await answerConfirm(page, true);
      assert.equal((await waitForToast(page, toast.slice(3))).text, toast);
      assert.notEqual(stack.gateway.state.findUser(4), null);
      assert.equal(await rowOf("priya.raman@example.com").count(), 1);
    });
  }
});

test("creating a group: trimmed texts, the reload, and what a refusal or an empty name does", async (t) => {
  const { page } = await usersTab(t);
  const groupPosts = [];
  page.on("request", (req) => { if (req.method() === "POST" && new URL(req.url()).pathname === GROUPS) groupPosts.push(JSON.parse(req.postData())); });

  await page.click("#btnAddGroup");
  await page.fill("#newGroupName", "  Tier 2 Support ");
  await page.fill("#newGroupDesc", "  Escalations from the help desk  ");
  // Enter in a field acts as the form's "Create Group".
  await page.press("#newGroupDesc", "Enter");
  assert.equal((await waitForToast(page, "Group created")).text, "✓ Group created successfully");
  await page.waitForFunction(() => document.querySelectorAll("#userGroupsTableBody tr").length === 4);
  assert.deepEqual(groupPosts, [{ name: "Tier 2 Support", description: "Escalations from the help desk" }]);
  assert.equal(await isModalOpen(page, "modalAddGroup"), false);
  assert.deepEqual((await readGroups(page))[3].slice(0, 3), ["#4", "Tier 2 Support", "Escalations from the help desk"]);
  await page.waitForFunction(() => document.getElementById("newUserGroupSelect").options.length === 4);
  assert.deepEqual((await readGroupSelect(page))[3], ["4", "Tier 2 Support (#4)", false]);

  const cases = [
    // name, group name, setup, toast (null: none)
    ["an empty name sends nothing and says nothing", "   ", null, null],
    ["a name taken", "it operations", null, "⚠️ A group with this name already exists"],
    ["a refusal without a reason", "Night Shift", () => stack.gateway.control.failNext({ path: GROUPS, method: "POST", status: 500, body: {} }), "⚠️ Failed to create group"],
    ["no answer", "Night Shift", () => page.route("**/api/v1/groups/users", (route) => (route.request().method() === "POST" ? route.abort("connectionrefused") : route.fallback()), { times: 1 }), "⚠️ Failed to fetch"]
  ];
  for (const [name, groupName, setup, toast] of cases) {
    await t.test(name, async () => {
      await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
      const before = groupPosts.length;
      if (setup) await setup();
      if (!(await isModalOpen(page, "modalAddGroup"))) await page.click("#btnAddGroup");
      await page.fill("#newGroupName", groupName);
      await page.click("#btnCreateGroup");
      if (toast) {
        assert.equal((await waitForToast(page, toast.slice(3))).text, toast);
        assert.equal(groupPosts.length - before, 1);
      } else {
        // The name field takes the focus; nothing is sent.
        await page.waitForFunction(() => document.activeElement && document.activeElement.id === "newGroupName");
        assert.equal(groupPosts.length, before);
        assert.deepEqual(await toastTexts(page), []);
      }
      assert.equal(await isModalOpen(page, "modalAddGroup"), true);
      assert.equal(stack.gateway.state.groups.length, 4);
    });
  }
});

test("a failed load leaves both tables as they were and says why on the developer console", async (t) => {
  const { page, consoleErrors } = await usersTab(t);
  const users = await readUsers(page);
  const groups = await readGroups(page);
  const failures = [
    // path, status, body
    ["/api/v1/users", 500, { error: "database locked" }],
    ["/api/v1/users", 200, "not json"],
    ["/api/v1/users", 200, { error: "not a list" }],
    [GROUPS, 502, { error: "upstream" }],
    [GROUPS, 200, { groups: [] }]
  ];
  for (const [i, [pathname, status, body]] of failures.entries()) {
    stack.gateway.control.failNext({ path: pathname, method: "GET", status, body });
    await page.evaluate(() => loadUsers());
    assert.equal(await messagesOnceArrived(consoleErrors, "Users error:", i + 1), i + 1);
  }
  assert.deepEqual(await readUsers(page), users);
  assert.deepEqual(await readGroups(page), groups);
  assert.equal((await readGroupSelect(page)).length, 3);

  // A JSON null is an empty list, not a failure.
  stack.gateway.control.failNext({ path: "/api/v1/users", method: "GET", status: 200, body: null });
  await page.evaluate(() => loadUsers());
  assert.deepEqual(await readUsers(page), []);
  assert.equal(consoleErrors.filter((e) => e.startsWith("Users error:")).length, failures.length);
});

test("hostile text in every column renders as text, and a row's button sends its own id", async (t) => {
  const records = HOSTILE_TEXTS.map(([, value], i) => ({
    id: `${i}&id=1`, name: value, email: value, role: i === 0 ? "admin" : value, group_id: value,
    two_factor_on: "true", created_at: value, last_login_at: value
  }));
  const groups = HOSTILE_TEXTS.map(([, value], i) => ({ id: `${i}${value}`, name: value, description: value, created_at: value }));
  const { page, pageErrors } = await usersTab(t, {
    emails: SEEDED_EMAILS,
    prepare: (context) => context.addInitScript(() => { window.__pwned = undefined; })
  });
  stack.gateway.control.failNext({ path: "/api/v1/users", method: "GET", status: 200, body: records });
  stack.gateway.control.failNext({ path: GROUPS, method: "GET", status: 200, body: groups });
  await page.click("#btnUsersRefresh");
  await page.waitForFunction((n) => document.querySelectorAll("#userGroupsTableBody tr").length === n, groups.length);
  const shown = await readUsers(page);
  const shownGroups = await readGroups(page);
  const options = await readGroupSelect(page);

  for (const [i, [name, value]] of HOSTILE_TEXTS.entries()) {
    await t.test(name, async () => {
      const u = shown[i];
      assert.deepEqual([u.name, u.email, u.group, u.created, u.lastLogin], [value, value, `Group #${value}`, value, value]);
      // Only the role "admin" itself protects; any other text is a member's badge with Delete.
      assert.equal(u.role, i === 0 ? "ADMIN" : value.toUpperCase());
      assert.equal(u.roleClass, i === 0 ? "badge badge-admin" : "badge badge-member");
      assert.equal(u.action, i === 0 ? "Protected" : "button:Delete");
      // Only a true boolean is an active second factor.
      assert.equal(u.twoFactor, "Disabled");
      assert.deepEqual(shownGroups[i], [`#${i}${value}`, value, value, value]);
      assert.deepEqual(options[i].slice(0, 2), [`${i}${value}`, `${value} (#${i}${value})`]);
    });
  }
  assert.equal(await page.locator(`#tab-users :is(${INJECTED_SELECTOR}), #newUserGroupSelect :is(${INJECTED_SELECTOR})`).count(), 0);

  const request = page.waitForRequest((r) => new URL(r.url()).pathname === DELETE);
  await page.locator("#usersTableBody tr").nth(3).getByRole("button", { name: "Delete" }).click();
  await answerConfirm(page, true);
  const url = new URL((await request).url());
  assert.deepEqual([...url.searchParams.entries()], [["id", "3&id=1"]]);
  // The gateway refuses the id that is not a number; nothing was deleted.
  assert.equal((await waitForToast(page, "Invalid user id")).text, "⚠️ Invalid user id");
  assert.equal(stack.gateway.state.users.length, SEEDED_EMAILS.length);

  // Hover and focus over every row, then the trap: nothing ran.
  for (const row of await page.locator("#usersTableBody tr, #userGroupsTableBody tr").all()) await row.hover();
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(pageErrors, []);
});

test("screenshot of the users tab", async (t) => {
  const { page } = await usersTab(t, { contextOptions: { viewport: { width: 1280, height: 900 } } });
  await page.screenshot({ path: path.join(resultsDir, "admin-users.png") });
  await page.click("#btnAddUser");
  await page.waitForFunction(() => getComputedStyle(document.getElementById("modalAddUser")).opacity === "1");
  await page.screenshot({ path: path.join(resultsDir, "admin-users-form.png") });
});
