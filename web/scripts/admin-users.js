// The users tab: the gateway's operators and user groups, and the forms that create them.

// A creation already on its way; a second click on the form's button meanwhile is ignored.
var userCreationInFlight = false;
var groupCreationInFlight = false;

// Dates the gateway sends as ISO text, shown in the user's locale and zone (a time stamp without a
// zone is UTC, see parseGatewayTime). Any other text is shown as it came.
function usersDateText(value, withTime) {
  var text = textOf(value);
  var date = parseGatewayTime(text);
  if (!date) return text;
  return withTime ? date.toLocaleString() : date.toLocaleDateString();
}

function usersElement(tag, className, text) {
  var el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

function usersCell(children, className) {
  var cell = usersElement("td", className);
  children.forEach(function (child) { cell.appendChild(typeof child === "string" ? document.createTextNode(child) : child); });
  return cell;
}

// A list reply: a JSON null is an empty list; anything else that is not a list is a failure.
async function readUsersList(path) {
  var reply = await callGateway(path);
  if (!reply.ok) throw new Error(path + " answered HTTP " + reply.status);
  return gatewayReplyList(reply, "records").filter(function (entry) { return entry !== null && typeof entry === "object" && !Array.isArray(entry); });
}

async function loadUsers() {
  var users, groups;
  try {
    var lists = await Promise.all([readUsersList("/api/v1/users"), readUsersList("/api/v1/groups/users")]);
    users = lists[0];
    groups = lists[1];
  } catch (e) {
    console.error("Users error:", e);
    return;
  }
  renderUserRows(users);
  renderGroupRows(groups);
  fillUserGroupSelect(groups);
}

function renderUserRows(users) {
  var body = document.getElementById("usersTableBody");
  body.replaceChildren.apply(body, users.map(userRow));
}

function userRow(u) {
  var isAdmin = u.role === "admin";
  var who = usersCell([usersElement("div", "users-name", textOf(u.name)), usersElement("div", "users-email", textOf(u.email))]);
  var role = usersCell([usersElement("span", "badge " + (isAdmin ? "badge-admin" : "badge-member"), textOf(u.role).toUpperCase())]);
  var group = usersCell([u.group_id === null || u.group_id === undefined ? "No group" : "Group #" + textOf(u.group_id)], "users-dim");
  var twoFactor = u.two_factor_on === true;
  var security = usersCell([usersElement("span", "badge " + (twoFactor ? "badge-online" : "badge-offline"), twoFactor ? "Active" : "Disabled")]);
  var created = usersCell([usersDateText(u.created_at, false)], "users-dim");
  var lastLogin = usersCell([usersDateText(u.last_login_at, true) || "Never"], "users-dim");
  var actions = usersCell([], "users-actions");
  if (isAdmin) {
    actions.appendChild(usersElement("span", "users-protected", "Protected"));
  } else {
    var button = usersElement("button", "btn btn-sm btn-danger", "Delete");
    button.type = "button";
    button.setAttribute("aria-label", "Delete " + textOf(u.email || u.name));
    var id = u.id;
    button.addEventListener("click", function () { deleteUser(id); });
    actions.appendChild(button);
  }
  var row = document.createElement("tr");
  [who, role, group, security, created, lastLogin, actions].forEach(function (cell) { row.appendChild(cell); });
  return row;
}

function renderGroupRows(groups) {
  var body = document.getElementById("userGroupsTableBody");
  body.replaceChildren.apply(body, groups.map(function (g) {
    var row = document.createElement("tr");
    row.appendChild(usersCell(["#" + textOf(g.id)], "mono users-dim"));
    row.appendChild(usersCell([usersElement("strong", "", textOf(g.name))]));
    var description = textOf(g.description);
    row.appendChild(usersCell([description || "No description"], description ? "" : "users-dim"));
    row.appendChild(usersCell([usersDateText(g.created_at, false)], "users-dim"));
    return row;
  }));
}

// One entry per group in the gateway's order, so the first group is preselected.
function fillUserGroupSelect(groups) {
  var select = document.getElementById("newUserGroupSelect");
  select.replaceChildren.apply(select, groups.map(function (g) {
    var option = document.createElement("option");
    option.value = textOf(g.id);
    option.textContent = textOf(g.name) + " (#" + textOf(g.id) + ")";
    return option;
  }));
}

async function submitCreateUser() {
  if (userCreationInFlight) return;
  var name = document.getElementById("newUserFullName").value.trim();
  var email = document.getElementById("newUserEmail").value.trim();
  var password = document.getElementById("newUserPassword").value.trim();
  var role = document.getElementById("newUserRole").value;
  var groupId = parseInt(document.getElementById("newUserGroupSelect").value, 10);
  if (!name || !email || !password) {
    showToast("Please fill in all user fields", "error");
    return;
  }
  userCreationInFlight = true;
  try {
    var reply = await callGateway("/api/v1/users/create", {
      method: "POST",
      body: { name: name, email: email, password: password, role: role, group_id: isNaN(groupId) ? null : groupId }
    });
    // The status decides; a success need not carry a body (201 or 204).
    if (reply.ok) {
      showToast("Operator " + email + " successfully created!");
      closeModal("modalAddUser");
      loadUsers();
    } else {
      showToast(gatewayErrorText(reply, "Failed to create user"), "error");
    }
  } catch (e) {
    showToast(e.message, "error");
  } finally {
    userCreationInFlight = false;
  }
}

async function deleteUser(id) {
  var confirmed = await orvaConfirm("Delete User", "Are you sure you want to delete this operator account?");
  if (!confirmed) return;
  var reply;
  try {
    reply = await callGateway("/api/v1/users/delete?id=" + encodeURIComponent(textOf(id)), { method: "POST" });
  } catch (e) {
    showToast("Delete user failed", "error");
    return;
  }
  if (reply.ok) {
    showToast("User deleted");
    loadUsers();
    return;
  }
  // A refusal (an administrator, a user already gone) is said, with the gateway's reason.
  showToast(gatewayErrorText(reply, "Failed to delete user"), "error");
}

async function submitCreateGroup() {
  if (groupCreationInFlight) return;
  var nameField = document.getElementById("newGroupName");
  var name = nameField.value.trim();
  var description = document.getElementById("newGroupDesc").value.trim();
  if (!name) {
    nameField.focus();
    return;
  }
  groupCreationInFlight = true;
  try {
    var reply = await callGateway("/api/v1/groups/users", { method: "POST", body: { name: name, description: description } });
    if (reply.ok) {
      showToast("Group created successfully");
      closeModal("modalAddGroup");
      loadUsers();
    } else {
      // A refusal (a name already taken) is said, with the gateway's reason.
      showToast(gatewayErrorText(reply, "Failed to create group"), "error");
    }
  } catch (e) {
    showToast(e.message, "error");
  } finally {
    groupCreationInFlight = false;
  }
}
