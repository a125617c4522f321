// The session window's file drawer: the remote pane and, with the local bridge, the workstation's
// pane beside it; their listings and navigation (the remote folders kept with the computer they
// belong to), the selected row with its Ctrl/Cmd+C and V, and the drop targets (the drawer's panes
// and the session picture). The transfers themselves are file-uploads.js and file-downloads.js,
// the file messages' dispatch file-messages.js.

// The remote folder last listed and its parent, as the remote computer writes them; "" until the
// computer they belong to has listed one.
var currentRemotePath = "";
var parentRemotePath = "";
// The computer (streamer id) those folders belong to: a path means nothing on another computer.
var remotePathsComputer = null;
// Called with the next remote listing, or when a listing failed.
var remoteListingWaiters = [];
// The running request for the remote home, shared by the uploads that wait for it.
var remoteHomeRequest = null;
// How long an upload waits for the remote home before it takes the default target folder.
var REMOTE_HOME_WAIT_MS = CHUNK_ACK_TIMEOUT_MS;
// The row last clicked: {side: "local"|"remote", path, name, isDir, size, copied}.
var selectedDrawerFile = null;
// The platform's locale-aware order of names, as localeCompare gives it.
var drawerCollator = new Intl.Collator();
// Enter/leave pairs of a drag over the session picture.
var viewportDragDepth = 0;

function fileDrawerOpen() {
  var drawer = document.getElementById("fileDrawer");
  return !!drawer && drawer.classList.contains("open");
}

// A session to another computer starts without folders, and without a remote row selected: the
// last computer's paths mean nothing there.
function forgetOtherComputersFolders() {
  if (remotePathsComputer === activeSessionStreamerId) return;
  remotePathsComputer = activeSessionStreamerId;
  currentRemotePath = "";
  parentRemotePath = "";
  if (selectedDrawerFile && selectedDrawerFile.side === "remote") selectedDrawerFile = null;
}

function getRemoteTargetDir() {
  forgetOtherComputersFolders();
  return remoteTargetDirFor(currentRemotePath);
}

// The remote folder uploads go to: the one the pane shows, or, before this computer has listed
// any, its home as the host's own listing of "~" names it.
async function resolveRemoteTargetDir() {
  forgetOtherComputersFolders();
  if (currentRemotePath === "" && streamChannelOpen()) {
    if (!remoteHomeRequest) {
      remoteHomeRequest = waitForRemoteListing(activeStreamWS).then(function () { remoteHomeRequest = null; });
      browseDir("~");
    }
    await remoteHomeRequest;
  }
  return getRemoteTargetDir();
}

// Resolves with the next listing or listing failure, when the channel closes, or after
// REMOTE_HOME_WAIT_MS.
function waitForRemoteListing(ws) {
  return new Promise(function (resolve) {
    var timer = setTimeout(done, REMOTE_HOME_WAIT_MS);
    function done() {
      clearTimeout(timer);
      ws.removeEventListener("close", done);
      var i = remoteListingWaiters.indexOf(done);
      if (i !== -1) remoteListingWaiters.splice(i, 1);
      resolve();
    }
    remoteListingWaiters.push(done);
    ws.addEventListener("close", done);
  });
}

function wakeRemoteListingWaiters() {
  remoteListingWaiters.slice().forEach(function (done) { done(); });
}

function toggleFileDrawer() {
  var chat = document.getElementById("chatDrawer");
  if (chat) chat.classList.remove("open");
  var drawer = document.getElementById("fileDrawer");
  var opening = !drawer.classList.contains("open");
  drawer.classList.toggle("open", opening);
  if (!opening) {
    focusDrawerOpener(drawer);
    return;
  }
  focusIntoDrawer(drawer);
  forgetOtherComputersFolders();
  browseDir(currentRemotePath || "~");
  if (hasLocalBridge) browseLocalDir(localCurrentPath || "~");
}

function enableDualPaneFileManager() {
  hasLocalBridge = true;
  document.getElementById("fileDrawer").classList.add("dual");
  document.getElementById("localPane").hidden = false;
  document.getElementById("remotePaneBanner").hidden = false;
  document.getElementById("fileDrawerTitle").textContent = "📁 Dual-Pane File Transfer (Local ↔ Remote)";
}

// Remote pane.

function browseDir(path) {
  if (!streamChannelOpen()) return;
  var asked = String(path == null ? "" : path);
  if (sendInput(activeStreamWS, { type: "file_list", path: asked })) noteFileRequest("listing", asked);
}

function browseParentDir() {
  forgetOtherComputersFolders();
  browseDir(parentRemotePath || "~");
}

function refreshCurrentDir() {
  forgetOtherComputersFolders();
  browseDir(currentRemotePath || "~");
}

// A listing names its folder and that folder's parent, in the remote computer's own flavour
// ("C:\Users\demo", "/home/demo"); a parent left out is taken from the folder's text.
function showRemoteListing(msg) {
  settleFileRequest("listing");
  remotePathsComputer = activeSessionStreamerId;
  currentRemotePath = msg.current_path == null ? "" : String(msg.current_path);
  parentRemotePath = typeof msg.parent_path === "string" && msg.parent_path !== "" ? msg.parent_path : parentPathOf(currentRemotePath);
  document.getElementById("remoteCurrentPath").value = currentRemotePath;
  renderDrawerEntries(document.getElementById("remoteFileList"), "remote", msg.entries, "Empty directory");
  wakeRemoteListingWaiters();
}

// Local pane.

async function browseLocalDir(path) {
  if (!hasLocalBridge) return;
  var asked = path == null || path === "" ? "~" : String(path);
  try {
    var res = await fetch("/api/local/list?path=" + encodeURIComponent(asked), { cache: "no-store" });
    var data = await readJsonObject(res);
    if (!res.ok) {
      showToast("Local folder error: " + (data.error || res.statusText), "error");
      return;
    }
    localCurrentPath = typeof data.current_path === "string" && data.current_path ? data.current_path : asked;
    localParentPath = typeof data.parent_path === "string" && data.parent_path ? data.parent_path : localCurrentPath;
    document.getElementById("localCurrentPath").value = localCurrentPath;
    renderDrawerEntries(document.getElementById("localFileList"), "local", data.entries, "Empty local directory");
  } catch (e) {
    console.error("Local folder listing failed:", e);
  }
}

function browseLocalParentDir() {
  browseLocalDir(localParentPath);
}

function refreshLocalDir() {
  browseLocalDir(localCurrentPath);
}

function onDrawerPathKey(event, side) {
  if (event.key !== "Enter") return;
  event.preventDefault();
  if (side === "local") browseLocalDir(event.target.value);
  else browseDir(event.target.value);
}

// Rows. Names and paths come from the remote computer or the disk: they go in as text, and each
// row's handlers hold its entry as data.

// A listing drawn while the focus is in the pane's rows (a folder opened from the keyboard) puts
// it on the first folder of the new rows, or else on the pane's parent-folder button, rather
// than let it fall to the page.
function renderDrawerEntries(list, side, entries, emptyText) {
  var hadFocus = list.contains(document.activeElement);
  fillDrawerList(list, side, entries, emptyText);
  if (!hadFocus) return;
  var next = list.querySelector(".fd-row[tabindex]") || list.closest(".fd-pane").querySelector("button[title='Parent folder']");
  if (next) next.focus();
}

function fillDrawerList(list, side, entries, emptyText) {
  list.textContent = "";
  var sorted = sortDrawerEntries(entries, drawerCollator);
  if (sorted.length === 0) {
    var empty = document.createElement("div");
    empty.className = "fd-empty";
    empty.setAttribute("role", "listitem");
    empty.textContent = emptyText;
    list.appendChild(empty);
    return;
  }
  sorted.forEach(function (entry) { list.appendChild(drawerRow(side, entry)); });
}

function drawerRow(side, entry) {
  var item = {
    name: entry.name == null ? "" : String(entry.name),
    path: entry.path == null ? "" : String(entry.path),
    isDir: entry.is_dir === true,
    size: Number(entry.size) || 0
  };
  var row = document.createElement("div");
  row.className = "fd-row" + (item.isDir ? " fd-dir" : "");
  row.setAttribute("role", "listitem");
  row.title = item.path;

  var icon = document.createElement("span");
  icon.className = "fd-row-icon";
  icon.textContent = item.isDir ? "📁" : "📄";
  var name = document.createElement("span");
  name.className = "fd-row-name";
  name.textContent = item.name;
  row.append(icon, name);

  if (!item.isDir) {
    var size = document.createElement("span");
    size.className = "fd-row-size";
    size.textContent = formatBytes(item.size);
    row.appendChild(size);
    row.appendChild(drawerRowButton(side, item));
    row.draggable = true;
    row.addEventListener("dragstart", function (e) {
      e.dataTransfer.setData(side === "local" ? LOCAL_FILE_DRAG_TYPE : REMOTE_FILE_DRAG_TYPE,
        JSON.stringify({ path: item.path, name: item.name, size: item.size }));
      e.dataTransfer.effectAllowed = "copy";
    });
  }
  row.addEventListener("click", function () { selectDrawerFileItem(row, side, item); });
  if (item.isDir) {
    // A folder row is a tab stop, and Enter opens it as a click does. The key is the page's: it
    // does not go on to the remote computer.
    row.tabIndex = 0;
    row.addEventListener("keydown", function (e) {
      if (e.key !== "Enter" || e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return;
      e.preventDefault();
      e.stopPropagation();
      selectDrawerFileItem(row, side, item);
    });
  }
  return row;
}

function drawerRowButton(side, item) {
  var button = document.createElement("button");
  button.type = "button";
  button.className = "fd-row-btn";
  if (side === "local") {
    button.textContent = "⬆ Send →";
    button.title = "Send file to the remote folder";
    button.setAttribute("aria-label", "Send " + item.name + " to the remote folder");
    button.addEventListener("click", function (e) {
      e.stopPropagation();
      uploadLocalFileToRemote(item.path, item.name, { setClipboard: false, autoPaste: false, label: "⬆ Sending to Remote..." });
    });
  } else {
    button.textContent = hasLocalBridge ? "← Pull ⬇" : "⬇";
    button.title = hasLocalBridge ? "Pull file to Local Folder & Clipboard" : "Download File";
    button.setAttribute("aria-label", (hasLocalBridge ? "Pull " : "Download ") + item.name);
    button.addEventListener("click", function (e) {
      e.stopPropagation();
      downloadRemoteFile(item.path);
    });
  }
  return button;
}

function selectDrawerFileItem(el, side, item) {
  document.querySelectorAll("#fileDrawer .fd-row.selected").forEach(function (row) { row.classList.remove("selected"); });
  if (el) el.classList.add("selected");
  selectedDrawerFile = {
    side: side === "local" ? "local" : "remote",
    path: String(item.path),
    name: String(item.name),
    isDir: item.isDir === true || item.is_dir === true,
    size: Number(item.size) || 0,
    copied: false
  };
  if (!selectedDrawerFile.isDir) return;
  if (selectedDrawerFile.side === "local") browseLocalDir(selectedDrawerFile.path);
  else browseDir(selectedDrawerFile.path);
}

function keyIs(e, letter) {
  return e.code === "Key" + letter || e.key === letter || e.key === letter.toLowerCase();
}

// Ctrl/Cmd+C on a selected file marks it copied; Ctrl/Cmd+V on a copied one transfers it (a local
// row up to the remote target folder, a remote row down) and uses the mark up, so that the next V
// is the session's own paste again. Answers whether it took the key.
function handleDrawerShortcutKey(e) {
  forgetOtherComputersFolders();
  var selected = selectedDrawerFile;
  if (!fileDrawerOpen() || !selected || selected.isDir || !(e.ctrlKey || e.metaKey)) return false;
  if (keyIs(e, "C")) {
    e.preventDefault();
    selected.copied = true;
    showToast("📋 Copied " + selected.side + " file \"" + selected.name + "\" — press Cmd+V / Ctrl+V to transfer");
    return true;
  }
  if (keyIs(e, "V") && selected.copied) {
    e.preventDefault();
    selected.copied = false;
    if (selected.side === "local") {
      uploadLocalFileToRemote(selected.path, selected.name, { setClipboard: true, autoPaste: false, label: "📋 Pasting File to Remote..." });
    } else {
      downloadRemoteFile(selected.path, false);
    }
    return true;
  }
  return false;
}

// Drop targets.

// The drawer row a drag carries under that type, or null.
function draggedRow(dataTransfer, type) {
  if (!dataTransfer || Array.prototype.indexOf.call(dataTransfer.types || [], type) === -1) return null;
  try {
    var row = JSON.parse(dataTransfer.getData(type));
    if (!row || typeof row.path !== "string" || !row.path) return null;
    return { path: row.path, name: typeof row.name === "string" ? row.name : "", size: Number(row.size) || 0 };
  } catch (e) {
    return null;
  }
}

function droppedFiles(dataTransfer) {
  return dataTransfer && dataTransfer.files ? Array.prototype.slice.call(dataTransfer.files) : [];
}

// Uploads a dragged local row, or else the dropped desktop files one after the other.
async function uploadDrop(dataTransfer, label, autoPaste) {
  var row = draggedRow(dataTransfer, LOCAL_FILE_DRAG_TYPE);
  if (row) {
    await uploadLocalFileToRemote(row.path, row.name, { setClipboard: true, autoPaste: autoPaste, label: label });
    return;
  }
  await uploadFilesOneByOne(droppedFiles(dataTransfer), { setClipboard: true, autoPaste: autoPaste, label: label });
}

function bindOnce(el, bind) {
  if (!el || el.dataset.fileDropBound === "1") return;
  el.dataset.fileDropBound = "1";
  bind(el);
}

function setDropOverlay(shown) {
  var overlay = document.getElementById("fileDropOverlay");
  if (overlay) overlay.hidden = !shown;
}

function setupDragAndDropHandlers() {
  // A drop on the drawer outside its panes must not let the browser open the file in place of
  // the console.
  bindOnce(document.getElementById("fileDrawer"), function (drawer) {
    drawer.addEventListener("dragover", function (e) { e.preventDefault(); });
    drawer.addEventListener("drop", function (e) { e.preventDefault(); });
  });

  bindOnce(document.getElementById("remoteViewport"), function (viewport) {
    viewport.addEventListener("dragenter", function (e) {
      e.preventDefault();
      if (isViewOnly) return;
      viewportDragDepth++;
      setDropOverlay(true);
    });
    viewport.addEventListener("dragover", function (e) {
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = isViewOnly ? "none" : "copy";
    });
    viewport.addEventListener("dragleave", function () {
      if (isViewOnly) return;
      viewportDragDepth = Math.max(0, viewportDragDepth - 1);
      if (viewportDragDepth === 0) setDropOverlay(false);
    });
    viewport.addEventListener("drop", function (e) {
      e.preventDefault();
      viewportDragDepth = 0;
      setDropOverlay(false);
      if (isViewOnly) return;
      uploadDrop(e.dataTransfer, "📥 Dropping File to Remote...", true);
    });
  });

  bindOnce(document.getElementById("remotePane"), function (pane) {
    bindHoverTint(pane);
    pane.addEventListener("drop", function (e) {
      e.preventDefault();
      pane.classList.remove("drag-over");
      if (draggedRow(e.dataTransfer, REMOTE_FILE_DRAG_TYPE)) return;
      uploadDrop(e.dataTransfer, "⬆ Drag & Drop to Remote Folder...", false);
    });
  });

  bindOnce(document.getElementById("localPane"), function (pane) {
    bindHoverTint(pane);
    pane.addEventListener("drop", function (e) {
      e.preventDefault();
      pane.classList.remove("drag-over");
      var row = draggedRow(e.dataTransfer, REMOTE_FILE_DRAG_TYPE);
      if (row) downloadRemoteFile(row.path, false);
    });
  });
}

function bindHoverTint(pane) {
  pane.addEventListener("dragover", function (e) {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = "copy";
    pane.classList.add("drag-over");
  });
  pane.addEventListener("dragleave", function (e) {
    if (!pane.contains(e.relatedTarget)) pane.classList.remove("drag-over");
  });
}
