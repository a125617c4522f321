// The computer list (the default view): loading, rendering, selection and keyboard, the detail
// bar's host actions and the main toolbar's actions on the selected computer.

// The last list from the gateway, in its order. Other screens read it.
var cachedStreamers = [];
// The selected computer's id; kept across reloads even when the computer is gone.
var selectedComputerId = "";
// The records as the list shows them now, in order.
var shownComputers = [];
// Row elements are made once per version of a record and reused by every render after it, so a
// keystroke in the search field only reorders elements that exist. Key: id and occurrence.
var computerRowCache = new Map();
// The list the cache was last brought up to date with, and counts of the changes it saw: of any
// record or the order of records (what is filtered is kept while it stays), and of those that
// can move a record in a sort (what is sorted is kept while it stays).
var syncedComputerList = null;
var computerListVersion = 0;
var computerOrderVersion = 0;
var computerEntriesInOrder = [];
// Cache entries {id, occurrence, record, optionId, row, searchText, successor}: those of
// shownComputers, in the same order; of records shown that did not come through a load (set by
// another screen), by record; of row elements, by row.
var shownComputerItems = [];
var computerEntryOfForeignRecord = new WeakMap();
var computerEntryOfRow = new WeakMap();
var computerOptionSerial = 0;

var UPDATE_RELOAD_DELAY_MS = 5500;
var DRAWER_OPEN_DELAY_MS = 280;

// Texts for calls into screens that this console may not have.
var UNAVAILABLE_TEXTS = {
  connectToComputer: "Remote desktop sessions are not available in this console.",
  toggleFileDrawer: "File transfer is not available in this console.",
  toggleChatDrawer: "Live chat is not available in this console.",
  openRemoteManage: "Remote management is not available in this console."
};

// Calls a function of another screen by name; when no screen defines it the user gets an error
// toast instead of a failure on the developer console only. Returns the call's result, or
// undefined when the function is missing.
function callOtherScreen(name, args) {
  var fn = findPageAction(name);
  if (!fn) {
    showToast(UNAVAILABLE_TEXTS[name] || "This feature is not available in this console.", "error");
    return undefined;
  }
  return fn.apply(null, args);
}

// Names and addresses compare with the default locale's rules; one collator serves every sort.
var computerTextCollator = new Intl.Collator();
function compareComputerText(a, b) {
  return computerTextCollator.compare(a, b);
}

// The list's replies, and the status bar's count, which the status load writes too.
var computerListOrder = newShownOrder();
var computerCountOrder = newShownOrder();

function showComputerCount(text, ticket) {
  if (computerCountOrder.show(ticket)) setTextIfChanged(document.getElementById("statusFooterComputers"), text);
}

// A text written again unchanged would still have the page lay out its line anew.
function setTextIfChanged(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

async function loadComputers() {
  installComputerListKeys();
  var ticket = takeRequestTicket();
  var data;
  try {
    var res = await fetch("/api/v1/streamers", { headers: gatewayHeaders() });
    if (res.status === 401) {
      logout();
      return;
    }
    if (!res.ok) throw new Error("HTTP " + res.status);
    data = await res.json();
  } catch (e) {
    console.error("Load computers error:", e);
    return;
  }
  if (data === null) data = [];
  if (!Array.isArray(data)) {
    console.error("Load computers error:", new Error("the reply is not a list of computers"));
    return;
  }
  // A reply to an earlier load that answers after a later one would put an older list back.
  if (!computerListOrder.show(ticket)) return;
  // Elements that are not records (null, numbers) would break every rule that reads a key.
  cachedStreamers = data.filter(function (s) { return s !== null && typeof s === "object" && !Array.isArray(s); });
  syncComputerRowCache(cachedStreamers);
  if (!selectedComputerId && cachedStreamers.length) selectedComputerId = textOf(pickComputerFor(cachedStreamers, "").id);
  var anchor = selectedComputerAnchor();
  renderComputers();
  restoreSelectedComputerAnchor(anchor);
}

function readComputerControls() {
  var search = document.getElementById("compSearch");
  var filter = document.getElementById("stPlatformFilter");
  var sort = document.getElementById("stSortSelect");
  return {
    search: search ? search.value.toLowerCase() : "",
    filter: (filter && filter.value) || "all",
    sort: (sort && sort.value) || "status"
  };
}

function renderComputers() {
  var controls = readComputerControls();
  var counts = computerCountTexts(cachedStreamers);
  setTextIfChanged(document.getElementById("stGroupCountLabel"), counts.banner);
  showComputerCount(counts.footer, computerListOrder.newest());

  shownComputerItems = shownComputerEntries(controls);
  shownComputers = shownComputerItems.map(recordOfEntry);
  var container = document.getElementById("orvaComputerList");
  if (!shownComputers.length) {
    container.removeAttribute("aria-activedescendant");
    // With no computer the list is no list box (which holds options only) but a group of the
    // empty view's text and its button.
    container.setAttribute("role", "group");
    container.innerHTML = EMPTY_COMPUTER_VIEW;
    placeComputerDetail(container, -1);
    return;
  }
  // The rows in view now; those of the margin once this frame is on screen.
  drawComputerWindow(true);
  scheduleComputerMarginDraw();
}

// ---- Drawing only the rows in view ----
// The list keeps the scroll height of all its rows: a spacer above the drawn rows and one below
// stand for the rest. The workspace around the list scrolls; every scroll draws the rows in view
// (once per animation frame), with a screen's worth of rows above and below.

var computerListView = {
  // Measured on drawn rows; until then, the style sheet's heights.
  rowHeight: 55,
  barHeight: 120,
  topSpacer: null,
  bottomSpacer: null,
  first: 0,
  end: 0,
  frame: 0,
  marginPending: false,
  installed: false
};
// Rows beyond the view drawn at once when the list changes (a key, a poll); the rest of the
// margin follows once that frame is shown. Laying out a row newly put in the document is most of
// a keystroke's cost, and the margin is only there for a scroll to come.
var COMPUTER_ROWS_AROUND_VIEW = 2;
// Built rows are kept for reuse up to this many; beyond it those out of view are let go.
var COMPUTER_ROWS_KEPT = 2000;
var computerRowsBuilt = new Set();
// Rows drawn at least when the list has no height to measure (hidden).
var COMPUTER_ROWS_UNMEASURED = 40;

function computerListScroller() {
  return document.getElementById("stMainWorkspace") || document.scrollingElement;
}

// What the list's part of the scroller shows: the list's top within the scroller's content, and
// the view's top and height in list coordinates (below the sticky banner).
function computerListViewport(container) {
  var scroller = computerListScroller();
  var listTop = container.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
  var banner = document.querySelector("#tab-computers .st-group-banner");
  var covered = banner ? banner.offsetHeight : 0;
  // A hidden list (another tab shows in the workspace) has no view of its own.
  var shown = container.getClientRects().length > 0;
  return {
    scroller: scroller,
    listTop: listTop,
    top: scroller.scrollTop - listTop + covered,
    height: shown ? Math.max(0, scroller.clientHeight - covered) : 0
  };
}

function computerListGeometry() {
  return { rowHeight: computerListView.rowHeight, barHeight: computerListView.barHeight, selectedIndex: shownIndexOfSelection() };
}

function scheduleComputerWindowDraw() {
  if (computerListView.frame) return;
  computerListView.frame = requestAnimationFrame(function () {
    computerListView.frame = 0;
    if (shownComputers.length) drawComputerWindow();
  });
}

function installComputerListView(container) {
  if (computerListView.installed) return;
  computerListView.installed = true;
  computerListScroller().addEventListener("scroll", scheduleComputerWindowDraw, { passive: true });
  // A window resized, or the list shown again after another tab: other rows are in view.
  if (typeof ResizeObserver === "function") {
    var observer = new ResizeObserver(scheduleComputerWindowDraw);
    observer.observe(container);
    observer.observe(computerListScroller());
  }
}

function newListSpacer() {
  var spacer = document.createElement("div");
  spacer.className = "st-list-spacer";
  spacer.setAttribute("aria-hidden", "true");
  return spacer;
}

// After the next frame is on screen, draws the list again with its whole margin.
function scheduleComputerMarginDraw() {
  if (computerListView.marginPending) return;
  computerListView.marginPending = true;
  requestAnimationFrame(function () {
    setTimeout(function () {
      computerListView.marginPending = false;
      if (shownComputers.length) drawComputerWindow();
    }, 0);
  });
}

// The rows to draw: the view and a screen above and below it or, for `inViewFirst`, the view and
// a few rows around it, widened over rows of the margin that are in the document already (a poll
// that changes nothing then leaves the document as it is).
function computerRowsToDraw(container, viewport, geometry, inViewFirst) {
  var count = shownComputers.length;
  if (viewport.height <= 0) return { first: 0, end: Math.min(count, COMPUTER_ROWS_UNMEASURED) };
  var margin = Math.max(viewport.height, 10 * geometry.rowHeight);
  var full = computerRowWindow(viewport.top, viewport.height, count, geometry, margin);
  if (!inViewFirst) return full;
  var range = computerRowWindow(viewport.top, viewport.height, count, geometry, COMPUTER_ROWS_AROUND_VIEW * geometry.rowHeight);
  var drawn = function (index) {
    var entry = computerEntryAt(index);
    return Boolean(entry.row && entry.row.parentNode === container);
  };
  while (range.first > full.first && drawn(range.first - 1)) range.first--;
  while (range.end < full.end && drawn(range.end)) range.end++;
  return range;
}

// Draws the rows of shownComputers that are in view, reusing their elements; `inViewFirst`: see
// computerRowsToDraw.
function drawComputerWindow(inViewFirst) {
  var container = document.getElementById("orvaComputerList");
  installComputerListView(container);
  var view = computerListView;
  if (!view.topSpacer) {
    view.topSpacer = newListSpacer();
    view.bottomSpacer = newListSpacer();
  }
  if (view.topSpacer.parentNode !== container) {
    container.setAttribute("role", "listbox");
    container.replaceChildren(view.topSpacer, view.bottomSpacer);
  }
  // Twice at most: once more when the drawn rows measure other than assumed.
  for (var pass = 0; pass < 2; pass++) {
    var geometry = computerListGeometry();
    var range = computerRowsToDraw(container, computerListViewport(container), geometry, inViewFirst);
    placeComputerRows(container, range, geometry);
    placeComputerDetail(container, geometry.selectedIndex);
    if (!measureComputerRows(container, geometry)) break;
  }
  releaseRowsOutOfView();
}

function placeComputerRows(container, range, geometry) {
  var view = computerListView;
  var count = shownComputers.length;
  var entries = [];
  for (var k = range.first; k < range.end; k++) entries.push(computerEntryAt(k));
  buildMissingRows(entries);
  view.topSpacer.style.height = computerRowTop(range.first, geometry) + "px";
  view.bottomSpacer.style.height = (computerListHeight(count, geometry) - computerRowTop(range.end, geometry)) + "px";
  container.removeAttribute("aria-activedescendant");
  // Rows already in the right place stay; others are moved in or dropped.
  var next = view.topSpacer.nextSibling;
  var setSize = String(count);
  for (var i = 0; i < entries.length; i++) {
    var entry = entries[i];
    var index = range.first + i;
    var selected = index === geometry.selectedIndex;
    if (entry.row.classList.contains("selected") !== selected) markRowSelected(entry.row, selected ? entry.record : null);
    if (selected) container.setAttribute("aria-activedescendant", entry.optionId);
    // Every second row is tinted; a class rather than :nth-child, which would count the drawn
    // rows rather than the rows of the list.
    var alternate = index % 2 === 1;
    if (entry.row.classList.contains("st-row-alt") !== alternate) entry.row.classList.toggle("st-row-alt", alternate);
    var option = entry.row.firstChild;
    if (option.getAttribute("aria-setsize") !== setSize) option.setAttribute("aria-setsize", setSize);
    var place = String(index + 1);
    if (option.getAttribute("aria-posinset") !== place) option.setAttribute("aria-posinset", place);
    if (entry.row === next) next = next.nextSibling;
    else container.insertBefore(entry.row, next);
  }
  while (next !== view.bottomSpacer) {
    var gone = next;
    next = next.nextSibling;
    gone.remove();
  }
  view.first = range.first;
  view.end = range.end;
}

// The selected row's detail bar: a list box holds options only, so the bar lies beside the list,
// over the room its row keeps under the summary, and shows only while that row is drawn.
// `selectedIndex`: in shownComputers, -1 for none. The bar is drawn anew only for another entry:
// a poll that brings the same record keeps its entry, and so the bar and a focused button in it.
var computerDetailEntry = null;

function placeComputerDetail(container, selectedIndex) {
  var host = document.getElementById("orvaComputerDetail");
  var view = computerListView;
  var entry = selectedIndex >= view.first && selectedIndex < view.end ? computerEntryAt(selectedIndex) : null;
  var room = entry && entry.row && entry.row.parentNode === container ? entry.row.querySelector(".st-detail-room") : null;
  if (!room) {
    if (!host.hidden) host.hidden = true;
    if (computerDetailEntry !== null) {
      computerDetailEntry = null;
      host.replaceChildren();
    }
    return;
  }
  if (computerDetailEntry !== entry) {
    computerDetailEntry = entry;
    host.innerHTML = computerDetailHtml(entry.record, isOnlineRecord(entry.record));
  }
  if (host.hidden) host.hidden = false;
  var height = host.getBoundingClientRect().height + "px";
  if (room.style.height !== height) room.style.height = height;
  var top = (room.getBoundingClientRect().top - host.parentNode.getBoundingClientRect().top) + "px";
  if (host.style.top !== top) host.style.top = top;
}

// Reads the height of a plain row and of the selected row's detail bar from the drawn rows.
// True when either differs from what the placement assumed.
function measureComputerRows(container, geometry) {
  var view = computerListView;
  var changed = false;
  var rowHeight = view.rowHeight;
  for (var row = view.topSpacer.nextSibling; row !== view.bottomSpacer; row = row.nextSibling) {
    if (row.classList.contains("selected")) continue;
    var height = row.getBoundingClientRect().height;
    if (height > 0 && Math.abs(height - rowHeight) > 0.01) {
      view.rowHeight = rowHeight = height;
      changed = true;
    }
    break;
  }
  var selectedRow = geometry.selectedIndex >= view.first && geometry.selectedIndex < view.end
    ? view.topSpacer.parentNode.children[1 + geometry.selectedIndex - view.first] : null;
  var selectedHeight = selectedRow ? selectedRow.getBoundingClientRect().height : 0;
  if (selectedHeight > 0) {
    var bar = selectedHeight - rowHeight;
    if (Math.abs(bar - view.barHeight) > 0.01) {
      view.barHeight = Math.max(0, bar);
      changed = true;
    }
  }
  return changed;
}

function releaseRowsOutOfView() {
  if (computerRowsBuilt.size <= COMPUTER_ROWS_KEPT) return;
  var drawn = new Set();
  for (var k = computerListView.first; k < computerListView.end; k++) drawn.add(computerEntryAt(k));
  computerRowsBuilt.forEach(function (entry) {
    if (drawn.has(entry)) return;
    entry.row = null;
    computerRowsBuilt.delete(entry);
  });
}

// Scrolls the list so that the selected row is wholly in view, and draws it there.
function scrollSelectionIntoView() {
  var geometry = computerListGeometry();
  if (geometry.selectedIndex < 0) return;
  var container = document.getElementById("orvaComputerList");
  var viewport = computerListViewport(container);
  var top = computerRowTop(geometry.selectedIndex, geometry);
  var wanted = viewTopShowing(top, computerRowBottom(geometry.selectedIndex, geometry), viewport.top, viewport.height);
  if (wanted !== viewport.top) viewport.scroller.scrollTop += wanted - viewport.top;
  drawComputerWindow();
  // The drawn row as measured, should its bar differ from the estimate.
  var entry = computerEntryAt(geometry.selectedIndex);
  if (!entry.row || entry.row.parentNode !== container) return;
  var rect = entry.row.getBoundingClientRect();
  var scrollerRect = viewport.scroller.getBoundingClientRect();
  var covered = viewport.scroller.clientHeight - viewport.height;
  var visibleTop = scrollerRect.top + covered;
  var correction = viewTopShowing(rect.top, rect.bottom, visibleTop, viewport.height) - visibleTop;
  if (correction !== 0) {
    viewport.scroller.scrollTop += correction;
    drawComputerWindow();
  }
}

// Where the selected computer sits in the view, so that a reload can put it back there.
function selectedComputerAnchor() {
  var index = shownIndexOfSelection();
  if (index < 0 || !shownComputers.length) return null;
  var container = document.getElementById("orvaComputerList");
  if (computerListView.topSpacer === null || computerListView.topSpacer.parentNode !== container) return null;
  var viewport = computerListViewport(container);
  return { id: selectedComputerId, offset: computerRowTop(index, computerListGeometry()) - viewport.top };
}

function restoreSelectedComputerAnchor(anchor) {
  if (!anchor || anchor.id !== selectedComputerId) return;
  var index = shownIndexOfSelection();
  if (index < 0) return;
  var container = document.getElementById("orvaComputerList");
  var viewport = computerListViewport(container);
  var shift = computerRowTop(index, computerListGeometry()) - anchor.offset - viewport.top;
  if (Math.abs(shift) < 0.5) return;
  viewport.scroller.scrollTop += shift;
  drawComputerWindow();
}

// The entries of the whole list in the order of a sort key, sorted once per key and change that
// can move a record: a poll that brings the same records in the same order sorts nothing, and
// one whose records changed only in keys no sort reads puts each changed record's new entry in
// the place of its old one.
var sortedComputersCache = { version: -1, orderVersion: -1, key: "", entries: [] };

function sortedComputerEntries(sortKey) {
  if (syncedComputerList !== cachedStreamers) syncComputerRowCache(cachedStreamers);
  var cache = sortedComputersCache;
  if (cache.version === computerListVersion && cache.key === sortKey) return cache.entries;
  var entries;
  if (cache.orderVersion === computerOrderVersion && cache.key === sortKey) {
    entries = cache.entries.map(function (entry) {
      while (entry.successor) entry = entry.successor;
      return entry;
    });
  } else {
    entries = sortComputers(computerEntriesInOrder, sortKey, compareComputerText, recordOfEntry);
  }
  sortedComputersCache = { version: computerListVersion, orderVersion: computerOrderVersion, key: sortKey, entries: entries };
  return entries;
}

// The entries that pass search and filter, in sorted order. A search that contains the one
// before it (a key typed at the end or inside) looks only among the matches of that one.
var shownComputersCache = { sorted: null, search: "", filter: "", entries: [] };

function shownComputerEntries(controls) {
  var sorted = sortedComputerEntries(controls.sort);
  var cache = shownComputersCache;
  var from = sorted;
  if (cache.sorted === sorted && cache.filter === controls.filter) {
    if (cache.search === controls.search) return cache.entries;
    if (controls.search.indexOf(cache.search) !== -1) from = cache.entries;
  }
  var entries = filterComputerItems(from, controls.search, controls.filter);
  shownComputersCache = { sorted: sorted, search: controls.search, filter: controls.filter, entries: entries };
  return entries;
}

// Keeps the entries of records that are unchanged since the last load (same keys and values),
// with their rows; changed and new records get fresh entries, gone ones are dropped. The list's
// versions move when any record or the order of records changed (see syncedComputerList); a
// changed record's old entry names its new one as successor. An id is the key of its first
// record; further records with the same id (a gateway should send none) are keyed by id and
// occurrence apart, so that no id can take another's key.
var computerRepeatedRowCache = new Map();

function syncComputerRowCache(list) {
  var next = new Map();
  var repeated = new Map();
  var occurrences = new Map();
  var entries = new Array(list.length);
  var changed = list.length !== computerEntriesInOrder.length;
  var reordered = changed;
  for (var i = 0; i < list.length; i++) {
    var s = list[i];
    var id = textOf(s.id);
    var key = id;
    var occurrence = 1;
    var cache = computerRowCache;
    var into = next;
    if (next.has(id)) {
      occurrence = (occurrences.get(id) || 1) + 1;
      occurrences.set(id, occurrence);
      key = id + "\u0000" + occurrence;
      cache = computerRepeatedRowCache;
      into = repeated;
    }
    var entry = cache.get(key);
    if (!entry) {
      entry = newComputerEntry(id, occurrence, s);
    } else if (!sameComputerRecord(entry.record, s)) {
      var before = entry;
      entry = before.successor = newComputerEntry(id, occurrence, s);
      if (!sameComputerSortPlace(before.record, s)) reordered = true;
    }
    entry.record = s;
    into.set(key, entry);
    entries[i] = entry;
    var previous = computerEntriesInOrder[i];
    if (previous !== entry) {
      changed = true;
      if (!previous || previous.id !== id || previous.occurrence !== occurrence) reordered = true;
    }
  }
  computerRowCache = next;
  computerRepeatedRowCache = repeated;
  computerEntriesInOrder = entries;
  syncedComputerList = list;
  if (changed) computerListVersion++;
  if (reordered) computerOrderVersion++;
}

function newComputerEntry(id, occurrence, s) {
  return { id: id, occurrence: occurrence, record: s, optionId: "orvaComputerOption-" + (++computerOptionSerial), row: null, searchText: undefined, successor: null };
}

function recordOfEntry(entry) {
  return entry.record;
}

// The entry of shownComputers[index].
function computerEntryAt(index) {
  var s = shownComputers[index];
  var entry = shownComputerItems[index];
  if (entry && entry.record === s) return entry;
  entry = computerEntryOfForeignRecord.get(s);
  if (!entry) {
    entry = newComputerEntry(textOf(s.id), 0, s);
    computerEntryOfForeignRecord.set(s, entry);
  }
  return entry;
}

// Makes the rows that do not exist yet from one markup string, parsed once.
function buildMissingRows(entries) {
  var missing = entries.filter(function (e) { return !e.row; });
  if (!missing.length) return;
  var html = "";
  for (var i = 0; i < missing.length; i++) html += computerRowHtml(missing[i].record, missing[i].optionId, false);
  var template = document.createElement("template");
  template.innerHTML = html;
  var rows = template.content.children;
  for (var j = 0; j < missing.length; j++) {
    missing[j].row = rows[j];
    computerEntryOfRow.set(rows[j], missing[j]);
    computerRowsBuilt.add(missing[j]);
  }
}

var EMPTY_COMPUTER_VIEW =
  '<div class="st-empty-view">' +
  '<div class="st-empty-symbol" aria-hidden="true">🖥️</div>' +
  '<div class="st-empty-title">No computers found in this view</div>' +
  '<div class="st-empty-text">Install or launch the ORVA Streamer agent on a Mac, Windows, or Linux machine to see it appear live.</div>' +
  '<button type="button" class="st-empty-btn" data-action="deploy">+ Deploy Streamer Package</button>' +
  "</div>";

// One row as markup. Every value of the record goes in escaped; the row element finds its record
// through computerEntryOfRow, never through text in the markup. The spaces between the texts are
// not drawn (the parts are flex items) but keep the row's text in words, as read by anything
// that reads it as text.
function computerRowHtml(s, optionId, selected) {
  var online = isOnlineRecord(s);
  var pillClass = online ? "st-pill" : "st-pill st-pill-off";
  var html =
    '<div class="st-computer-row ' + (online ? "online" : "offline") + (selected ? " selected" : "") + '" role="none">' +
    '<div class="st-row-summary" role="option" id="' + optionId + '" aria-selected="' + selected + '" aria-label="' + escapeHtml(computerAccessibleName(s)) + '">' +
    '<span class="st-row-icon">' + getOrvaOsIconSvg(s.platform, online) + "</span>" +
    '<span class="st-row-main">' +
    '<span class="st-row-title"><span class="st-row-name">' + escapeHtml(textOf(s.name)) + '</span> <span class="' + pillClass + '">' + (online ? "Online" : "Offline") + "</span></span> " +
    '<span class="st-row-sub">' + escapeHtml(computerSubLine(s)) + "</span>" +
    "</span> " +
    '<span class="st-row-right"><span class="' + pillClass + '">' + displayPillText(s) + '</span> <span class="st-row-arrow" aria-hidden="true">' + (selected ? "▴" : "▾") + "</span></span>" +
    "</div>";
  if (selected) html += DETAIL_ROOM_HTML;
  return html + "</div>";
}

// The room a selected row keeps for the detail bar, which lies over it (see placeComputerDetail).
var DETAIL_ROOM_HTML = '<div class="st-detail-room" aria-hidden="true"></div>';

function computerDetailHtml(s, online) {
  var html = '<div class="st-detail-bar" role="group" aria-label="' + escapeHtml("Actions for " + textOf(s.name)) + '"><div class="st-detail-facts">';
  var facts = computerDetailFacts(s);
  for (var i = 0; i < facts.length; i++) {
    html += '<div class="st-fact"><span class="st-fact-label">' + facts[i][0] + '</span><span class="st-fact-value">' + escapeHtml(facts[i][1]) + "</span></div>";
  }
  html += '</div><div class="st-detail-actions">';
  for (var j = 0; j < COMPUTER_ROW_ACTIONS.length; j++) {
    var action = COMPUTER_ROW_ACTIONS[j];
    if (action.shown && action.shown !== (online ? "online" : "offline")) continue;
    var disabled = action.onlineOnly && !online;
    html += '<button type="button" class="st-action st-action-' + action.key + '" data-action="' + action.key + '" title="' + escapeHtml(action.title) + '"' + (disabled ? " disabled" : "") + ">" +
      '<span class="st-action-circle" aria-hidden="true">' + action.icon + '</span><span class="st-action-label">' + action.label + "</span></button>";
  }
  return html + "</div></div>";
}

// The detail bar's buttons in order. `shown`: only for that state; `onlineOnly`: disabled offline.
var COMPUTER_ROW_ACTIONS = [
  { key: "connect", label: "Connect", shown: "online", title: "Connect Remote Desktop (or double-click row)", icon: "▶",
    run: function (s) { return connectToRecord(s); } },
  { key: "wake", label: "Wake (WoL)", shown: "offline", title: "Wake-on-LAN (Send UDP Magic Packet)", icon: "⚡",
    run: function (s) { return wakeComputer(textOf(s.id), textOf(s.name), textOf(s.mac_addr)); } },
  { key: "files", label: "File Transfer", onlineOnly: true, title: "Open Dual-Pane File Transfer (Local ↔ Remote)", icon: "📁",
    run: function (s) { return openDirectFileTransfer(textOf(s.id), textOf(s.name), displayCountOf(s)); } },
  { key: "chat", label: "Chat", onlineOnly: true, title: "Start Live Chat with Remote User", icon: "💬",
    run: function (s) { return openDirectChat(textOf(s.id), textOf(s.name), displayCountOf(s)); } },
  { key: "terminal", label: "Terminal", onlineOnly: true, title: "1-to-1 Remote Terminal / PowerShell / Bash", icon: "&gt;_",
    run: function (s) { return callOtherScreen("openRemoteManage", [textOf(s.id), textOf(s.name), "terminal"]); } },
  { key: "taskmgr", label: "TaskMgr", onlineOnly: true, title: "System Inventory, Task Manager, Services & Installed Apps", icon: "📊",
    run: function (s) { return callOtherScreen("openRemoteManage", [textOf(s.id), textOf(s.name), "processes"]); } },
  { key: "update", label: "Update", onlineOnly: true, title: "OTA Update Streamer Binary & Restart Agent", icon: "⬆",
    run: function (s) { return updateComputer(textOf(s.id), textOf(s.name)); } },
  { key: "delete", label: "Delete", title: "Remove Computer from Gateway", icon: "🗑",
    run: function (s) { return deleteComputer(textOf(s.id)); } }
];

var COMPUTER_ROW_ACTION_BY_KEY = {};
COMPUTER_ROW_ACTIONS.forEach(function (a) { COMPUTER_ROW_ACTION_BY_KEY[a.key] = a; });

// Monitor outline with the class glyph on its screen and a status dot at the lower right. The
// lettered glyphs ("Mac", "LNX") are drawn from the symbols in the list's markup: letters written
// in the row itself would be part of the row's visible text, which its accessible name, led by
// the computer's name, must contain.
var OS_ICON_GLYPHS = {
  mac: function (ink) { return '<use href="#orvaOsGlyphMac" fill="' + ink + '"/>'; },
  windows: function (ink) {
    return '<g fill="' + ink + '"><rect x="15" y="8" width="4.6" height="4.6"/><rect x="20.4" y="8" width="4.6" height="4.6"/>' +
      '<rect x="15" y="13.4" width="4.6" height="4.6"/><rect x="20.4" y="13.4" width="4.6" height="4.6"/></g>';
  },
  other: function (ink) { return '<use href="#orvaOsGlyphOther" fill="' + ink + '"/>'; }
};

function getOrvaOsIconSvg(platform, isOnline) {
  var ink = isOnline ? "#0073e6" : "#9ca3af";
  var screen = isOnline ? "#e6f2ff" : "#f3f4f6";
  var dot = isOnline ? "#16a34a" : "#9ca3af";
  return '<svg width="40" height="36" viewBox="0 0 40 36" aria-hidden="true">' +
    '<rect x="3" y="2" width="34" height="23" rx="2.5" fill="' + screen + '" stroke="' + ink + '" stroke-width="1.6"/>' +
    '<path d="M20 25v5M13 32.5h14" stroke="' + ink + '" stroke-width="1.6" stroke-linecap="round" fill="none"/>' +
    OS_ICON_GLYPHS[osClassOf(platform)](ink) +
    '<circle cx="33" cy="22" r="4" fill="' + dot + '" stroke="#fff" stroke-width="1.8"/>' +
    "</svg>";
}

function selectComputerRow(id, event) {
  if (event && event.stopPropagation) event.stopPropagation();
  var row = event && event.target instanceof Element ? event.target.closest(".st-computer-row") : null;
  var before = row ? row.getBoundingClientRect().top : 0;
  selectedComputerId = textOf(id);
  if (!shownComputers.length) {
    renderComputers();
    return;
  }
  // The rows in view stay the same elements, and the clicked one stays under the pointer when a
  // detail bar above it closes: a double click needs both clicks on one element.
  drawComputerWindow();
  if (!row || !row.isConnected) return;
  var shift = row.getBoundingClientRect().top - before;
  if (Math.abs(shift) < 0.5) return;
  computerListScroller().scrollTop += shift;
  drawComputerWindow();
}

// Selects the row (with its record) or, with null, clears its selection.
function markRowSelected(row, record) {
  var selected = record !== null;
  row.classList.toggle("selected", selected);
  row.querySelector(".st-row-summary").setAttribute("aria-selected", String(selected));
  row.querySelector(".st-row-arrow").textContent = selected ? "▴" : "▾";
  var room = row.querySelector(".st-detail-room");
  if (room) room.remove();
  if (selected) row.insertAdjacentHTML("beforeend", DETAIL_ROOM_HTML);
}

// The record of the row that holds `target`, or null.
function shownComputerAt(target) {
  var row = target instanceof Element ? target.closest(".st-computer-row") : null;
  var entry = row ? computerEntryOfRow.get(row) : null;
  return entry ? entry.record : null;
}

// One click handler for the whole list (set in the markup).
function onComputerListClick(event) {
  var target = event.target;
  if (!(target instanceof Element)) return;
  var button = target.closest("button[data-action]");
  if (button && button.getAttribute("data-action") === "deploy") {
    switchTab("enroll");
    return;
  }
  var s = shownComputerAt(target);
  if (s) selectComputerRow(s.id, event);
}

// Clicks in the detail bar run its buttons' actions on the computer it shows; they neither select
// nor re-render.
function onComputerDetailClick(event) {
  event.stopPropagation();
  var button = event.target instanceof Element ? event.target.closest("button[data-action]") : null;
  if (!button || button.disabled || !computerDetailEntry) return;
  var action = COMPUTER_ROW_ACTION_BY_KEY[button.getAttribute("data-action")];
  if (action) action.run(computerDetailEntry.record);
}

function onComputerListDoubleClick(event) {
  var target = event.target;
  if (!(target instanceof Element)) return;
  var s = shownComputerAt(target);
  if (s) openComputerDefault(s);
}

// Double click and Enter: connect when online, wake when offline.
function openComputerDefault(s) {
  if (isOnlineRecord(s)) return connectToRecord(s);
  return wakeComputer(textOf(s.id), textOf(s.name), textOf(s.mac_addr));
}

function connectToRecord(s) {
  return callOtherScreen("connectToComputer", [textOf(s.id), textOf(s.name), displayCountOf(s)]);
}

// The selected computer's place in shownComputers (-1: not shown), found once per list and
// selection: every scroll frame asks.
var shownSelectionCache = { list: null, id: "", index: -1 };

function shownIndexOfSelection() {
  var cache = shownSelectionCache;
  if (cache.list === shownComputers && cache.id === selectedComputerId) return cache.index;
  var index = -1;
  for (var i = 0; i < shownComputers.length; i++) {
    if (textOf(shownComputers[i].id) === selectedComputerId) {
      index = i;
      break;
    }
  }
  shownSelectionCache = { list: shownComputers, id: selectedComputerId, index: index };
  return index;
}

// Keys of the list, which is one tab stop: arrows, Page Up/Down, Home and End move the selection
// (and the view to it), Enter acts like a double click.
function onComputerListKey(event) {
  if (event.target !== event.currentTarget || !shownComputers.length) return;
  var index = shownIndexOfSelection();
  if (event.key === "Enter") {
    if (index < 0) return;
    event.preventDefault();
    openComputerDefault(shownComputers[index]);
    return;
  }
  if (!Object.prototype.hasOwnProperty.call(COMPUTER_LIST_KEY_MOVES, event.key)) return;
  event.preventDefault();
  var perPage = computerRowsPerPage(computerListViewport(event.currentTarget).height, computerListView.rowHeight);
  var next = COMPUTER_LIST_KEY_MOVES[event.key](index, shownComputers.length, perPage);
  selectedComputerId = textOf(shownComputers[next].id);
  scrollSelectionIntoView();
}

var computerListKeysInstalled = false;

// "/" anywhere outside a text field (and with no window open) goes to the search field.
function installComputerListKeys() {
  if (computerListKeysInstalled) return;
  computerListKeysInstalled = true;
  document.addEventListener("keydown", onSearchShortcut);
}

function onSearchShortcut(event) {
  if (event.key !== "/" || event.ctrlKey || event.metaKey || event.altKey || event.defaultPrevented) return;
  var target = event.target;
  if (target instanceof Element && target.closest("input, textarea, select, [contenteditable]")) return;
  if (anOverlayIsShowing()) return;
  var section = document.getElementById("tab-computers");
  if (!section || section.style.display === "none") return;
  event.preventDefault();
  document.getElementById("compSearch").focus();
}

// The login window is an active overlay hidden by its display; the others show while active.
function anOverlayIsShowing() {
  return Array.prototype.some.call(document.querySelectorAll(".modal-overlay.active"), function (el) {
    return el.style.display !== "none";
  });
}

function getSelectedOrFirstOnlineComputer() {
  return pickComputerFor(cachedStreamers, selectedComputerId);
}

function toolbarConnectSelected() {
  switchTab("computers");
  var s = getSelectedOrFirstOnlineComputer();
  if (!s) {
    showToast("No computer enrolled yet. Click 'Add Computer' to deploy Streamer.", "error");
    return undefined;
  }
  return openComputerDefault(s);
}

function toolbarFileTransferSelected() {
  var s = getSelectedOrFirstOnlineComputer();
  if (!s) return showToast("Select an online computer first to start File Transfer.", "error");
  if (!isOnlineRecord(s)) return showToast(textOf(s.name) + " is currently offline.", "error");
  return openDirectFileTransfer(textOf(s.id), textOf(s.name), displayCountOf(s));
}

function toolbarTerminalSelected() {
  var s = getSelectedOrFirstOnlineComputer();
  if (!s) return showToast("Select an online computer first to open Terminal / Ops.", "error");
  if (!isOnlineRecord(s)) return showToast(textOf(s.name) + " is currently offline.", "error");
  return callOtherScreen("openRemoteManage", [textOf(s.id), textOf(s.name), "terminal"]);
}

// Starts a session, then opens a drawer of the session window unless it is open already.
async function connectThenOpenDrawer(id, name, displayCount, drawerId, toggleName) {
  var connect = findPageAction("connectToComputer");
  if (!connect) {
    showToast(UNAVAILABLE_TEXTS.connectToComputer, "error");
    return;
  }
  try {
    await connect(id, name, displayCount);
  } catch (e) {
    console.error("Connect error:", e);
    return;
  }
  await new Promise(function (resolve) { setTimeout(resolve, DRAWER_OPEN_DELAY_MS); });
  var drawer = document.getElementById(drawerId);
  if (drawer && drawer.classList.contains("open")) return;
  callOtherScreen(toggleName, []);
}

function openDirectFileTransfer(id, name, displayCount = 1) {
  return connectThenOpenDrawer(id, name, displayCount, "fileDrawer", "toggleFileDrawer");
}

function openDirectChat(id, name, displayCount = 1) {
  return connectThenOpenDrawer(id, name, displayCount, "chatDrawer", "toggleChatDrawer");
}

// The reply's JSON object, or {} when it is not one.
async function readReplyObject(res) {
  try {
    var data = await res.json();
    return data && typeof data === "object" && !Array.isArray(data) ? data : {};
  } catch (e) {
    return {};
  }
}

async function wakeComputer(id, name, defaultMac = "") {
  var mac = textOf(defaultMac);
  if (!mac) {
    var answer = await orvaPrompt("Wake-on-LAN — " + name, "Enter MAC Address for " + name + " (or leave default to broadcast magic packet on LAN):", "FF:FF:FF:FF:FF:FF");
    if (answer === null || answer === undefined) return;
    mac = String(answer).trim();
  }
  try {
    var res = await fetch("/api/v1/streamers/wake", {
      method: "POST",
      headers: gatewayHeaders({ "Content-Type": "application/json" }),
      body: JSON.stringify({ streamer_id: id, mac_addr: mac })
    });
    var data = await readReplyObject(res);
    if (res.ok) showToast(textOf(data.message) || "⚡ Wake-on-LAN Magic Packet dispatched to " + name + "!");
    else showToast("Wake-on-LAN failed: " + (textOf(data.error) || res.statusText), "error");
  } catch (e) {
    showToast("Wake-on-LAN error: " + e.message, "error");
  }
}

function reloadComputersAfterUpdate() {
  setTimeout(loadComputers, UPDATE_RELOAD_DELAY_MS);
}

async function updateComputer(id, name) {
  var confirmed = await orvaConfirm("OTA Update — " + name,
    'Update ORVA Streamer agent on "' + name + '"?\n\nThis will automatically download the latest binary from the Gateway, install it, and restart the background service/LaunchAgent.');
  if (!confirmed) return;
  try {
    var res = await fetch("/api/v1/streamers/update?id=" + encodeURIComponent(id), { method: "POST", headers: gatewayHeaders() });
    if (res.ok) {
      showToast("⬆️ OTA Update triggered on " + name + "! Agent will restart and reconnect in ~5 seconds.");
      reloadComputersAfterUpdate();
    } else {
      var data = await readReplyObject(res);
      showToast("Update failed: " + (textOf(data.error) || "Agent offline"), "error");
    }
  } catch (e) {
    showToast(e.message, "error");
  }
}

async function updateAllComputers() {
  var confirmed = await orvaConfirm("OTA Update All Online Streamers",
    "Update ORVA Streamer agent on ALL online computers?\n\nAll online Windows, macOS, and Linux streamers will pull the latest binary from this Gateway and restart automatically.");
  if (!confirmed) return;
  try {
    var res = await fetch("/api/v1/streamers/update?id=all", { method: "POST", headers: gatewayHeaders() });
    var data = await readReplyObject(res);
    if (res.ok) {
      showToast("⬆️ OTA Update dispatched to " + (textOf(data.updated_count || "") || "all") + " online computer(s)!");
      reloadComputersAfterUpdate();
    } else {
      showToast("Failed to dispatch update", "error");
    }
  } catch (e) {
    showToast(e.message, "error");
  }
}

async function deleteComputer(id) {
  var confirmed = await orvaConfirm("Delete Computer", "Are you sure you want to unenroll and delete this computer from the Gateway?");
  if (!confirmed) return;
  try {
    var res = await fetch("/api/v1/streamers/delete?id=" + encodeURIComponent(id), { method: "POST", headers: gatewayHeaders() });
    if (res.ok) {
      showToast("Computer successfully deleted");
      loadComputers();
    } else {
      // A refusal is reported; the list stays as the gateway has it.
      var data = await readReplyObject(res);
      showToast("Failed to delete computer" + (data.error ? ": " + textOf(data.error) : ""), "error");
    }
  } catch (e) {
    showToast("Failed to delete computer", "error");
  }
}
