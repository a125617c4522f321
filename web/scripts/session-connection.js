// The remote session's connection: the connect request, the choice between the direct channel
// and the gateway relay, the stream channel's handlers and routing, the telemetry tags, and the
// end of a session. Video is session-video.js, input session-input.js.

var DIRECT_ATTEMPT_MS = 1200;
var RELAY_MODE_LABEL = "🔵 Relay: Connected";
var DIRECT_MODE_MARK = "Direct P2P";
var LATENCY_COLOR_DIRECT = "#10b981";
var LATENCY_COLOR_RELAY = "#38bdf8";

// Per session start: true once the relay channel has been chosen or opened.
var relayFallbackTriggered = false;
// Statistics window of the attached socket (stream-stats.js does the arithmetic).
var streamStats = newStreamStatsWindow(0);

// The computer of the last accepted connect, for "🔄 Reconnect"; and the monitor and quality a
// reconnect asks the new channel for once it is open.
var lastSessionTarget = null;
var pendingSessionRestore = null;

// The current session start: its channel plan, the direct attempt's timer and socket, and whether
// the user ended it. Handlers of an earlier start compare against it and stand down.
var currentStreamStart = null;

function setLatencyTag(text, color) {
  var tag = document.getElementById("modalLatency");
  tag.textContent = text;
  if (color) tag.style.color = color;
}

// The single sender: JSON text to an open socket; anything else is dropped without queueing.
function sendInput(ws, eventData) {
  return sendInputText(ws, JSON.stringify(eventData));
}

// The same for a message whose JSON text is built already (a file chunk, see
// jsonTextWithBase64).
function sendInputText(ws, jsonText) {
  if (!ws || ws.readyState !== WebSocket.OPEN) return false;
  try {
    ws.send(jsonText);
    return true;
  } catch (e) {
    return false;
  }
}

async function connectToComputer(id, name, displayCount = 1) {
  // Inside the user's click, so that the browser lets the audio context start.
  runPageAction("ensureRemoteAudioContext");
  try {
    var res = await fetch("/api/v1/sessions/connect", {
      method: "POST",
      headers: { "Content-Type": "application/json", "Authorization": "Bearer " + authToken },
      body: JSON.stringify({ streamer_id: id })
    });
    var data = await res.json();
    if (!res.ok) {
      var reason = data && typeof data === "object" && data.error ? String(data.error) : "Access Denied";
      showToast("Connection Denied: " + reason, "error");
      return;
    }
    if (!data || typeof data !== "object" || Array.isArray(data)) throw new Error("the gateway's reply is not a session");

    activeSession = data;
    activeSessionStreamerId = id;
    lastSessionTarget = { id: id, name: name, displayCount: displayCount };
    document.getElementById("modalCompName").textContent = "Remote: " + String(name == null ? "" : name);
    fillMonitorSelect(monitorCountOf(data.displays, displayCount));
    var restore = pendingSessionRestore;
    pendingSessionRestore = null;
    if (restore && restore.monitor < document.getElementById("monitorSelect").options.length) {
      document.getElementById("monitorSelect").value = String(restore.monitor);
    }
    openModal("remoteModal");
    startRealRemoteSession(data, restore);
  } catch (e) {
    showToast("Gateway Connection Error: " + e.message, "error");
  }
}

function fillMonitorSelect(count) {
  var select = document.getElementById("monitorSelect");
  select.textContent = "";
  for (var i = 0; i < count; i++) {
    var option = document.createElement("option");
    option.value = String(i);
    option.textContent = "Monitor " + (i + 1) + (i === 0 ? " (Primary)" : "");
    select.appendChild(option);
  }
  select.selectedIndex = 0;
}

function closeSocketQuietly(ws) {
  if (!ws) return;
  try {
    ws.close();
  } catch (e) {
    // Closing a socket that is already closing or closed.
  }
}

// Ends a start's channels without any fallback: its timer, the direct attempt and the attached
// socket. Safe to call twice.
function endStreamStart(start) {
  if (!start) return;
  start.endedByUser = true;
  start.settled = true;
  clearTimeout(start.directTimer);
  start.directTimer = null;
  closeSocketQuietly(start.directSocket);
  closeSocketQuietly(start.attachedSocket);
}

function startRealRemoteSession(sessionData, restore) {
  // A new start replaces an earlier one that the user did not end: its channel goes away
  // instead of streaming on beside the new one.
  if (currentStreamStart) endStreamStart(currentStreamStart);
  startVideoSession();
  var start = {
    plan: planStreamChannels(sessionData, location.protocol, getGatewayWsBase()),
    directTimer: null,
    directSocket: null,
    attachedSocket: null,
    settled: false,
    relayOpened: false,
    endedByUser: false,
    restore: restore || null
  };
  showSessionDropped(false);
  currentStreamStart = start;
  relayFallbackTriggered = false;
  if (start.plan.direct) tryDirectChannel(start);
  else openRelayChannel(start);
}

function tryDirectChannel(start) {
  var direct = start.plan.direct;
  var hostPort = direct.host + ":" + direct.port;
  setLatencyTag("Negotiating P2P (" + hostPort + ")...");
  start.directTimer = setTimeout(function () { fallBackToRelay(start); }, DIRECT_ATTEMPT_MS);
  var ws;
  try {
    ws = new WebSocket(direct.url);
  } catch (e) {
    fallBackToRelay(start);
    return;
  }
  start.directSocket = ws;
  ws.onopen = function () {
    if (start.settled) {
      closeSocketQuietly(ws);
      return;
    }
    start.settled = true;
    clearTimeout(start.directTimer);
    start.directTimer = null;
    attachStreamHandlers(ws, "🟢 Direct P2P (" + hostPort + ")");
  };
  ws.onerror = function () { fallBackToRelay(start); };
  ws.onclose = function () { fallBackToRelay(start); };
}

// The direct attempt failed or took too long: settle it once and go through the relay.
function fallBackToRelay(start) {
  if (start.settled) return;
  start.settled = true;
  clearTimeout(start.directTimer);
  start.directTimer = null;
  closeSocketQuietly(start.directSocket);
  openRelayChannel(start);
}

// Opens the relay at most once per start.
function openRelayChannel(start) {
  if (start.relayOpened || start.endedByUser || start !== currentStreamStart) return;
  start.relayOpened = true;
  relayFallbackTriggered = true;
  var ws;
  try {
    ws = new WebSocket(start.plan.relayUrl);
  } catch (e) {
    console.error("Stream WS error:", e);
    setSessionDisconnected();
    return;
  }
  attachStreamHandlers(ws, RELAY_MODE_LABEL);
}

function attachStreamHandlers(ws, modeLabel) {
  var start = currentStreamStart;
  if (start) start.attachedSocket = ws;
  // Binary messages arrive as bytes at once, in order with the text ones, and video frames move
  // on to the video worker without a copy.
  ws.binaryType = "arraybuffer";
  activeStreamWS = ws;
  streamStats = newStreamStatsWindow(performance.now());
  // Keys held on an earlier socket are no longer the host's concern on this one.
  forgetHeldRemoteKeys();

  if (ws.readyState === WebSocket.OPEN) runStreamOpenSequence(ws, modeLabel);
  else ws.onopen = function () { runStreamOpenSequence(ws, modeLabel); };
  ws.onmessage = function (event) { handleStreamMessage(ws, event); };
  ws.onclose = function () { handleStreamClose(start, ws, modeLabel); };
  ws.onerror = function (event) { console.error("Stream WS error:", event); };
}

function runStreamOpenSequence(ws, modeLabel) {
  if (ws !== activeStreamWS) return;
  setLatencyTag(modeLabel, modeLabel.indexOf(DIRECT_MODE_MARK) !== -1 ? LATENCY_COLOR_DIRECT : LATENCY_COLOR_RELAY);

  // Input, then the clipboard and file wiring that rides on it.
  runPageAction("setupDragAndDropHandlers");
  setupInputHandlers(ws);
  runPageAction("tryPushLocalClipboardToRemote", true);
  sendInput(ws, { type: "clipboard_get" });
  sendInput(ws, { type: "clipboard_files_get" });
  runPageAction("restartClipboardAutomation");

  setSessionMicOff();
  var audioPolicy = document.getElementById("polAudio");
  if (!audioPolicy || audioPolicy.checked) {
    setSessionAudioOn();
    sendInput(ws, { type: "audio_toggle", enabled: true });
  }

  var codec = document.getElementById("codecSelect").value;
  if (codec) sendInput(ws, { type: "set_codec", codec: codec });

  // A reconnect carries on with the quality and monitor the dropped channel had.
  var restore = currentStreamStart && currentStreamStart.restore;
  if (restore) {
    sendInput(ws, { type: "set_quality", quality: restore.quality });
    if (restore.monitor > 0) sendInput(ws, { type: "switch_display", display_index: restore.monitor });
  }
  runPageAction("installKeyCapture");
  runPageAction("updateKeyboardGrab");
}

// The notice over the frozen picture once the channel is gone, with its "🔄 Reconnect" button.
function showSessionDropped(shown) {
  var panel = document.getElementById("sessionDropped");
  if (panel) panel.hidden = !shown;
}

// Starts the same computer again, with the codec, quality, scale and monitor the session had.
async function reconnectSession() {
  var target = lastSessionTarget;
  if (!target) return;
  var monitor = parseInt(document.getElementById("monitorSelect").value, 10);
  pendingSessionRestore = {
    monitor: monitor >= 0 ? monitor : 0,
    quality: document.getElementById("qualitySelect").value
  };
  await connectToComputer(target.id, target.name, target.displayCount);
  pendingSessionRestore = null;
}

// The audio buttons' state at open; the audio screen keeps the flags and the audio context.
function setSessionMicOff() {
  var button = document.getElementById("btnMicToggle");
  button.textContent = "🎙️ Host Mic";
  button.className = "btn btn-sm btn-outline";
  runPageAction("setRemoteMicFlag", false);
}

function setSessionAudioOn() {
  var button = document.getElementById("btnAudioToggle");
  button.textContent = "🔊 Audio ON";
  button.className = "btn btn-sm btn-primary";
  runPageAction("setRemoteAudioFlag", true);
  runPageAction("ensureRemoteAudioContext");
  runPageAction("resetRemoteAudioClock");
}

function handleStreamMessage(ws, event) {
  // A replaced socket's late messages belong to another session.
  if (ws !== activeStreamWS) return;
  if (typeof event.data === "string") {
    var msg;
    try {
      msg = JSON.parse(event.data);
    } catch (e) {
      return;
    }
    dispatchRemoteMessage(msg);
    return;
  }
  if (event.data instanceof ArrayBuffer) routeBinaryMessage(ws, new Uint8Array(event.data));
}

function dispatchRemoteMessage(msg) {
  Promise.resolve(handleRemoteMessage(msg)).catch(function (e) { console.error("Stream message error:", e); });
}

function routeBinaryMessage(ws, bytes) {
  if (ws !== activeStreamWS) return;
  var kind = classifyStreamMessage(bytes);
  if (kind === "json") {
    var msg;
    try {
      msg = parseJsonBytesWithBase64(bytes, "content_b64");
    } catch (e) {
      console.error("JSON decode error:", e);
      return;
    }
    dispatchRemoteMessage(msg);
    return;
  }
  countStreamVideoMessage(bytes.length);
  if (kind === "hardware") decodeHardwareVideoPacket(bytes);
  else drawImageFrame(bytes);
}

function countStreamVideoMessage(byteLength) {
  var tags = countVideoMessage(streamStats, byteLength, performance.now());
  if (!tags) return;
  document.getElementById("modalFPS").textContent = tags.fps;
  document.getElementById("modalBitrate").textContent = tags.bitrate;
}

// Incoming message type -> what the page does. Types of the later screens are handed to their
// functions by name; a type not listed is ignored.
var REMOTE_MESSAGE_HANDLERS = {
  codec_status: function (msg) { applyCodecStatus(msg); },
  audio_pcm: function (msg) { return runPageAction("playRemoteAudioPCM", msg); },
  clipboard_resp: function (msg) { return runPageAction("handleRemoteClipboardResp", msg); },
  clipboard_set_resp: function (msg) { return runPageAction("handleRemoteClipboardSetResp", msg); },
  chat_msg_resp: function (msg) { return runPageAction("appendChatMessage", msg.sender, msg.text, msg.timestamp); },
  clipboard_files_resp: handOnFileMessage,
  file_list_resp: handOnFileMessage,
  file_write_chunk_ack: handOnFileMessage,
  file_read_chunk: handOnFileMessage,
  file_read_resp: handOnFileMessage,
  file_write_resp: handOnFileMessage,
  file_error: handOnFileMessage
};

function handOnFileMessage(msg) {
  return runPageAction("handleRemoteFileMessage", msg);
}

async function handleRemoteMessage(msg) {
  if (!msg || typeof msg !== "object" || typeof msg.type !== "string") return;
  if (!Object.prototype.hasOwnProperty.call(REMOTE_MESSAGE_HANDLERS, msg.type)) return;
  await REMOTE_MESSAGE_HANDLERS[msg.type](msg);
}

function handleStreamClose(start, ws, modeLabel) {
  if (ws !== activeStreamWS || start !== currentStreamStart) return;
  forgetHeldRemoteKeys();
  var directWithoutVideo = modeLabel.indexOf(DIRECT_MODE_MARK) !== -1 && streamStats.frameCount === 0;
  if (directWithoutVideo && !relayFallbackTriggered && !start.endedByUser) {
    setLatencyTag("🔵 Falling back to Relay...");
    openRelayChannel(start);
    return;
  }
  setSessionDisconnected();
}

function setSessionDisconnected() {
  setLatencyTag("Disconnected");
  showSessionDropped(true);
  runPageAction("updateKeyboardGrab");
}

function disconnectSession() {
  stopVideoSession();
  runPageAction("stopClipboardAutomation");
  // The host hears every key it holds go up before the channel goes.
  releaseHeldRemoteKeys();
  cancelPendingInputTimers();
  endStreamStart(currentStreamStart);
  currentStreamStart = null;
  closeSocketQuietly(activeStreamWS);
  activeStreamWS = null;
  closeModal("remoteModal");
  ["fileDrawer", "chatDrawer"].forEach(function (id) {
    var drawer = document.getElementById(id);
    if (drawer) drawer.classList.remove("open");
  });
  activeSession = null;
  activeSessionStreamerId = null;
  showSessionDropped(false);
  runPageAction("updateKeyboardGrab");
  runPageAction("loadSessions");
  showToast("Remote session terminated");
}
