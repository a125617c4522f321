// The session's picture as the page sees it: where it is decoded and drawn (the video worker,
// which owns desktopCanvas from the first session on, or a VideoPipeline on the page where the web
// view cannot hand a canvas to a worker), the routing of frames there and of its reports back;
// the codec, quality, monitor and scale lists, the codec tag, full screen, the PNG screenshot and
// the local recording.

var videoWorker = null;
// The pipeline of the current session when the page draws the picture itself.
var videoPipeline = null;
// The current session's number: reports about earlier sessions are dropped.
var videoSession = 0;
// False once the web view has shown that a worker cannot draw the session canvas for it.
var videoWorkerUsable = true;
// The codec of the current session's last frame, named for the codec tag.
var sessionFrameCodecName = null;

var webMediaRecorder = null;
var RECORDING_FPS = 30;

// The page can hand desktopCanvas to a worker that decodes video: an OffscreenCanvas by
// transfer, and a worker made from the page's video code block.
function canHandVideoToWorker() {
  return videoWorkerUsable && typeof Worker === "function" && typeof OffscreenCanvas === "function" &&
    typeof HTMLCanvasElement.prototype.transferControlToOffscreen === "function" &&
    !!document.getElementById("orvaVideoCode");
}

function startVideoWorker() {
  // The block only defines; the worker's source ends with the call that starts it.
  var source = document.getElementById("orvaVideoCode").textContent + "\n" + videoWorkerMain.name + "(self);\n";
  var url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  var worker;
  try {
    worker = new Worker(url);
  } finally {
    URL.revokeObjectURL(url);
  }
  var offscreen = document.getElementById("desktopCanvas").transferControlToOffscreen();
  worker.onmessage = function (event) { handleVideoReport(event.data.session, event.data.report); };
  worker.onerror = function (event) { console.error("Video worker error:", event.message || event); };
  worker.postMessage({ type: "canvas", canvas: offscreen }, [offscreen]);
  return worker;
}

// A new session's picture: a fresh pipeline, so that nothing one session's decoders went
// through carries into the next.
function startVideoSession() {
  stopVideoSession();
  videoSession++;
  sessionFrameCodecName = null;
  if (!videoWorker && canHandVideoToWorker()) {
    try {
      videoWorker = startVideoWorker();
    } catch (e) {
      videoWorkerUsable = false;
      console.warn("Video worker unavailable; the page decodes video itself:", e);
    }
  }
  if (videoWorker) {
    videoWorker.postMessage({ type: "start", session: videoSession });
    return;
  }
  var session = videoSession;
  videoPipeline = new VideoPipeline(document.getElementById("desktopCanvas"), function (report) {
    handleVideoReport(session, report);
  });
}

// The session is over; the canvas keeps its last picture.
function stopVideoSession() {
  if (videoWorker) videoWorker.postMessage({ type: "stop", session: videoSession });
  if (videoPipeline) videoPipeline.stop();
  videoPipeline = null;
}

// Closes the session's decoder; the next key frame starts a new one.
function closeHardwareVideoDecoder() {
  if (videoWorker) videoWorker.postMessage({ type: "close-decoder", session: videoSession });
  else if (videoPipeline) videoPipeline.closeDecoder();
}

function sendVideoFrame(kind, bytes) {
  if (videoWorker) {
    // The message's own buffer moves to the worker without a copy.
    var buffer = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes.buffer : bytes.slice().buffer;
    videoWorker.postMessage({ type: "frame", session: videoSession, kind: kind, bytes: buffer }, [buffer]);
  } else if (videoPipeline) {
    if (kind === "hardware") videoPipeline.hardwareFrame(bytes);
    else videoPipeline.imageFrame(bytes);
  }
}

function decodeHardwareVideoPacket(uint8) {
  sessionFrameCodecName = videoCodecName(uint8[1]);
  setCodecTag(videoTierLabel(uint8[3]) + " " + sessionFrameCodecName);
  sendVideoFrame("hardware", uint8);
}

function drawImageFrame(bytes) {
  sessionFrameCodecName = "JPEG";
  sendVideoFrame("image", bytes);
}

// The codec tag's text, written only when it changes.
function setCodecTag(text) {
  var tag = document.getElementById("modalCodec");
  if (tag.textContent !== text) tag.textContent = text;
}

// The page's own change of the codec list: it sends its own "set_codec" and shows no "Video
// engine" toast.
function switchCodecListTo(codec) {
  document.getElementById("codecSelect").value = codec;
  sendInput(activeStreamWS, { type: "set_codec", codec: codec });
}

var VIDEO_REPORT_HANDLERS = {
  size: function (report) {
    var canvas = document.getElementById("desktopCanvas");
    canvas.style.aspectRatio = report.width + " / " + report.height;
    document.getElementById("modalRes").textContent = report.width + "x" + report.height;
  },
  request_idr: function () {
    sendInput(activeStreamWS, { type: "request_idr" });
  },
  switch_codec: function (report) {
    switchCodecListTo(report.codec);
    if (report.reason === "no-webcodecs") showToast("WebCodecs unavailable in this browser; switched to Adaptive JPEG");
    else if (report.codec === "jpeg") showToast("This view cannot decode the host's video; switched to Adaptive JPEG", "error");
  },
  warning: function (report) {
    console.warn(report.text, report.detail);
  },
  ready: function (report) {
    if (!report.webCodecs) console.warn("[ORVA WebCodecs] The video worker has no VideoDecoder; hardware frames switch the stream to JPEG");
  }
};

function handleVideoReport(session, report) {
  if (!report || (session !== videoSession && session !== 0)) return;
  if (Object.prototype.hasOwnProperty.call(VIDEO_REPORT_HANDLERS, report.type)) VIDEO_REPORT_HANDLERS[report.type](report);
}

function applyCodecStatus(msg) {
  var tag = codecStatusTag(msg, sessionFrameCodecName);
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
  var viewport = document.getElementById("remoteViewportScroller");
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
