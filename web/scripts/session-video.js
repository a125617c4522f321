// The session's picture: hardware video frames through WebCodecs, image frames through the
// image decoder, both drawn onto desktopCanvas; the codec, quality, monitor and scale lists, the
// codec tag, full screen, the PNG screenshot and the local recording.

var hwVideoDecoder = null;
var hwVideoDecoderCodec = "";
var hwVideoWaitingForIDR = true;

// Hardware is preferred; a web view without a hardware decoder for a codec string refuses the
// configuration by an error before any picture, and from then on that string is decoded in
// software. Decoders that fail again without a picture end in the image stream.
var HW_DECODER_ACCEL = "prefer-hardware";
var softwareDecodedCodecs = {};
var hwVideoDecoderAccel = HW_DECODER_ACCEL;
var hwVideoDecoderProduced = false;
// Whether the current decoder has been given any chunk: one still waiting for its key frame has
// nothing to recover, and the delta frames it drops ask for that key frame themselves.
var hwVideoDecoderFed = false;
var hwFailuresWithoutPicture = 0;
var MAX_FAILURES_WITHOUT_PICTURE = 2;
// Chunks given to a decoder that has not shown a picture yet, from its key frame on, so that a
// decoder refused in hardware is replaced by a software one at once, without waiting for the
// host's next key frame. null once there is nothing to replay.
var hwChunksSinceKey = null;
var MAX_REPLAY_CHUNKS = 60;

// Watch over the decoder: chunks submitted since the last decoded picture, when the first of
// them went in, and the usual gap between frames. A decoder that takes frames and gives nothing
// back for three frame intervals is treated like one that reported an error.
var hwChunksSinceOutput = 0;
var hwPendingSince = 0;
var hwFrameIntervalMs = 33;
var hwLastPts = -1;
var hwLastHeaderSize = { width: 0, height: 0 };
var STALL_FRAME_INTERVALS = 3;
var hwPicturesOut = 0;
var hwStallCheckPending = false;
var STALL_MIN_CHUNKS = 3;
var FRAME_INTERVAL_MIN_MS = 8;
var FRAME_INTERVAL_MAX_MS = 250;
// A decoder may take a while over one large picture on a busy machine; never call it silent sooner.
var STALL_MIN_MS = 200;
// A new decoder starts its threads and buffers on its first pictures: it gets longer.
var STALL_FIRST_PICTURE_MS = 1000;
// Chunks waiting in front of the decoder worth more than this much video mean the picture is
// falling behind the host: start again from a fresh key frame instead of showing ever older ones.
var MAX_DECODE_BACKLOG_MS = 500;

// Image frames: one decode at a time; a newer frame replaces one still waiting.
var pendingImageFrame = null;
var imageDecodeBusy = false;

var webMediaRecorder = null;
var webRecordedChunks = [];
var RECORDING_FPS = 30;

var desktopContext = null;

function desktopCanvasContext() {
  var canvas = document.getElementById("desktopCanvas");
  if (!desktopContext) desktopContext = canvas.getContext("2d", { alpha: false });
  return desktopContext;
}

// Follows the picture's size: the canvas's pixel size, its aspect ratio and the resolution tag.
function fitDesktopCanvasTo(width, height) {
  var canvas = document.getElementById("desktopCanvas");
  if (canvas.width === width && canvas.height === height) return;
  canvas.width = width;
  canvas.height = height;
  canvas.style.aspectRatio = width + " / " + height;
  document.getElementById("modalRes").textContent = width + "x" + height;
}

function drawOnDesktopCanvas(source, width, height) {
  fitDesktopCanvasTo(width, height);
  var ctx = desktopCanvasContext();
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  ctx.drawImage(source, 0, 0, width, height);
}

// The page's own change of the codec list: it sends its own "set_codec" and shows no toast.
function switchCodecListTo(codec) {
  document.getElementById("codecSelect").value = codec;
  sendInput(activeStreamWS, { type: "set_codec", codec: codec });
}

function closeHardwareVideoDecoder() {
  var decoder = hwVideoDecoder;
  hwVideoDecoder = null;
  hwVideoDecoderCodec = "";
  hwVideoWaitingForIDR = true;
  hwChunksSinceOutput = 0;
  hwChunksSinceKey = null;
  if (!decoder) return;
  try {
    decoder.close();
  } catch (e) {
    // Already closed after an error.
  }
}

function createHardwareVideoDecoder(codecId) {
  var decoder = new VideoDecoder({
    output: function (picture) { drawDecodedPicture(decoder, picture); },
    error: function (err) { handleHardwareDecoderError(decoder, codecId, err); }
  });
  return decoder;
}

function drawDecodedPicture(decoder, picture) {
  if (decoder === hwVideoDecoder) {
    hwPicturesOut++;
    hwChunksSinceOutput = 0;
    hwVideoDecoderProduced = true;
    hwFailuresWithoutPicture = 0;
    hwChunksSinceKey = null;
  }
  try {
    var width = picture.displayWidth || picture.codedWidth || hwLastHeaderSize.width;
    var height = picture.displayHeight || picture.codedHeight || hwLastHeaderSize.height;
    drawOnDesktopCanvas(picture, width, height);
  } catch (e) {
    // A picture that cannot be drawn is skipped; the next one replaces it.
  } finally {
    picture.close();
  }
}

function handleHardwareDecoderError(decoder, codecId, err) {
  if (decoder !== hwVideoDecoder) return;
  console.warn("[ORVA WebCodecs] VideoDecoder error, requesting IDR / fallback:", err);
  var codecString = hwVideoDecoderCodec;
  var failedBeforePicture = !hwVideoDecoderProduced;
  var accel = hwVideoDecoderAccel;
  var replay = hwChunksSinceKey;
  var fed = hwVideoDecoderFed;
  closeHardwareVideoDecoder();
  if (failedBeforePicture && accel === HW_DECODER_ACCEL && replay && replay.length > 0) {
    softwareDecodedCodecs[codecString] = true;
    if (restartDecoderInSoftware(codecId, codecString, replay)) return;
  }
  if (codecId === VIDEO_CODEC_HEVC) {
    switchCodecListTo("h264");
    return;
  }
  if (failedBeforePicture) {
    if (accel === HW_DECODER_ACCEL) {
      softwareDecodedCodecs[codecString] = true;
      if (!fed) return;
    } else if (++hwFailuresWithoutPicture >= MAX_FAILURES_WITHOUT_PICTURE) {
      hwFailuresWithoutPicture = 0;
      console.warn("[ORVA WebCodecs] Configure failed, falling back to JPEG:", err);
      switchCodecListTo("jpeg");
      return;
    }
  }
  sendInput(activeStreamWS, { type: "request_idr" });
}

// A new decoder for the same codec string without the hardware preference, fed the chunks that
// the refused one was given. False when it cannot even be set up.
function restartDecoderInSoftware(codecId, codecString, chunks) {
  try {
    var decoder = createHardwareVideoDecoder(codecId);
    hwVideoDecoder = decoder;
    hwVideoDecoderAccel = "no-preference";
    hwVideoDecoderProduced = false;
    hwVideoDecoderFed = true;
    hwVideoDecoderCodec = codecString;
    decoder.configure({ codec: codecString, hardwareAcceleration: "no-preference", optimizeForLatency: true });
    for (var i = 0; i < chunks.length; i++) decoder.decode(chunks[i]);
  } catch (e) {
    closeHardwareVideoDecoder();
    return false;
  }
  hwVideoWaitingForIDR = false;
  hwChunksSinceKey = chunks.slice();
  hwChunksSinceOutput = chunks.length;
  hwPendingSince = performance.now();
  return true;
}

// The frame interval from the host's timestamps (arrival times bunch up behind a busy socket).
function noteHardwareFramePts(pts) {
  var gap = pts - hwLastPts;
  if (hwLastPts >= 0 && gap > 0) {
    gap = Math.min(FRAME_INTERVAL_MAX_MS, Math.max(FRAME_INTERVAL_MIN_MS, gap));
    hwFrameIntervalMs = hwFrameIntervalMs * 0.8 + gap * 0.2;
  }
  hwLastPts = pts;
}

// True when the decoder has stopped keeping up: silent for three frame intervals after it took
// chunks in, or holding more chunks than a live picture can afford.
function hardwareDecoderStalled(now) {
  if (!hwVideoDecoder || hwVideoWaitingForIDR) return false;
  if (hwVideoDecoder.decodeQueueSize * hwFrameIntervalMs > MAX_DECODE_BACKLOG_MS) return true;
  // Chunks still queued in front of the decoder mean it is busy, not silent.
  if (hwVideoDecoder.decodeQueueSize > 0) return false;
  var silentFor = now - hwPendingSince;
  var patience = Math.max(hwVideoDecoderProduced ? STALL_MIN_MS : STALL_FIRST_PICTURE_MS, STALL_FRAME_INTERVALS * hwFrameIntervalMs);
  return hwChunksSinceOutput >= STALL_MIN_CHUNKS && silentFor >= patience;
}

// A page starved of time sees frames pile in before the decoder's pictures, which wait in the
// task queue behind them. The verdict is given after those queued tasks have run: only when no
// picture came out meanwhile does the decoder start again from a key frame.
function confirmHardwareDecoderStall(ws) {
  if (hwStallCheckPending) return;
  hwStallCheckPending = true;
  var decoder = hwVideoDecoder;
  var picturesBefore = hwPicturesOut;
  setTimeout(function () {
    hwStallCheckPending = false;
    if (decoder !== hwVideoDecoder || hwPicturesOut !== picturesBefore) return;
    var queued = decoder.decodeQueueSize;
    console.warn("[ORVA WebCodecs] VideoDecoder error, requesting IDR / fallback:",
      queued > 0 ? queued + " chunks behind" : "no picture out for " + hwChunksSinceOutput + " chunks");
    closeHardwareVideoDecoder();
    sendInput(ws, { type: "request_idr" });
  }, 0);
}

function decodeHardwareVideoPacket(uint8, ws) {
  var frame = parseVideoFrameHeader(uint8);
  if (typeof VideoDecoder === "undefined" || typeof EncodedVideoChunk === "undefined") {
    switchCodecListTo("jpeg");
    showToast("WebCodecs unavailable in this browser; switched to Adaptive JPEG");
    return;
  }
  hwLastHeaderSize = { width: frame.width, height: frame.height };
  var now = performance.now();
  noteHardwareFramePts(frame.pts);
  if (hardwareDecoderStalled(now)) confirmHardwareDecoderStall(ws);

  var codecString = frame.isKey
    ? detectAnnexBCodecString(frame.payload, frame.codecId)
    : (hwVideoDecoder ? hwVideoDecoderCodec : defaultCodecStringFor(frame.codecId));

  if (!hwVideoDecoder || hwVideoDecoder.state === "closed" || hwVideoDecoderCodec !== codecString) {
    closeHardwareVideoDecoder();
    try {
      var decoder = createHardwareVideoDecoder(frame.codecId);
      var accel = softwareDecodedCodecs[codecString] === true ? "no-preference" : HW_DECODER_ACCEL;
      hwVideoDecoder = decoder;
      hwVideoDecoderAccel = accel;
      hwVideoDecoderProduced = false;
      hwVideoDecoderFed = false;
      decoder.configure({ codec: codecString, hardwareAcceleration: accel, optimizeForLatency: true });
      hwVideoDecoderCodec = codecString;
      hwVideoWaitingForIDR = true;
    } catch (e) {
      console.warn("[ORVA WebCodecs] Configure failed, falling back to JPEG:", e);
      closeHardwareVideoDecoder();
      switchCodecListTo("jpeg");
      return;
    }
  }

  if (hwVideoWaitingForIDR && !frame.isKey) {
    sendInput(ws, { type: "request_idr" });
    return;
  }
  if (frame.isKey) hwVideoWaitingForIDR = false;

  try {
    var chunk = new EncodedVideoChunk({ type: frame.isKey ? "key" : "delta", timestamp: frame.pts * 1000, data: frame.payload });
    hwVideoDecoder.decode(chunk);
    hwVideoDecoderFed = true;
    keepChunkForReplay(chunk);
  } catch (e) {
    hwVideoWaitingForIDR = true;
    sendInput(ws, { type: "request_idr" });
    return;
  }
  if (hwChunksSinceOutput === 0) hwPendingSince = now;
  hwChunksSinceOutput++;
  document.getElementById("modalCodec").textContent = videoTierLabel(frame.tier) + " " + videoCodecName(frame.codecId);
}

function keepChunkForReplay(chunk) {
  if (hwVideoDecoderProduced || hwVideoDecoderAccel !== HW_DECODER_ACCEL) return;
  if (chunk.type === "key") hwChunksSinceKey = [chunk];
  else if (hwChunksSinceKey && hwChunksSinceKey.length < MAX_REPLAY_CHUNKS) hwChunksSinceKey.push(chunk);
  else hwChunksSinceKey = null;
}

// An image frame: the newest one is drawn; one that waits behind a decode is replaced by a newer.
function drawImageFrame(bytes) {
  pendingImageFrame = bytes;
  if (!imageDecodeBusy) decodeWaitingImageFrames();
}

async function decodeWaitingImageFrames() {
  imageDecodeBusy = true;
  while (pendingImageFrame) {
    var bytes = pendingImageFrame;
    pendingImageFrame = null;
    var bitmap = null;
    try {
      bitmap = await createImageBitmap(new Blob([bytes]));
      drawOnDesktopCanvas(bitmap, bitmap.width, bitmap.height);
    } catch (e) {
      // Not a picture: dropped.
    } finally {
      if (bitmap) bitmap.close();
    }
  }
  imageDecodeBusy = false;
}

function applyCodecStatus(msg) {
  var tag = codecStatusTag(msg);
  var el = document.getElementById("modalCodec");
  el.textContent = tag.text;
  el.style.color = tag.color;
}

function streamChannelOpen() {
  return !!activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN;
}

function setCodecMode(codec) {
  closeHardwareVideoDecoder();
  if (!streamChannelOpen()) return;
  sendInput(activeStreamWS, { type: "set_codec", codec: codec });
  showToast("Video engine set to " + String(codec).toUpperCase());
}

function setQualityMode(mode) {
  if (!streamChannelOpen()) return;
  sendInput(activeStreamWS, { type: "set_quality", quality: mode });
  showToast("Switched stream mode to " + String(mode).toUpperCase());
}

function switchDisplay(dispIdx) {
  if (!streamChannelOpen()) return;
  var index = parseInt(dispIdx, 10);
  if (!(index >= 0)) return;
  sendInput(activeStreamWS, { type: "switch_display", display_index: index });
  showToast("Switched to Monitor " + (index + 1));
}

function setViewportScale(scaleVal) {
  var canvas = document.getElementById("desktopCanvas");
  var viewport = document.getElementById("remoteViewport");
  if (scaleVal === "fit") {
    canvas.style.width = "100%";
    canvas.style.height = "100%";
    canvas.style.maxWidth = "100%";
    canvas.style.maxHeight = "100%";
    viewport.style.overflow = "hidden";
    viewport.classList.remove("scaled");
    showToast("Display scaling set to Fit to Window");
    return;
  }
  var percent = parseInt(scaleVal, 10);
  if (!(percent > 0)) percent = 100;
  canvas.style.width = percent + "%";
  canvas.style.height = percent + "%";
  canvas.style.maxWidth = "none";
  canvas.style.maxHeight = "none";
  viewport.style.overflow = "auto";
  viewport.classList.add("scaled");
  showToast("Display scaling set to " + scaleVal + "%");
}

function toggleFullscreen() {
  if (document.fullscreenElement || document.webkitFullscreenElement) {
    if (document.exitFullscreen) document.exitFullscreen().catch(function () {});
    else if (document.webkitExitFullscreen) document.webkitExitFullscreen();
    return;
  }
  var viewport = document.getElementById("remoteViewport");
  try {
    if (viewport.requestFullscreen) {
      viewport.requestFullscreen().catch(function (e) { showToast("Fullscreen: " + e.message, "error"); });
    } else if (viewport.webkitRequestFullscreen) {
      viewport.webkitRequestFullscreen();
    } else {
      showToast("Fullscreen: not supported here", "error");
    }
  } catch (e) {
    showToast("Fullscreen: " + e.message, "error");
  }
}

async function takeSessionScreenshot() {
  var canvas = document.getElementById("desktopCanvas");
  var base64 = canvas.toDataURL("image/png").split(",")[1] || "";
  await saveFileViaNativeOrBrowser(captureFileName("ORVA_Screenshot_", new Date(), ".png"), base64, "image/png");
  if (!isNativeClient) showToast("Saved PNG screenshot!");
}

function setRecordButton(recording) {
  var button = document.getElementById("btnRecordSession");
  button.textContent = recording ? "⏹️ Stop Rec" : "⏺️ Record";
  button.className = "btn btn-sm " + (recording ? "btn-danger" : "btn-outline");
}

function toggleWebRecording() {
  if (webMediaRecorder && webMediaRecorder.state !== "inactive") {
    webMediaRecorder.stop();
    setRecordButton(false);
    return;
  }
  try {
    var stream = document.getElementById("desktopCanvas").captureStream(RECORDING_FPS);
    var chunks = [];
    var recorder = new MediaRecorder(stream, { mimeType: "video/webm" });
    recorder.ondataavailable = function (event) {
      if (event.data && event.data.size > 0) chunks.push(event.data);
    };
    recorder.onstop = function () {
      stream.getTracks().forEach(function (track) { track.stop(); });
      saveWebRecording(new Blob(chunks, { type: "video/webm" }));
    };
    recorder.start();
    webRecordedChunks = chunks;
    webMediaRecorder = recorder;
    setRecordButton(true);
    showToast("Recording live session video...");
  } catch (e) {
    showToast("Recording error: " + e.message, "error");
  }
}

function saveWebRecording(blob) {
  var name = captureFileName("ORVA_Session_", new Date(), ".webm");
  if (isNativeClient) {
    var reader = new FileReader();
    reader.onload = function () {
      var base64 = String(reader.result).split(",")[1] || "";
      saveFileViaNativeOrBrowser(name, base64, "video/webm");
    };
    reader.readAsDataURL(blob);
    return;
  }
  downloadBlobViaBrowser(blob, name);
  showToast("Session recording saved (.webm)");
}
