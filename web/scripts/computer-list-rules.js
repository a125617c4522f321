// Rules of the computer list that need no DOM: the OS class of a platform text, the texts a row
// shows, search, platform filter, sort and counts. Node tests load this file on its own.

var AGENT_DEFAULT_PORT = 7081;

// The first test that matches wins; anything else (empty, freebsd, ...) is the "other" class.
function osClassOf(platform) {
  var p = textOf(platform).toLowerCase();
  if (p.indexOf("darwin") !== -1 || p.indexOf("mac") !== -1) return "mac";
  if (p.indexOf("win") !== -1) return "windows";
  return "other";
}

var OS_CLASS_NAMES = { mac: "macOS", windows: "Windows", other: "Linux" };

// A record's value as text: strings as they are, missing values as "", anything else converted.
function textOf(value) {
  if (typeof value === "string") return value;
  if (value === undefined || value === null) return "";
  return String(value);
}

function isOnlineRecord(s) {
  return s.status === "online";
}

function osLabelOf(platform) {
  var p = textOf(platform);
  return p ? p.toUpperCase() : "DESKTOP";
}

function displayCountOf(s) {
  var n = Number(s.displays);
  return n >= 1 && Math.floor(n) === n ? n : 1;
}

function directPortOf(s) {
  var n = Number(s.direct_port);
  return n >= 1 && n <= 65535 && Math.floor(n) === n ? n : AGENT_DEFAULT_PORT;
}

function hostnameOf(s) {
  return textOf(s.hostname) || textOf(s.name);
}

function lanEndpointOf(s) {
  return (textOf(s.internal_ip) || "127.0.0.1") + ":" + directPortOf(s);
}

// "{hostname} • {LABEL} ({os_version}) • LAN: {ip}:{port}[ • STUN WAN: {public_ip}]"
function computerSubLine(s) {
  var line = hostnameOf(s) + " • " + osLabelOf(s.platform) + " (" + (textOf(s.os_version) || "64-bit") + ") • LAN: " + lanEndpointOf(s);
  var wan = textOf(s.public_ip);
  return wan ? line + " • STUN WAN: " + wan : line;
}

function displayPillText(s) {
  var n = displayCountOf(s);
  return n + (n > 1 ? " Displays" : " Display");
}

function memoryText(s) {
  var mb = Number(s.memory_usage);
  return mb && isFinite(mb) ? mb.toFixed(1) + " MB" : "Active";
}

// The local time of day of the last heartbeat (a time stamp without a zone is UTC).
function heartbeatText(s) {
  var when = parseGatewayTime(textOf(s.last_heartbeat_at));
  return when ? when.toLocaleTimeString() : "N/A";
}

// The six labelled facts of the detail bar, in order.
function computerDetailFacts(s) {
  return [
    ["Computer:", textOf(s.name) + " (" + hostnameOf(s) + ")"],
    ["OS / Arch:", osLabelOf(s.platform) + " • " + (textOf(s.os_version) || "x86_64/ARM64")],
    ["Local P2P Endpoint:", lanEndpointOf(s)],
    ["STUN Reflexive IP:", textOf(s.public_ip) || "Direct LAN / Relay"],
    ["Memory / Displays:", memoryText(s) + " • " + displayCountOf(s) + " Monitor(s)"],
    ["Last Heartbeat:", heartbeatText(s)]
  ];
}

// What a screen reader announces for a row: the row's own text in the order it shows (name,
// status, sub line, displays), so that a user who says what is written on it names it, then the
// class the OS icon shows: "Zeta-Mac, online, zeta.local • DARWIN (64-bit) • LAN: …, 1 Display, macOS".
function computerAccessibleName(s) {
  return [textOf(s.name), isOnlineRecord(s) ? "online" : "offline", computerSubLine(s), displayPillText(s),
    OS_CLASS_NAMES[osClassOf(s.platform)]].join(", ");
}

// The search text is lower-cased by the caller and not trimmed.
function matchesComputerSearch(s, search) {
  if (!search) return true;
  return textOf(s.name).toLowerCase().indexOf(search) !== -1 ||
    textOf(s.hostname).toLowerCase().indexOf(search) !== -1 ||
    textOf(s.internal_ip).indexOf(search) !== -1 ||
    textOf(s.public_ip).indexOf(search) !== -1 ||
    textOf(s.platform).toLowerCase().indexOf(search) !== -1;
}

// The fields matchesComputerSearch looks in, as one text: each lower-cased where the search
// lower-cases it, joined by a line break, which a search field cannot hold, so that a search
// without one is found in the text exactly when it is found in one of the fields.
var COMPUTER_SEARCH_JOIN = "\n";

function computerSearchText(s) {
  return [textOf(s.name).toLowerCase(), textOf(s.hostname).toLowerCase(), textOf(s.internal_ip), textOf(s.public_ip),
    textOf(s.platform).toLowerCase()].join(COMPUTER_SEARCH_JOIN);
}

// Filter value -> test. "linux" needs the word itself: other platforms of the class (freebsd,
// empty) show only under "all" and "online".
var PLATFORM_FILTERS = {
  all: function () { return true; },
  online: isOnlineRecord,
  mac: function (s) { return osClassOf(s.platform) === "mac"; },
  windows: function (s) { return osClassOf(s.platform) === "windows"; },
  linux: function (s) { return osClassOf(s.platform) === "other" && textOf(s.platform).toLowerCase().indexOf("linux") !== -1; }
};

function platformFilterOf(value) {
  return Object.prototype.hasOwnProperty.call(PLATFORM_FILTERS, value) ? PLATFORM_FILTERS[value] : PLATFORM_FILTERS.all;
}

// Sort key -> comparator over (a, b, compareText). Array sort is stable, so equal records keep
// the gateway's order.
var COMPUTER_SORTS = {
  status: function (a, b, compareText) {
    var oa = isOnlineRecord(a), ob = isOnlineRecord(b);
    if (oa !== ob) return oa ? -1 : 1;
    return compareText(textOf(a.name), textOf(b.name));
  },
  name: function (a, b, compareText) { return compareText(textOf(a.name), textOf(b.name)); },
  // Addresses compare as text: 10.0.0.10 before 10.0.0.9, a missing address first.
  ip: function (a, b, compareText) { return compareText(textOf(a.internal_ip), textOf(b.internal_ip)); }
};

// The keys that COMPUTER_SORTS read. A record changed in none of them keeps its place under every
// sort, so a list whose records changed only elsewhere (a heartbeat time) needs no sort.
var COMPUTER_SORT_FIELDS = ["status", "name", "internal_ip"];

function sameComputerSortPlace(a, b) {
  for (var i = 0; i < COMPUTER_SORT_FIELDS.length; i++) {
    if (a[COMPUTER_SORT_FIELDS[i]] !== b[COMPUTER_SORT_FIELDS[i]]) return false;
  }
  return true;
}

// `list` sorted by the sort key into a new array; `compareText` is the page's locale-aware text
// comparison (a collator's compare). The sort is stable: equal records keep the gateway's order.
// `recordOf`, when given, finds the record of each element of `list` (a list of items that hold
// records).
function sortComputers(list, sortKey, compareText, recordOf) {
  var compare = Object.prototype.hasOwnProperty.call(COMPUTER_SORTS, sortKey) ? COMPUTER_SORTS[sortKey] : COMPUTER_SORTS.status;
  if (recordOf) return list.slice().sort(function (a, b) { return compare(recordOf(a), recordOf(b), compareText); });
  return list.slice().sort(function (a, b) { return compare(a, b, compareText); });
}

// The items {record, searchText} of `sorted` whose records pass search and filter, in the same
// order (searchText: computerSearchText of the record, filled in here when missing; the page
// keeps one item per record across keystrokes, so each record's text is made once). Filtering a
// stably sorted list gives the same order as sorting the filtered records, so a list sorted once
// serves every keystroke.
function filterComputerItems(sorted, search, filter) {
  var passesFilter = platformFilterOf(filter);
  var anyPlatform = passesFilter === PLATFORM_FILTERS.all;
  var byText = search !== "" && search.indexOf(COMPUTER_SEARCH_JOIN) === -1;
  var shown = [];
  for (var i = 0; i < sorted.length; i++) {
    var item = sorted[i];
    if (byText) {
      if (item.searchText === undefined) item.searchText = computerSearchText(item.record);
      if (item.searchText.indexOf(search) === -1) continue;
    } else if (search !== "" && !matchesComputerSearch(item.record, search)) {
      continue;
    }
    if (anyPlatform || passesFilter(item.record)) shown.push(item);
  }
  return shown;
}

// True when two records have the same keys with the same values, in any order of keys. Values
// that are objects or arrays (no key of the gateway's has them) compare by their JSON text.
function sameComputerRecord(a, b) {
  var hasOwn = Object.prototype.hasOwnProperty;
  var keys = 0;
  for (var key in a) {
    if (!hasOwn.call(a, key)) continue;
    keys++;
    if (!hasOwn.call(b, key)) return false;
    var x = a[key];
    var y = b[key];
    if (x === y) continue;
    if (x === null || y === null || typeof x !== "object" || typeof y !== "object" || JSON.stringify(x) !== JSON.stringify(y)) return false;
  }
  for (var other in b) if (hasOwn.call(b, other)) keys--;
  return keys === 0;
}

// Counts over the whole list: the banner label and the status bar text.
function computerCountTexts(list) {
  var online = 0;
  for (var i = 0; i < list.length; i++) if (isOnlineRecord(list[i])) online++;
  return {
    banner: online + " Online / " + list.length + " Total",
    footer: online + " Online / " + list.length + (list.length === 1 ? " Computer" : " Computers")
  };
}

// The record for the toolbar's actions: the selection while it is in the list, else the first
// online record, else the first one; null for an empty list.
function pickComputerFor(list, selectedId) {
  if (!list.length) return null;
  var firstOnline = null;
  for (var i = 0; i < list.length; i++) {
    if (selectedId && textOf(list[i].id) === selectedId) return list[i];
    if (!firstOnline && isOnlineRecord(list[i])) firstOnline = list[i];
  }
  return firstOnline || list[0];
}
