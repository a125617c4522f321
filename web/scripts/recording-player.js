// The player of session recordings (playbackModal). A recording is a list of JPEG frames
// ({t, d}: time in ms and base64 image), fetched whole before playing; the timer shows one frame
// per tick, 40 ms at 1x, whatever the frames' own times.

var PLAYBACK_BASE_PERIOD_MS = 40;
var PLAYBACK_CANVAS_WIDTH = 1280;
var PLAYBACK_CANVAS_HEIGHT = 720;
// Frames decoded ahead of the one shown, in playing order, and how many decodes run at once: at
// 4x a frame lasts 10 ms, less than one decode of a large picture takes, so the next frames must
// be ready when their tick comes. Both bounds keep the decoded pictures held small.
var PLAYBACK_DECODE_AHEAD = 6;
var PLAYBACK_DECODES_IN_FLIGHT = 2;

var playbackFrames = [];
var playbackIdx = 0;
var playbackTimer = null;
var playbackSpeed = 1;
var currentPlaybackSessionId = "";

// Frames being decoded or decoded: index -> {ready, bitmap}; a ready entry without a bitmap is a
// frame that could not be decoded.
var playbackDecoded = new Map();
var playbackDecodesRunning = 0;
// The frame on the canvas, and the lowest frame that may be drawn since the last jump.
var playbackDrawnIdx = -1;
var playbackDrawFrom = 0;
// Bumped when the frame list changes or the player closes, so late decodes are thrown away.
var playbackGeneration = 0;

async function watchSessionRecording(sessionId) {
  var id = textOf(sessionId);
  var res;
  var data;
  try {
    res = await fetch("/api/v1/sessions/recording?id=" + encodeURIComponent(id), { headers: gatewayHeaders() });
    if (res.ok) data = await res.json();
  } catch (e) {
    showToast("Error loading recording: " + e.message, "error");
    return;
  }
  var frames = res.ok && data && Array.isArray(data.frames) ? data.frames : null;
  if (!frames || !frames.length) {
    showToast("No recorded frames available for this session", "error");
    runPageAction("loadSessions");
    return;
  }

  stopPlayback();
  resetPlaybackDecoder();
  currentPlaybackSessionId = id;
  playbackFrames = frames;
  jumpPlaybackTo(0);
  var scrubber = document.getElementById("playbackScrubber");
  scrubber.max = String(frames.length - 1);
  scrubber.value = "0";
  document.getElementById("playbackTitle").textContent = "▶ Session Recording: " + sessionId8(id) + "... (" + frames.length + " frames)";
  clearPlaybackCanvas();
  openModal("playbackModal");
  renderPlaybackCurrentFrame();
  startPlayback();
}

function playbackContext() {
  return document.getElementById("playbackCanvas").getContext("2d");
}

function clearPlaybackCanvas() {
  var g = playbackContext();
  g.fillStyle = "#000";
  g.fillRect(0, 0, PLAYBACK_CANVAS_WIDTH, PLAYBACK_CANVAS_HEIGHT);
}

// "{n} / {count} ({seconds}s)" with the seconds to one decimal.
function playbackTimeText(index, count, t) {
  var ms = Number(t);
  return (index + 1) + " / " + count + " (" + ((isFinite(ms) ? ms : 0) / 1000).toFixed(1) + "s)";
}

function renderPlaybackCurrentFrame() {
  var count = playbackFrames.length;
  var index = playbackIdx;
  if (!(index >= 0 && index < count)) return;
  var frame = playbackFrames[index] || {};
  document.getElementById("playbackScrubber").value = String(index);
  document.getElementById("playbackTimeTag").textContent = playbackTimeText(index, count, frame.t);

  forgetDecodedFrames(index);
  pumpPlaybackDecodes();
  var entry = playbackDecoded.get(index);
  if (entry && entry.ready) showDecodedFrame(index, entry);
  // Otherwise the frame is drawn when its decoding ends.
}

// A jump (opening, the scrubber, starting again from the first frame): frames before the new
// position are not drawn any more, even if their decoding ends later.
function jumpPlaybackTo(index) {
  playbackIdx = index;
  playbackDrawFrom = index;
  playbackDrawnIdx = -1;
}

// A frame that could not be decoded leaves the previous picture. The shown frame stays decoded
// until the position moves, so showing it again needs no new decode.
function showDecodedFrame(index, entry) {
  if (entry.bitmap) playbackContext().drawImage(entry.bitmap, 0, 0, PLAYBACK_CANVAS_WIDTH, PLAYBACK_CANVAS_HEIGHT);
  playbackDrawnIdx = index;
}

// Starts decodes of the frames from the position onwards, in order, up to the bounds.
function pumpPlaybackDecodes() {
  var last = Math.min(playbackFrames.length - 1, playbackIdx + PLAYBACK_DECODE_AHEAD);
  for (var i = playbackIdx; i <= last && playbackDecodesRunning < PLAYBACK_DECODES_IN_FLIGHT; i++) {
    if (!playbackDecoded.has(i)) decodePlaybackFrame(i);
  }
}

async function decodePlaybackFrame(index) {
  var generation = playbackGeneration;
  var entry = { ready: false, bitmap: null };
  playbackDecoded.set(index, entry);
  playbackDecodesRunning++;
  var bitmap = null;
  try {
    bitmap = await createImageBitmap(jpegBlobOf(playbackFrames[index]));
  } catch (e) {
    bitmap = null;
  }
  // Thrown away: another recording or the player closed.
  if (generation !== playbackGeneration) {
    if (bitmap) bitmap.close();
    return;
  }
  playbackDecodesRunning--;
  if (playbackDecoded.get(index) !== entry) {
    if (bitmap) bitmap.close(); // the position jumped away from it
  } else {
    entry.ready = true;
    entry.bitmap = bitmap;
    // A frame whose decoding ended after its tick is still drawn when nothing newer is on the
    // canvas: slower decoding then drops frames but the picture keeps moving, in order.
    if (index <= playbackIdx && index >= playbackDrawFrom && index > playbackDrawnIdx) showDecodedFrame(index, entry);
    if (index < playbackIdx) forgetDecodedFrames(playbackIdx);
  }
  pumpPlaybackDecodes();
}

// The frame's image as a JPEG blob; fails for a frame whose data is not base64.
function jpegBlobOf(frame) {
  return new Blob([base64ToBytes(textOf(frame && frame.d))], { type: "image/jpeg" });
}

// Lets go of what is of no more use at this position: decoded frames before it, and frames
// beyond the look-ahead (after a jump back). Decodes still running before the position stay
// listed, to be drawn if they end before a newer frame; those beyond are thrown away when they end.
function forgetDecodedFrames(position) {
  var last = position + PLAYBACK_DECODE_AHEAD;
  playbackDecoded.forEach(function (entry, index) {
    if (index >= position && index <= last) return;
    if (index < position && !entry.ready) return;
    if (entry.bitmap) entry.bitmap.close();
    playbackDecoded.delete(index);
  });
}

function resetPlaybackDecoder() {
  playbackGeneration++;
  playbackDecoded.forEach(function (entry) { if (entry.bitmap) entry.bitmap.close(); });
  playbackDecoded.clear();
  playbackDecodesRunning = 0;
  playbackDrawnIdx = -1;
  playbackDrawFrom = 0;
}

function startPlayback() {
  clearPlaybackTimer();
  document.getElementById("btnPlayPause").textContent = "⏸ Pause";
  playbackTimer = setInterval(playbackTick, PLAYBACK_BASE_PERIOD_MS / playbackSpeed);
}

function playbackTick() {
  if (playbackIdx < playbackFrames.length - 1) {
    playbackIdx++;
    renderPlaybackCurrentFrame();
  } else {
    stopPlayback();
  }
}

function clearPlaybackTimer() {
  if (playbackTimer !== null) clearInterval(playbackTimer);
  playbackTimer = null;
}

function stopPlayback() {
  clearPlaybackTimer();
  document.getElementById("btnPlayPause").textContent = "▶ Play";
}

function togglePlayback() {
  if (playbackTimer !== null) {
    stopPlayback();
    return;
  }
  if (!playbackFrames.length) return;
  if (playbackIdx >= playbackFrames.length - 1) {
    jumpPlaybackTo(0);
    renderPlaybackCurrentFrame();
  }
  startPlayback();
}

function scrubPlayback(val) {
  stopPlayback();
  var index = parseInt(val, 10);
  if (isNaN(index)) return;
  jumpPlaybackTo(index);
  renderPlaybackCurrentFrame();
}

function setPlaybackSpeed(s) {
  var speed = Number(s);
  if (!(speed > 0)) return;
  playbackSpeed = speed;
  document.getElementById("playbackSpeed").value = String(speed);
  if (playbackTimer !== null) startPlayback();
}

function closePlaybackModal() {
  stopPlayback();
  closeModal("playbackModal");
  resetPlaybackDecoder();
}
