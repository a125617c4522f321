// The text clipboard of a remote session, kept in step both ways: automatic silent pushes of the
// workstation's text (at open, every second, on window focus, after a press on the picture), the
// host's replies written to the workstation, the "📋 Clipboard" sync dialog, and the window copy
// handler. Files on the clipboard belong to the file transfer screens.

var CLIPBOARD_TICK_MS = 1000;

// The last text that crossed in either direction; an unchanged clipboard is not pushed again and
// text that just came from the host is not pushed back.
var lastSyncedClientClipboard = "";
var autoClipboardTimer = null;

function clipboardPolicyAllows() {
  var box = document.getElementById("polClipboard");
  return !box || box.checked;
}

function targetIsTextField(target) {
  var tag = target && target.tagName;
  return tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA";
}

// The workstation clipboard's text, or null when the web view offers no reading or refuses it.
async function readLocalClipboardText() {
  if (!navigator.clipboard || typeof navigator.clipboard.readText !== "function") return null;
  try {
    var text = await navigator.clipboard.readText();
    return typeof text === "string" ? text : null;
  } catch (e) {
    return null;
  }
}

// Sends a message that carries text in its "text" key ("clipboard_set", "paste_text"), cut to
// what one message may hold, since a host closes the channel on a message larger than it takes;
// the user is told when it was cut. Answers whether it went out.
function sendTextMessage(message) {
  var fitted = fitTextMessage(message, MAX_TEXT_MESSAGE_BYTES);
  if (fitted.cut) {
    showToast("Text too long for the remote computer: only its first " + fitted.sentChars + " of " +
      fitted.totalChars + " characters were sent", "error");
  }
  return sendInput(activeStreamWS, fitted.message);
}

// Pushes the workstation's clipboard text when it changed. Reads overlap freely: the comparison
// is made after each read, so one text goes out once (whole or cut, and told once).
async function tryPushLocalClipboardToRemote(silent = true) {
  if (!streamChannelOpen() || !clipboardPolicyAllows()) return;
  var text = await readLocalClipboardText();
  if (!text || text === lastSyncedClientClipboard) return;
  // A channel that closed during the read gets nothing, and the text stays unsynced for the next.
  if (!streamChannelOpen()) return;
  lastSyncedClientClipboard = text;
  sendTextMessage({ type: "clipboard_set", text: text, silent: silent });
}

// The copy command through a hidden text area, for web views without clipboard writing.
function copyTextWithCommand(text) {
  var area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.setAttribute("aria-hidden", "true");
  area.style.position = "fixed";
  area.style.left = "-9999px";
  area.style.top = "0";
  area.style.opacity = "0";
  document.body.appendChild(area);
  try {
    area.focus();
    area.select();
    return document.execCommand("copy") === true;
  } catch (e) {
    return false;
  } finally {
    area.remove();
  }
}

// Puts text on the workstation's clipboard. Telling the user means a toast on success and, when
// no way of writing works, a dialog holding the text to copy by hand.
async function writeLocalClipboard(text, notify = false) {
  if (!text) return;
  if (navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
    try {
      await navigator.clipboard.writeText(text);
      if (notify) showToast("📋 Synced remote clipboard to your local clipboard");
      return;
    } catch (e) {
      // Refused (no focus or no permission): the copy command may still work.
    }
  }
  var copied = false;
  try {
    copied = copyTextWithCommand(text);
  } catch (e) {
    copied = false;
  }
  if (!notify) return;
  if (copied) showToast("📋 Synced remote clipboard to your local clipboard");
  else await orvaPrompt("Remote Clipboard Content", "Copy the remote clipboard text below:", text);
}

// "clipboard_resp": the host clipboard's text, whenever it arrives.
function handleRemoteClipboardResp(msg) {
  var text = typeof msg.text === "string" ? msg.text : "";
  var silent = msg.silent === true;
  if (text) {
    lastSyncedClientClipboard = text;
    return writeLocalClipboard(text, !silent);
  }
  if (!silent) showToast("Remote clipboard is empty");
}

// "clipboard_set_resp": the host took the text.
function handleRemoteClipboardSetResp() {
  showToast("Synced text to remote clipboard!");
}

// "📋 Clipboard": pushes a changed workstation text and pulls the host's; otherwise asks.
async function syncRemoteClipboard() {
  if (!streamChannelOpen()) return;
  var text = await readLocalClipboardText();
  if (text && text !== lastSyncedClientClipboard) {
    if (!streamChannelOpen()) return;
    lastSyncedClientClipboard = text;
    sendTextMessage({ type: "clipboard_set", text: text, silent: false });
    sendInput(activeStreamWS, { type: "clipboard_get" });
    return;
  }
  var answer = await orvaPrompt("Bidirectional Clipboard Sync",
    "Leave BLANK and click Confirm to PULL clipboard from remote PC, or paste/type text below to PUSH to remote PC clipboard:",
    lastSyncedClientClipboard);
  if (answer === null || !streamChannelOpen()) return;
  if (answer === "") {
    sendInput(activeStreamWS, { type: "clipboard_get" });
    showToast("Reading remote clipboard...");
    return;
  }
  lastSyncedClientClipboard = answer;
  sendTextMessage({ type: "clipboard_set", text: answer, silent: false });
}

function clipboardTick() {
  if (document.hasFocus() && sessionWindowShown()) tryPushLocalClipboardToRemote(true);
}

function handleSessionWindowFocus() {
  if (activeStreamWS && sessionWindowShown()) tryPushLocalClipboardToRemote(true);
}

// At every channel open: a fresh one-second timer and the window focus handler.
function restartClipboardAutomation() {
  stopClipboardAutomation();
  autoClipboardTimer = setInterval(clipboardTick, CLIPBOARD_TICK_MS);
  window.onfocus = handleSessionWindowFocus;
}

function stopClipboardAutomation() {
  if (autoClipboardTimer !== null) clearInterval(autoClipboardTimer);
  autoClipboardTimer = null;
}

// A copy in the session window copies what last crossed the clipboard, not the page's selection.
function handleSessionCopy(e) {
  if (!activeStreamWS || !sessionWindowShown() || targetIsTextField(e.target)) return;
  // Text selected in the page (a chat message) is copied as selected.
  if (runPageAction("pageTextSelected") === true) return;
  if (!lastSyncedClientClipboard || !e.clipboardData) return;
  e.clipboardData.setData("text/plain", lastSyncedClientClipboard);
  e.preventDefault();
}

// As for paste: a listener, since window has no oncopy property; installing again adds none.
function installSessionCopyHandler() {
  window.addEventListener("copy", handleSessionCopy);
}
