// One session's picture: hardware video frames through a WebCodecs VideoDecoder and image frames
// through the image decoder, both drawn onto one canvas whose pixel size follows the picture. It
// runs where that canvas is: in the video worker on an OffscreenCanvas handed over by the page,
// or on the page's own canvas where the web view cannot do that. What only the page can do (ask
// the host for a key frame, change the codec list, tell the user, follow a new picture size) it
// hands to `report` as a message object. No DOM access.

var HW_DECODER_ACCEL = "prefer-hardware";
var SW_DECODER_ACCEL = "no-preference";
// Decoders that fail one after the other without a single picture, although fed from a key
// frame, mean this web view cannot show the stream: the session goes on in JPEG. One damaged key
// frame is not that.
var MAX_DECODERS_WITHOUT_PICTURE = 3;
// Chunks given to a hardware decoder that has not shown a picture yet, from its key frame on,
// so that one refused in hardware is replaced by a software one at once.
var MAX_REPLAY_CHUNKS = 60;
// A decoder that takes chunks and gives nothing back for three frame intervals is silent.
var STALL_FRAME_INTERVALS = 3;
var STALL_MIN_CHUNKS = 3;
var FRAME_INTERVAL_MIN_MS = 8;
var FRAME_INTERVAL_MAX_MS = 250;
// A decoder may take a while over one large picture on a busy machine; never call it silent sooner.
var STALL_MIN_MS = 200;
// A new decoder starts its threads and buffers on its first pictures: it gets longer.
var STALL_FIRST_PICTURE_MS = 1000;
// A chunk still waiting in front of the decoder this long after it came means the picture is
// falling behind the host: start again from a fresh key frame instead of showing ever older ones.
var MAX_DECODE_BACKLOG_MS = 500;
// Submission times kept to know how long the oldest waiting chunk has waited.
var SUBMIT_TIMES_KEPT = 240;
// A stream with reordered pictures (B-frames) leaves the last pictures of a burst inside the
// decoder until more chunks come; when none come for this long they are flushed out. A stream
// that has not shown reordering gets much longer, since a busy decoder is merely slow.
var HELD_PICTURES_FLUSH_MS = 150;
var UNREORDERED_FLUSH_MS = 1000;

// The picture size a frame header announces, as the decoder's record of it.
function pictureSizeOf(frame) {
  return frame.width + "x" + frame.height;
}

// Support the web view states per codec string ("prefer-hardware", "no-preference" or
// "unsupported"): a fact of the web view, kept for its life. What a session's own decoders went
// through is that session's alone (VideoPipeline.softwareCodecs).
var videoDecoderSupport = {};

function VideoPipeline(canvas, report) {
  this.canvas = canvas;
  this.report = report;
  this.context = null;
  this.stopped = false;

  this.decoder = null;
  this.decoderCodec = "";
  // The picture size the host announced with the key frame the decoder was configured for.
  this.decoderFrameSize = "";
  this.waitingForIDR = true;
  this.decoderAccel = HW_DECODER_ACCEL;
  this.decoderProduced = false;
  // Whether the current decoder has been given any chunk: one still waiting for its key frame
  // has nothing to recover, and the delta frames it drops ask for that key frame themselves.
  this.decoderFed = false;
  this.decodersWithoutPicture = 0;
  // Codec strings this session decodes in software after a hardware decoder failed on them.
  this.softwareCodecs = {};
  this.chunksSinceKey = null;
  // A key frame waiting for the answer to whether its codec string can be decoded at all.
  this.pendingConfig = null;

  this.chunksSinceOutput = 0;
  this.pendingSince = 0;
  // When each recent chunk went to the decoder, oldest first.
  this.submitTimes = [];
  this.frameIntervalMs = 33;
  this.lastPts = -1;
  // Set once a frame's time stamp comes before an earlier one's: the host sends reordered pictures.
  this.reorderSeen = false;
  this.headerSize = { width: 0, height: 0 };
  this.picturesOut = 0;
  // Chunks given to the current decoder and pictures it gave back: the difference is what it holds.
  this.decoderChunksIn = 0;
  this.decoderPicturesOut = 0;
  this.stallCheckPending = false;
  this.heldPicturesTimer = null;

  // Image frames: one decode at a time; a newer frame replaces one still waiting.
  this.pendingImage = null;
  this.imageBusy = false;
}

VideoPipeline.prototype.draw = function (source, width, height) {
  if (this.canvas.width !== width || this.canvas.height !== height) {
    this.canvas.width = width;
    this.canvas.height = height;
    this.context = null;
    this.report({ type: "size", width: width, height: height });
  }
  if (!this.context) {
    this.context = this.canvas.getContext("2d", { alpha: false });
    this.context.imageSmoothingEnabled = true;
    this.context.imageSmoothingQuality = "high";
  }
  this.context.drawImage(source, 0, 0, width, height);
};

VideoPipeline.prototype.warn = function (text, detail) {
  this.report({ type: "warning", text: text, detail: String(detail && detail.message ? detail.name + ": " + detail.message : detail) });
};

VideoPipeline.prototype.requestKeyFrame = function () {
  this.report({ type: "request_idr" });
};

VideoPipeline.prototype.closeDecoder = function () {
  var decoder = this.decoder;
  this.decoder = null;
  this.decoderCodec = "";
  this.decoderFrameSize = "";
  this.waitingForIDR = true;
  this.chunksSinceOutput = 0;
  this.submitTimes = [];
  this.chunksSinceKey = null;
  this.pendingConfig = null;
  clearTimeout(this.heldPicturesTimer);
  this.heldPicturesTimer = null;
  if (!decoder) return;
  try {
    decoder.close();
  } catch (e) {
    // Already closed after an error.
  }
};

// The session is over: nothing more is decoded or drawn; the canvas keeps its last picture.
VideoPipeline.prototype.stop = function () {
  this.stopped = true;
  this.pendingImage = null;
  this.closeDecoder();
};

VideoPipeline.prototype.createDecoder = function (codecId, codecString, accel, frameSize) {
  var self = this;
  var decoder = new VideoDecoder({
    output: function (picture) { self.onPicture(decoder, picture); },
    error: function (err) { self.onDecoderError(decoder, codecId, err); }
  });
  this.decoder = decoder;
  this.decoderAccel = accel;
  this.decoderProduced = false;
  this.decoderFed = false;
  this.decoderChunksIn = 0;
  this.decoderPicturesOut = 0;
  this.decoderCodec = codecString;
  this.decoderFrameSize = frameSize;
  this.waitingForIDR = true;
  decoder.configure({ codec: codecString, hardwareAcceleration: accel, optimizeForLatency: true });
  return decoder;
};

VideoPipeline.prototype.onPicture = function (decoder, picture) {
  if (decoder === this.decoder) {
    this.picturesOut++;
    this.decoderPicturesOut++;
    if (this.decoderChunksIn > this.decoderPicturesOut) this.watchHeldPictures();
    this.chunksSinceOutput = 0;
    this.decoderProduced = true;
    this.decodersWithoutPicture = 0;
    this.chunksSinceKey = null;
  }
  try {
    if (!this.stopped && decoder === this.decoder) {
      var width = picture.displayWidth || picture.codedWidth || this.headerSize.width;
      var height = picture.displayHeight || picture.codedHeight || this.headerSize.height;
      this.draw(picture, width, height);
    }
  } catch (e) {
    // A picture that cannot be drawn is skipped; the next one replaces it.
  } finally {
    picture.close();
  }
};

VideoPipeline.prototype.onDecoderError = function (decoder, codecId, err) {
  if (decoder !== this.decoder) return;
  this.warn("[ORVA WebCodecs] VideoDecoder error, requesting IDR / fallback:", err);
  var codecString = this.decoderCodec;
  var frameSize = this.decoderFrameSize;
  var failedBeforePicture = !this.decoderProduced;
  var accel = this.decoderAccel;
  var replay = this.chunksSinceKey;
  var fed = this.decoderFed;
  this.closeDecoder();
  if (failedBeforePicture && accel === HW_DECODER_ACCEL) {
    // Refused in hardware: this session decodes the codec string in software from now on, at
    // once from the chunks already given when there are any.
    this.softwareCodecs[codecString] = true;
    if (replay && replay.length > 0 && this.restartInSoftware(codecId, codecString, frameSize, replay)) return;
    if (!fed) return;
    this.requestKeyFrame();
    return;
  }
  if (failedBeforePicture && codecId === VIDEO_CODEC_HEVC) {
    this.report({ type: "switch_codec", codec: "h264" });
    return;
  }
  if (failedBeforePicture && fed && this.countDecoderWithoutPicture()) return;
  // A decoder that has shown pictures met damaged data: start again from a key frame.
  this.requestKeyFrame();
};

// One more decoder of this session gave up without a picture although fed from a key frame; true
// when that was one too many and the session goes on in JPEG.
VideoPipeline.prototype.countDecoderWithoutPicture = function () {
  if (++this.decodersWithoutPicture < MAX_DECODERS_WITHOUT_PICTURE) return false;
  this.decodersWithoutPicture = 0;
  this.report({ type: "switch_codec", codec: "jpeg", reason: "decoder" });
  return true;
};

// A software decoder for the same codec string, fed the chunks the refused one was given.
// False when it cannot even be set up.
VideoPipeline.prototype.restartInSoftware = function (codecId, codecString, frameSize, chunks) {
  try {
    var decoder = this.createDecoder(codecId, codecString, SW_DECODER_ACCEL, frameSize);
    this.decoderFed = true;
    for (var i = 0; i < chunks.length; i++) decoder.decode(chunks[i]);
  } catch (e) {
    this.closeDecoder();
    return false;
  }
  this.waitingForIDR = false;
  this.chunksSinceKey = chunks.slice();
  this.chunksSinceOutput = chunks.length;
  this.decoderChunksIn = chunks.length;
  this.pendingSince = performance.now();
  return true;
};

// The frame interval from the host's timestamps (arrival times bunch up behind a busy socket;
// reordered pictures go backwards and are not counted).
VideoPipeline.prototype.notePts = function (pts) {
  var gap = pts - this.lastPts;
  if (this.lastPts >= 0 && gap < 0) this.reorderSeen = true;
  if (this.lastPts >= 0 && gap > 0) {
    gap = Math.min(FRAME_INTERVAL_MAX_MS, Math.max(FRAME_INTERVAL_MIN_MS, gap));
    this.frameIntervalMs = this.frameIntervalMs * 0.8 + gap * 0.2;
  }
  this.lastPts = pts;
};

// True when the decoder has stopped keeping up: silent for three frame intervals after it took
// chunks in, or holding more chunks than a live picture can afford ("backlog").
VideoPipeline.prototype.stallKind = function (now) {
  var decoder = this.decoder;
  if (!decoder || this.waitingForIDR) return "";
  // Chunks still queued in front of the decoder mean it is busy, not silent; queued for long, it
  // is behind. (Chunks leave the queue in order: the oldest queued is that far from the end.)
  var queued = decoder.decodeQueueSize;
  if (queued > 0) {
    var oldest = this.submitTimes[Math.max(0, this.submitTimes.length - queued)];
    return oldest !== undefined && now - oldest > MAX_DECODE_BACKLOG_MS ? "backlog" : "";
  }
  var silentFor = now - this.pendingSince;
  var patience = Math.max(this.decoderProduced ? STALL_MIN_MS : STALL_FIRST_PICTURE_MS, STALL_FRAME_INTERVALS * this.frameIntervalMs);
  return this.chunksSinceOutput >= STALL_MIN_CHUNKS && silentFor >= patience ? "silent" : "";
};

// A worker or page starved of time sees frames pile in before the decoder's pictures, which
// wait in the task queue behind them. The verdict is given after those queued tasks have run:
// only when no picture came out meanwhile does the decoder start again from a key frame.
VideoPipeline.prototype.confirmStall = function (kind) {
  if (this.stallCheckPending) return;
  this.stallCheckPending = true;
  var self = this;
  var decoder = this.decoder;
  var picturesBefore = this.picturesOut;
  setTimeout(function () {
    self.stallCheckPending = false;
    if (decoder !== self.decoder || self.picturesOut !== picturesBefore) return;
    var queued = decoder.decodeQueueSize;
    self.warn("[ORVA WebCodecs] VideoDecoder error, requesting IDR / fallback:",
      kind === "backlog" ? queued + " chunks behind" : "no picture out for " + self.chunksSinceOutput + " chunks");
    var neverShown = !self.decoderProduced;
    self.closeDecoder();
    if (neverShown && self.countDecoderWithoutPicture()) return;
    self.requestKeyFrame();
  }, 0);
};

// Pictures a decoder holds back for reordering come out when more chunks come; when none come
// (a still screen sends nothing), they are flushed out. After a flush the decoder starts again
// from a key frame, which the next delta frame asks for.
VideoPipeline.prototype.watchHeldPictures = function () {
  clearTimeout(this.heldPicturesTimer);
  var self = this;
  var decoder = this.decoder;
  this.heldPicturesTimer = setTimeout(function () {
    self.heldPicturesTimer = null;
    if (decoder !== self.decoder || self.waitingForIDR || decoder.state !== "configured") return;
    if (self.decoderChunksIn <= self.decoderPicturesOut) return;
    // Still decoding what it was given: look again later.
    if (decoder.decodeQueueSize > 0) {
      self.watchHeldPictures();
      return;
    }
    self.waitingForIDR = true;
    decoder.flush().catch(function () {
      // Closed meanwhile.
    });
  }, this.reorderSeen ? Math.max(HELD_PICTURES_FLUSH_MS, 2 * this.frameIntervalMs) : UNREORDERED_FLUSH_MS);
};

// One hardware video frame (the whole message).
VideoPipeline.prototype.hardwareFrame = function (bytes) {
  if (this.stopped) return;
  var frame = parseVideoFrameHeader(bytes);
  if (typeof VideoDecoder === "undefined" || typeof EncodedVideoChunk === "undefined") {
    this.report({ type: "switch_codec", codec: "jpeg", reason: "no-webcodecs" });
    return;
  }
  this.headerSize = { width: frame.width, height: frame.height };
  var now = performance.now();
  this.notePts(frame.pts);
  var stall = this.stallKind(now);
  if (stall) this.confirmStall(stall);

  if (!frame.isKey) {
    if (this.pendingConfig) {
      this.pendingConfig.frames.push(frame);
    } else if (!this.decoder || this.decoder.state === "closed") {
      // No decoder can start from a delta frame: ask for a key frame.
      this.requestKeyFrame();
    } else {
      this.submit(frame, now);
    }
    return;
  }
  var codecString = detectAnnexBCodecString(frame.payload, frame.codecId);
  if (this.pendingConfig && this.pendingConfig.codecString === codecString) {
    this.pendingConfig.frames.push(frame);
    return;
  }
  // A key frame of another size starts a new decoder even with the same codec string: WebKit's
  // decoders go on giving pictures of the old size (HEVC keeps one codec string at every size).
  if (!this.decoder || this.decoder.state === "closed" || this.decoderCodec !== codecString || this.decoderFrameSize !== pictureSizeOf(frame)) {
    this.closeDecoder();
    if (!this.configureFor(frame, codecString)) return;
  }
  this.submit(frame, now);
};

// A decoder for a key frame's codec string: at once when this web view's support for the string
// is known, else after asking (the key frame and the frames after it wait). False when the frame
// cannot be submitted now.
VideoPipeline.prototype.configureFor = function (frame, codecString) {
  var support = videoDecoderSupport[codecString];
  if (support === "unsupported") {
    this.report({ type: "switch_codec", codec: frame.codecId === VIDEO_CODEC_HEVC ? "h264" : "jpeg", reason: "configure" });
    return false;
  }
  if (!support && typeof VideoDecoder.isConfigSupported === "function") {
    this.askSupport(frame, codecString);
    return false;
  }
  var accel = this.softwareCodecs[codecString] === true ? SW_DECODER_ACCEL : support || HW_DECODER_ACCEL;
  try {
    this.createDecoder(frame.codecId, codecString, accel, pictureSizeOf(frame));
  } catch (e) {
    this.warn("[ORVA WebCodecs] Configure failed, falling back to JPEG:", e);
    this.closeDecoder();
    this.report({ type: "switch_codec", codec: "jpeg", reason: "configure" });
    return false;
  }
  return true;
};

VideoPipeline.prototype.askSupport = function (frame, codecString) {
  var self = this;
  var pending = { codecString: codecString, frames: [frame] };
  this.pendingConfig = pending;
  var ask = function (accel) {
    return VideoDecoder.isConfigSupported({ codec: codecString, hardwareAcceleration: accel, optimizeForLatency: true })
      .then(function (answer) { return answer && answer.supported === true; }, function () { return false; });
  };
  ask(HW_DECODER_ACCEL).then(function (hardware) {
    return hardware ? HW_DECODER_ACCEL : ask(SW_DECODER_ACCEL).then(function (software) { return software ? SW_DECODER_ACCEL : "unsupported"; });
  }).then(function (answer) {
    videoDecoderSupport[codecString] = answer;
    if (self.pendingConfig !== pending || self.stopped) return;
    self.pendingConfig = null;
    var frames = pending.frames.length > MAX_REPLAY_CHUNKS ? [] : pending.frames;
    if (!frames.length || !self.configureFor(frames[0], codecString)) return;
    var now = performance.now();
    for (var i = 0; i < frames.length; i++) self.submit(frames[i], now);
  });
};

VideoPipeline.prototype.submit = function (frame, now) {
  if (this.waitingForIDR && !frame.isKey) {
    this.requestKeyFrame();
    return;
  }
  if (frame.isKey) this.waitingForIDR = false;
  try {
    var chunk = new EncodedVideoChunk({ type: frame.isKey ? "key" : "delta", timestamp: frame.pts * 1000, data: frame.payload });
    this.decoder.decode(chunk);
    this.decoderFed = true;
    this.keepForReplay(chunk);
  } catch (e) {
    // A key frame the decoder will not take (the web view checks that it starts a picture) counts
    // like a decoder that failed before its first picture.
    this.waitingForIDR = true;
    if (frame.isKey && !this.decoderProduced && this.countDecoderWithoutPicture()) return;
    this.requestKeyFrame();
    return;
  }
  if (this.chunksSinceOutput === 0) this.pendingSince = now;
  this.chunksSinceOutput++;
  this.decoderChunksIn++;
  this.submitTimes.push(now);
  if (this.submitTimes.length > SUBMIT_TIMES_KEPT) this.submitTimes.splice(0, this.submitTimes.length - SUBMIT_TIMES_KEPT);
  this.watchHeldPictures();
};

VideoPipeline.prototype.keepForReplay = function (chunk) {
  if (this.decoderProduced || this.decoderAccel !== HW_DECODER_ACCEL) return;
  if (chunk.type === "key") this.chunksSinceKey = [chunk];
  else if (this.chunksSinceKey && this.chunksSinceKey.length < MAX_REPLAY_CHUNKS) this.chunksSinceKey.push(chunk);
  else this.chunksSinceKey = null;
};

// An image frame: the newest one is drawn; one that waits behind a decode is replaced by a newer.
VideoPipeline.prototype.imageFrame = function (bytes) {
  if (this.stopped) return;
  this.pendingImage = bytes;
  if (!this.imageBusy) this.decodeWaitingImages();
};

VideoPipeline.prototype.decodeWaitingImages = async function () {
  this.imageBusy = true;
  while (this.pendingImage && !this.stopped) {
    var bytes = this.pendingImage;
    this.pendingImage = null;
    var bitmap = null;
    try {
      bitmap = await createImageBitmap(new Blob([bytes]));
      if (!this.stopped) this.draw(bitmap, bitmap.width, bitmap.height);
    } catch (e) {
      // Not a picture: dropped.
    } finally {
      if (bitmap) bitmap.close();
    }
  }
  this.imageBusy = false;
};
