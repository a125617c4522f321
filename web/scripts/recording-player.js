// The player of session recordings (playbackModal). A recording is a list of JPEG frames
// ({t, d}: time in ms and base64 image), fetched whole before playing. Each frame has a slot of
// 40 ms at 1x, whatever the frames' own times, and the player keeps to the clock: the
// timer's ticks, one a slot, show the frame whose slot the clock has reached, so a late tick (a busy page)
// skips frames instead of slowing the recording down. Frames are decoded off the page's thread
// (createImageBitmap) ahead of their slots; a frame whose picture is not ready before its slot
// ends is never drawn, so what is drawn is always on time and in order.

var PLAYBACK_BASE_PERIOD_MS = 40;
var PLAYBACK_CANVAS_WIDTH = 1280;
var PLAYBACK_CANVAS_HEIGHT = 720;
// Frames decoded ahead of the one shown, in playing order, and how many decodes run at once: at
// 4x a frame lasts 10 ms, less than one decode of a large picture takes, so the next frames must
// be ready when their tick comes. Both bounds keep the decoded pictures held small.
var PLAYBACK_DECODE_AHEAD = 6;
var PLAYBACK_DECODES_IN_FLIGHT = 2;
// How far past the position decoding may reach when decodes take longer than a few frames (a
// loaded machine): the look-ahead then starts at the first frame a decode can still be in time
// for. Only frames a decode can be in time for are decoded, so few pictures wait at once.
var PLAYBACK_DECODE_REACH = 25;
// Decode times vary a lot from one picture to the next on a busy machine: frames are planned
// with this multiple of the estimate, as a picture that waits costs less than one that is late.
var PLAYBACK_DECODE_MARGIN = 1.5;
// A tick may come this share of a slot early and still count as that slot's: timers
// fire a little early or late, and a tick rounded down would show its frame one slot late. Only
// a tick that finds the running slot's frame already shown moves on early (see playbackTickIndex).
var PLAYBACK_TICK_TOLERANCE = 0.25;
// Weight of the newest decode in the running estimate of how long a decode takes.
var PLAYBACK_DECODE_ESTIMATE_WEIGHT = 0.25;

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
// While playing: the frame and the clock reading (performance.now, ms) that the slots count
// from; the next frame's slot starts one period later.
var playbackClockIdx = 0;
var playbackClockAt = 0;
// How long a decode takes from its start to its picture, ms (a running estimate): frames that
// cannot be ready before their slot ends are not decoded at all.
var playbackDecodeMs = 0;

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
  startPlayback(playbackOpeningMs());
}

// How long the player's window still takes to open (its fading in), ms. The first frame's slot
// lasts until then: while the window fades in over the blurred page, the window's engine draws
// too slowly to keep up with the ticks (a fifth of a second at 2x would lose one frame in two).
function playbackOpeningMs() {
  var overlay = document.getElementById("playbackModal");
  if (!overlay.getAnimations) return 0;
  var left = 0;
  overlay.getAnimations({ subtree: true }).forEach(function (animation) {
    var timing = animation.effect ? animation.effect.getComputedTiming() : null;
    if (timing && isFinite(timing.endTime)) left = Math.max(left, timing.endTime - (Number(animation.currentTime) || 0));
  });
  return left;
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
  if (entry && entry.ready && index > playbackDrawnIdx) showDecodedFrame(index, entry);
  // Otherwise the frame is drawn when its decoding ends, if its slot has not passed by then.
}

function playbackPeriodMs() {
  return PLAYBACK_BASE_PERIOD_MS / playbackSpeed;
}

// The frame whose slot is running at `now` while playing (beyond the last frame once the last
// slot is over); the shown frame while stopped.
function playbackDueIndex(now) {
  if (playbackTimer === null) return playbackIdx;
  return playbackClockIdx + Math.floor((now - playbackClockAt) / playbackPeriodMs());
}

// The frame a tick shows, `slots` (fractional) after the slot of frame `clockIdx` began, with
// frame `shownIdx` on the canvas: the frame whose slot is running, or, when that one is shown
// already and the next slot is less than the tolerance away, the next (the tick came a little
// early). A tick late within a slot still shows that slot's frame: the timer's ticks drift
// through the slots (they come a little late, one after the other), and moving on early there
// would pass over a frame whose picture is ready and whose slot has not ended.
function playbackTickIndex(shownIdx, clockIdx, slots) {
  var running = clockIdx + Math.floor(slots);
  if (running > shownIdx) return running;
  return slots - Math.floor(slots) >= 1 - PLAYBACK_TICK_TOLERANCE ? running + 1 : running;
}

// Whether a decode of frame `index` started now can end before its slot does. The last frame's
// picture stays when the recording ends, so it is always worth decoding (and the look-ahead
// always finds a frame to start from).
function playbackCanMakeSlot(index, now) {
  if (playbackTimer === null || index === playbackFrames.length - 1) return true;
  var slotEnd = playbackClockAt + (index + 1 - playbackClockIdx - PLAYBACK_TICK_TOLERANCE) * playbackPeriodMs();
  return now + PLAYBACK_DECODE_MARGIN * playbackDecodeMs < slotEnd;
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

// Starts decodes, in order and up to the bounds, of the look-ahead from the first frame whose
// picture can still come before its slot ends: frames a decode cannot be in time for are passed
// over, so that the decoders work only on pictures that will be shown.
function pumpPlaybackDecodes() {
  var reach = Math.min(playbackFrames.length - 1, playbackIdx + PLAYBACK_DECODE_REACH);
  var now = performance.now();
  var from = playbackIdx;
  while (from < reach && !playbackCanMakeSlot(from, now)) from++;
  var last = Math.min(reach, from + PLAYBACK_DECODE_AHEAD);
  for (var i = from; i <= last && playbackDecodesRunning < PLAYBACK_DECODES_IN_FLIGHT; i++) {
    if (!playbackDecoded.has(i)) decodePlaybackFrame(i);
  }
  // A decoder left over takes the frame due now: after a stall the estimate is too high, and
  // this picture, shown if it comes in time, brings it back down.
  if (playbackDecodesRunning < PLAYBACK_DECODES_IN_FLIGHT && !playbackDecoded.has(playbackIdx)) decodePlaybackFrame(playbackIdx);
}

async function decodePlaybackFrame(index) {
  var generation = playbackGeneration;
  var entry = { ready: false, bitmap: null };
  playbackDecoded.set(index, entry);
  playbackDecodesRunning++;
  var startedAt = performance.now();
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
  var now = performance.now();
  playbackDecodeMs += PLAYBACK_DECODE_ESTIMATE_WEIGHT * (now - startedAt - playbackDecodeMs);
  if (playbackDecoded.get(index) !== entry) {
    if (bitmap) bitmap.close(); // the position moved past it or jumped away from it
  } else {
    entry.ready = true;
    entry.bitmap = bitmap;
    // Drawn only within its own slot: the shown position, whose slot the clock has not left yet
    // (the tick that moves on may itself be late), or has not reached yet (a tick that came a
    // little early); the last frame stays to the end.
    var due = Math.min(playbackDueIndex(now), playbackFrames.length - 1);
    if (index === playbackIdx && index >= playbackDrawFrom && index > playbackDrawnIdx && due <= index) showDecodedFrame(index, entry);
  }
  pumpPlaybackDecodes();
}

// The frame's image as a JPEG blob; fails for a frame whose data is not base64.
function jpegBlobOf(frame) {
  return new Blob([base64ToBytes(textOf(frame && frame.d))], { type: "image/jpeg" });
}

// Lets go of what is of no more use at this position: frames before it, whose slots have passed,
// and frames beyond decoding's reach (after a jump back). Decodes still running for them are
// thrown away when they end.
function forgetDecodedFrames(position) {
  var last = position + PLAYBACK_DECODE_REACH;
  playbackDecoded.forEach(function (entry, index) {
    if (index >= position && index <= last) return;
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

// The slots count from the shown frame and now, or `holdMs` later (the shown frame's slot is
// that much longer); the timer ticks once a slot.
function startPlayback(holdMs) {
  clearPlaybackTimer();
  document.getElementById("btnPlayPause").textContent = "⏸ Pause";
  playbackClockIdx = playbackIdx;
  playbackClockAt = performance.now() + (holdMs > 0 ? holdMs : 0);
  schedulePlaybackTick();
}

// The timer is set anew after each tick, for the start of the next frame's slot, rather than
// repeating at one period: an interval timer's ticks fall behind the clock a little at each
// period (in the window's engine by about a millisecond in fifty), so that now and then one
// tick comes after two slots have begun and the frame between them, decoded and ready, is passed
// over. A tick that finds the slot not begun yet (a timer that fired early) sets it again.
function schedulePlaybackTick() {
  var nextAt = playbackClockAt + (playbackIdx + 1 - playbackClockIdx) * playbackPeriodMs();
  playbackTimer = setTimeout(playbackTick, Math.max(0, nextAt - performance.now()));
}

// Shows the frame whose slot has come, skipping those whose slots passed while the page was busy;
// stops once the last frame's slot is over.
function playbackTick() {
  var last = playbackFrames.length - 1;
  var due = playbackTickIndex(playbackIdx, playbackClockIdx, (performance.now() - playbackClockAt) / playbackPeriodMs());
  if (due > last && playbackIdx >= last) {
    stopPlayback();
    return;
  }
  if (due > playbackIdx) {
    playbackIdx = Math.min(due, last);
    renderPlaybackCurrentFrame();
  }
  schedulePlaybackTick();
}

function clearPlaybackTimer() {
  if (playbackTimer !== null) clearTimeout(playbackTimer);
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
