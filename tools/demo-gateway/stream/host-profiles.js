'use strict';
// Host profiles: how a demo computer's streamer speaks the session protocol. "standard" sends
// what the console has always been shown (a direct endpoint, every optional key, JSON in text
// frames, baseline H.264 that promises no reordering, pts counted from the session's start,
// POSIX paths on every computer). "lean" sends only what the protocol requires and takes every
// freedom it leaves: no direct endpoint, optional keys left out, JSON in binary frames, High
// profile H.264 with B-frames and no reordering promise, a capture clock that starts far from
// zero, and paths and command keys of the computer's own platform.

const { platformClass } = require('../agent/platform');
const { FLAVOURS } = require('./path-flavours');

const without = (object, ...keys) => Object.fromEntries(Object.entries(object).filter(([k]) => !keys.includes(k)));

// The keys of a message that the protocol lets a host leave out, and when.
const LEAN_MESSAGES = {
  codec_status: (m) => without(m, 'label', 'codec'),
  file_write_resp: (m) => without(m, 'path', 'size'),
  // No source means system audio; no rate and channel count mean 48 kHz stereo.
  audio_pcm: (m) => without(m, 'sample_rate', 'channels', ...(m.source === 'mic' ? [] : ['source'])),
  chat_msg_resp: (m) => without(m, 'timestamp'),
  clipboard_resp: (m) => (m.text ? m : without(m, 'text')),
  // An empty folder may come without a list; entries need only name, path, is_dir and size.
  file_list_resp: (m) => {
    const rest = without(m, 'entries');
    return Array.isArray(m.entries) && m.entries.length ? { ...rest, entries: m.entries.map((e) => without(e, 'modified_at')) } : rest;
  },
};

// What the console reads from a connect reply; everything else is left out.
const LEAN_REPLY_KEYS = ['ticket', 'session_id', 'streamer_id', 'displays'];

// The sound formats the console assumes when a chunk does not name one.
const DEFAULT_AUDIO_FORMAT = { sample_rate: 48000, channels: 2 };

const PROFILES = {
  standard: {
    name: 'standard',
    directEndpoint: true,
    binaryJson: false,
    reorderingVideo: false,
    captureClockPts: false,
    shapeMessage: (m) => m,
    shapeConnectReply: (reply) => reply,
    audioFormat: (native) => native,
    flavour: () => FLAVOURS.posix,
    // Control or Command: the host copies with either, and pastes with neither.
    commandKeys: () => ['CTRL', 'META'],
    pastesOnCommand: false,
  },
  lean: {
    name: 'lean',
    directEndpoint: false,
    binaryJson: true,
    reorderingVideo: true,
    captureClockPts: true,
    shapeMessage: (m) => (Object.hasOwn(LEAN_MESSAGES, m.type) ? LEAN_MESSAGES[m.type](m) : m),
    shapeConnectReply: (reply) => Object.fromEntries(LEAN_REPLY_KEYS.filter((k) => reply[k] !== undefined).map((k) => [k, reply[k]])),
    audioFormat: () => DEFAULT_AUDIO_FORMAT,
    flavour: (platform) => ({ windows: FLAVOURS.windows, mac: FLAVOURS.mac }[platformClass(platform)] || FLAVOURS.posix),
    commandKeys: (platform) => (platformClass(platform) === 'mac' ? ['META'] : ['CTRL']),
    pastesOnCommand: true,
  },
};

const PROFILE_NAMES = Object.keys(PROFILES);

function hostProfile(name) {
  return PROFILES[name] || PROFILES.standard;
}

module.exports = { hostProfile, PROFILE_NAMES, DEFAULT_AUDIO_FORMAT };
