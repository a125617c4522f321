// The host's sound as the page receives it: raw PCM chunks (signed 16-bit little-endian,
// interleaved by frame) turned into per-channel samples, and the rule that places each chunk on
// its source's timeline. DOM-free; session-audio.js plays the result.

var PCM_DEFAULT_SAMPLE_RATE = 48000;
var PCM_DEFAULT_CHANNELS = 2;
// The host microphone arrives far quieter than system sound.
var MIC_SAMPLE_GAIN = 8;
// A source that ran dry (or queued too far ahead) starts again this far ahead of now.
var AUDIO_RESTART_LEAD_S = 0.05;
// No chunk starts later than this after now.
var AUDIO_MAX_QUEUE_S = 0.35;

// "mic" for the host microphone; any other value, or none, is system audio.
function pcmSourceOf(msg) {
  return msg && msg.source === "mic" ? "mic" : "sys";
}

// Sample rate and channel count of a chunk, with the defaults for missing or 0 values; null when
// they cannot describe PCM (the chunk is dropped).
function pcmChunkFormat(msg) {
  var sampleRate = Number(msg && msg.sample_rate) || PCM_DEFAULT_SAMPLE_RATE;
  var channels = Number(msg && msg.channels) || PCM_DEFAULT_CHANNELS;
  if (!(sampleRate > 0) || !isFinite(sampleRate)) return null;
  if (!Number.isInteger(channels) || channels < 1) return null;
  return { sampleRate: sampleRate, channels: channels };
}

// Whole frames in a chunk: a trailing odd byte and a trailing incomplete frame are ignored.
function pcmFrameCount(byteLength, channels) {
  if (!(channels >= 1)) return 0;
  return Math.floor(Math.floor(byteLength / 2) / channels);
}

// The chunk's samples, one Float32Array per channel: value / 32768 times the gain, clamped to
// the range -1 to 1.
function decodePcmS16le(bytes, channels, gain) {
  var frames = pcmFrameCount(bytes.length, channels);
  var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  var out = [];
  for (var ch = 0; ch < channels; ch++) out.push(new Float32Array(frames));
  for (var frame = 0; frame < frames; frame++) {
    for (var c = 0; c < channels; c++) {
      var value = (view.getInt16((frame * channels + c) * 2, true) / 32768) * gain;
      out[c][frame] = value > 1 ? 1 : value < -1 ? -1 : value;
    }
  }
  return out;
}

// Where a chunk starts on its source's timeline (audio-context seconds), and where the next one
// will: right after the queued audio, unless the source ran dry or is queued too far ahead, in
// which case it starts a little ahead of now (overlapping whatever is still queued).
function scheduleAudioChunk(now, nextStart, duration) {
  var start = nextStart;
  if (start < now || start > now + AUDIO_MAX_QUEUE_S) start = now + AUDIO_RESTART_LEAD_S;
  return { start: start, next: start + duration };
}
