// The stream channel's binary messages: which kind a message is, the 12-byte header of a
// hardware video frame, and the WebCodecs codec string of a key frame. No DOM access.

var VIDEO_FRAME_MAGIC = 0x4f;
var VIDEO_HEADER_BYTES = 12;
var JSON_FRAME_FIRST_BYTE = 0x7b;
var VIDEO_CODEC_HEVC = 0x02;
var H264_DEFAULT_CODEC_STRING = "avc1.42E028";
var HEVC_DEFAULT_CODEC_STRING = "hev1.1.6.L120.90";
var NAL_TYPE_SPS = 7;

// "json" for a binary frame holding UTF-8 JSON, "hardware" for a hardware video frame (the magic
// byte and at least one payload byte), else "image".
function classifyStreamMessage(bytes) {
  if (bytes.length > 0 && bytes[0] === JSON_FRAME_FIRST_BYTE) return "json";
  if (bytes.length > VIDEO_HEADER_BYTES && bytes[0] === VIDEO_FRAME_MAGIC) return "hardware";
  return "image";
}

// Header fields of a hardware video frame (big-endian) and its payload as a view of the same
// buffer, without a copy.
function parseVideoFrameHeader(bytes) {
  return {
    codecId: bytes[1],
    isKey: (bytes[2] & 0x01) === 0x01,
    tier: bytes[3],
    width: (bytes[4] << 8) | bytes[5],
    height: (bytes[6] << 8) | bytes[7],
    // Unsigned 32 bits: multiplication keeps the top bit from turning the value negative.
    pts: bytes[8] * 0x1000000 + ((bytes[9] << 16) | (bytes[10] << 8) | bytes[11]),
    payload: bytes.subarray(VIDEO_HEADER_BYTES)
  };
}

function videoCodecName(codecId) {
  return codecId === VIDEO_CODEC_HEVC ? "HEVC" : "H.264";
}

var VIDEO_TIER_LABELS = { 1: "🟢 HW GPU", 2: "⚡ Native" };

function videoTierLabel(tier) {
  return Object.prototype.hasOwnProperty.call(VIDEO_TIER_LABELS, tier) ? VIDEO_TIER_LABELS[tier] : "🎬 WebCodecs";
}

function hexByte(value) {
  return (value < 16 ? "0" : "") + value.toString(16).toUpperCase();
}

// Codec string for a key frame: HEVC's default for HEVC; for H.264 the profile, constraint and
// level bytes of the first SPS in the Annex B payload, or H.264's default without one.
function detectAnnexBCodecString(nalData, codecId) {
  if (codecId === VIDEO_CODEC_HEVC) return HEVC_DEFAULT_CODEC_STRING;
  var end = nalData.length - 7;
  var i = 0;
  while (i < end) {
    var startCode = 0;
    if (nalData[i] === 0 && nalData[i + 1] === 0 && nalData[i + 2] === 1) startCode = 3;
    else if (nalData[i] === 0 && nalData[i + 1] === 0 && nalData[i + 2] === 0 && nalData[i + 3] === 1) startCode = 4;
    if (startCode === 0) {
      i++;
      continue;
    }
    var header = i + startCode;
    if ((nalData[header] & 0x1f) === NAL_TYPE_SPS && header + 3 < nalData.length) {
      return "avc1." + hexByte(nalData[header + 1]) + hexByte(nalData[header + 2]) + hexByte(nalData[header + 3]);
    }
    i = header + 1;
  }
  return H264_DEFAULT_CODEC_STRING;
}

// The codec tag's text and colour for a "codec_status" message. A host may leave out its label
// and codec: the tag then names the codec the session's frames show (`frameCodecName`, "H.264",
// "HEVC" or "JPEG", or null before the first frame).
function codecStatusTag(msg, frameCodecName) {
  var hw = msg.hw_accel === true;
  var name = msg.label || msg.codec || frameCodecName || "Video";
  var codec = msg.codec || (frameCodecName === "H.264" ? "h264" : frameCodecName === "HEVC" ? "hevc" : "");
  var color = hw ? "#10b981" : (codec === "h264" || codec === "hevc" ? "#38bdf8" : "#a78bfa");
  return { text: (hw ? "🟢 HW " : "⚡ ") + String(name), color: color };
}
