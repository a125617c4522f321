// Clipboard shortcuts of a remote session: Ctrl/Cmd+V routed to the workstation's files, its
// text, or the host's own paste; the window paste handler; the "⌨️ Paste" button. The file
// drawer's own copy and paste keys and every file transfer belong to the file screens, reached
// by name.

function isPasteKey(e) {
  return (e.ctrlKey || e.metaKey) && (e.code === "KeyV" || e.key === "v" || e.key === "V");
}

// Offered every key-down that the session would forward. Answers at once: true when a rule here
// took the key. A paste's own work (bridge request, clipboard read) runs afterwards, so keys
// pressed meanwhile go out before its messages.
function handleSessionShortcutKey(e) {
  if (runPageAction("handleDrawerShortcutKey", e) === true) return true;
  if (!isPasteKey(e)) return false;
  e.preventDefault();
  pasteIntoRemoteSession().catch(function (err) { console.error("Paste failed:", err); });
  return true;
}

// New files on the workstation's clipboard, else its text typed by the host, else the host's
// own paste of whatever it holds.
async function pasteIntoRemoteSession() {
  var pastedFiles = false;
  try {
    pastedFiles = (await runPageAction("pasteChangedOSClipboardFilesToRemote")) === true;
  } catch (err) {
    pastedFiles = false;
  }
  if (pastedFiles) return;
  var text = await readLocalClipboardText();
  if (!streamChannelOpen()) return;
  if (text) {
    lastSyncedClientClipboard = text;
    sendTextMessage({ type: "paste_text", text: text });
    return;
  }
  sendRemotePasteChord();
}

function sendRemotePasteChord() {
  var ws = activeStreamWS;
  var mod = remoteIsMac() ? { key: "Meta", code: "MetaLeft" } : { key: "Control", code: "ControlLeft" };
  sendKeyMessage(ws, "key_down", mod.key, mod.code);
  sendKeyMessage(ws, "key_down", "v", "KeyV");
  sendKeyMessage(ws, "key_up", "v", "KeyV");
  sendKeyMessage(ws, "key_up", mod.key, mod.code);
}

function runFileAction(name, arg) {
  Promise.resolve()
    .then(function () { return runPageAction(name, arg); })
    .catch(function (err) { console.error(name + " failed:", err); });
}

// A paste event in the session window: its files are uploaded, its text typed by the host;
// without either, the OS clipboard's files are offered through the local bridge.
function handleSessionPaste(e) {
  if (isViewOnly || !activeStreamWS || !sessionWindowShown() || targetIsTextField(e.target)) return;
  e.preventDefault();
  var data = e.clipboardData;
  if (data && data.files && data.files.length > 0) {
    runFileAction("uploadPastedFiles", data.files);
    return;
  }
  var text = data ? data.getData("text/plain") || data.getData("text") : "";
  if (text) {
    lastSyncedClientClipboard = text;
    sendTextMessage({ type: "paste_text", text: text });
    return;
  }
  runFileAction("tryPasteLocalOSClipboardFilesToRemote");
}

// Window has no onpaste property (it is the document's and the elements'); one listener, which a
// second install of the same function leaves as it is.
function installSessionPasteHandler() {
  window.addEventListener("paste", handleSessionPaste);
}

// "⌨️ Paste": the workstation's clipboard text, or text the user types, typed on the host. Typed
// text is not kept as clipboard text (it may be a password).
async function pasteAsKeystrokes() {
  if (!streamChannelOpen()) return;
  var text = await readLocalClipboardText();
  if (text) {
    if (!streamChannelOpen()) return;
    lastSyncedClientClipboard = text;
    sendTextMessage({ type: "paste_text", text: text });
    showToast("Pasted clipboard into remote session");
    return;
  }
  var answer = await orvaPrompt("Paste as Keystrokes", "Enter text or password to type into the remote session:", "");
  if (!answer || !streamChannelOpen()) return;
  sendTextMessage({ type: "paste_text", text: answer });
  showToast("Pasted text into remote session");
}
