// The host's system sound and microphone, played from the "audio_pcm" chunks of the stream
// channel; the two toolbar toggles. The page never captures the workstation's own microphone.
// Decoding and the start rule are audio-pcm.js; base64 is file-transfer-rules.js's.

// The page's one audio context: made on first need, inside a user gesture where possible, and
// never closed.
var remoteAudioCtx = null;
var isAudioPlaying = false;
var isMicPlaying = false;
// Per source, the context time at which its next chunk starts; 0 starts the next one afresh.
var remoteAudioNext = { sys: 0, mic: 0 };

// Creates the audio context when missing and resumes it when suspended (without waiting).
// Returns the context, or null when the web view cannot make one.
function ensureRemoteAudioContext() {
  try {
    if (!remoteAudioCtx) {
      var AudioContextClass = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextClass) return null;
      remoteAudioCtx = new AudioContextClass();
    }
    if (remoteAudioCtx.state === "suspended") {
      var resuming = remoteAudioCtx.resume();
      if (resuming && resuming.catch) resuming.catch(function () {});
    }
  } catch (e) {
    return remoteAudioCtx;
  }
  return remoteAudioCtx;
}

function setRemoteAudioFlag(on) {
  isAudioPlaying = on === true;
}

function setRemoteMicFlag(on) {
  isMicPlaying = on === true;
}

function resetRemoteAudioClock(source) {
  remoteAudioNext[source === "mic" ? "mic" : "sys"] = 0;
}

// A press on the remote picture may be the gesture the browser waits for before it plays sound.
function resumeRemoteAudioForClick() {
  if (isAudioPlaying || isMicPlaying) ensureRemoteAudioContext();
}

function toggleRemoteAudio() {
  isAudioPlaying = !isAudioPlaying;
  if (isAudioPlaying) {
    setToggleButton("btnAudioToggle", "🔊 Audio ON", "btn-primary");
    ensureRemoteAudioContext();
    resetRemoteAudioClock("sys");
    showToast("System Audio streaming enabled");
  } else {
    setToggleButton("btnAudioToggle", "🔇 Audio", "btn-outline");
    showToast("System Audio muted");
  }
  sendInput(activeStreamWS, { type: "audio_toggle", enabled: isAudioPlaying });
}

function toggleRemoteMic() {
  isMicPlaying = !isMicPlaying;
  if (isMicPlaying) {
    setToggleButton("btnMicToggle", "🎙️ Mic ON", "btn-primary");
    ensureRemoteAudioContext();
    resetRemoteAudioClock("mic");
    showToast("Listening to Host Microphone");
  } else {
    setToggleButton("btnMicToggle", "🎙️ Host Mic", "btn-outline");
    showToast("Host Microphone muted");
  }
  sendInput(activeStreamWS, { type: "mic_toggle", enabled: isMicPlaying });
}

// Plays one chunk on its source's timeline. A source switched off, or a chunk that cannot be
// decoded or scheduled, is dropped without notice. So is a chunk that comes while the context is
// not running (waiting for a gesture, or suspended): its clock stands still, so everything queued
// meanwhile would start together once it runs. The source then starts afresh on the next chunk.
function playRemoteAudioPCM(msg) {
  try {
    var source = pcmSourceOf(msg);
    if (!msg.data_b64 || typeof msg.data_b64 !== "string") return;
    if (!(source === "mic" ? isMicPlaying : isAudioPlaying)) return;
    var ctx = ensureRemoteAudioContext();
    if (!ctx) return;
    if (ctx.state !== "running") {
      remoteAudioNext[source] = 0;
      return;
    }
    var format = pcmChunkFormat(msg);
    if (!format) return;
    var bytes = base64ToBytes(msg.data_b64);
    var frames = pcmFrameCount(bytes.length, format.channels);
    if (frames === 0) return;

    var buffer = ctx.createBuffer(format.channels, frames, format.sampleRate);
    var samples = decodePcmS16le(bytes, format.channels, source === "mic" ? MIC_SAMPLE_GAIN : 1);
    for (var ch = 0; ch < format.channels; ch++) buffer.copyToChannel(samples[ch], ch);

    var node = ctx.createBufferSource();
    node.buffer = buffer;
    node.connect(ctx.destination);
    var slot = scheduleAudioChunk(ctx.currentTime, remoteAudioNext[source], frames / format.sampleRate);
    node.start(slot.start);
    remoteAudioNext[source] = slot.next;
  } catch (e) {
    // Dropped: the stream goes on with the next chunk.
  }
}
