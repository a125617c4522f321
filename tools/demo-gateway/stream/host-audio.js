'use strict';
// The host's sound on the stream channel: system output and the host microphone as raw PCM
// ("audio_pcm", signed 16-bit little-endian, interleaved) in chunks of 20 ms, sent in real
// time. The sound is made once per process by real tools and looped: a chord from ffmpeg's
// lavfi for the system output (48 kHz stereo), speech from espeak-ng for the microphone (16 kHz
// mono; an ffmpeg tone when espeak-ng is missing). A host profile may ask for another format
// (the lean one sends everything at 48 kHz stereo, the format a chunk without one is taken in).
// Pacing counts the frames sent against the time since the start, so the stream neither drifts
// nor runs ahead of the clock.

const { spawn } = require('node:child_process');

const FFMPEG = process.env.ORVA_FFMPEG || 'ffmpeg';
const ESPEAK = process.env.ORVA_ESPEAK || 'espeak-ng';
const CHUNK_MS = 20;
const TICK_MS = 20;
// After a stall longer than this the stream goes on from now instead of catching up in a burst.
const MAX_CATCH_UP_CHUNKS = 10;
const SPEECH = 'This is the microphone of the demo computer. Hello from the remote desk.';
const CHORD = [
  '0.12*sin(2*PI*262*t)*(0.6+0.4*sin(2*PI*2*t))+0.10*sin(2*PI*330*t)+0.08*sin(2*PI*392*t)',
  '0.10*sin(2*PI*262*t)+0.10*sin(2*PI*330*t)*(0.6+0.4*sin(2*PI*2*t))+0.08*sin(2*PI*494*t)',
].join('|');

// Each source's own format, and how it is made in a given one.
const FORMATS = {
  // Whole seconds of whole-hertz tones: the loop joins without a click.
  sys: { sample_rate: 48000, channels: 2, render: (rate, channels) => run(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', `aevalsrc=${CHORD}:s=48000:d=3`, ...pcmOut(rate, channels)]) },
  mic: {
    sample_rate: 16000,
    channels: 1,
    render: (rate, channels) => speech(rate, channels).catch(() => run(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'aevalsrc=0.3*sin(2*PI*440*t)*lt(mod(t\\,1)\\,0.5):s=16000:d=2', ...pcmOut(rate, channels)])),
  },
};

const pcmOut = (rate, channels) => ['-ar', String(rate), '-ac', String(channels), '-f', 's16le', 'pipe:1'];

/** Runs a tool and resolves with its standard output; `input` is piped to its standard input. */
function run(command, args, input) {
  return new Promise((resolve, reject) => {
    const p = spawn(command, args, { stdio: [input ? 'pipe' : 'ignore', 'pipe', 'ignore'] });
    const chunks = [];
    p.stdout.on('data', (d) => chunks.push(d));
    p.once('error', reject);
    p.once('close', (code) => (code === 0 && chunks.length ? resolve(Buffer.concat(chunks)) : reject(new Error(`${command} failed (${code})`))));
    if (input) {
      p.stdin.on('error', () => {});
      input.pipe(p.stdin);
    }
  });
}

/** Speech from espeak-ng, resampled by ffmpeg (to 16 kHz mono unless asked) and padded to four seconds. */
function speech(rate = 16000, channels = 1) {
  return new Promise((resolve, reject) => {
    const voice = spawn(ESPEAK, ['--stdout', '-s', '150', SPEECH], { stdio: ['ignore', 'pipe', 'ignore'] });
    voice.once('error', reject);
    run(FFMPEG, ['-v', 'error', '-f', 'wav', '-i', 'pipe:0', '-af', 'apad=whole_dur=4', '-t', '4', ...pcmOut(rate, channels)], voice.stdout)
      .then((pcm) => voice.exitCode === 0 || voice.exitCode === null ? resolve(pcm) : reject(new Error('espeak-ng failed')), reject);
  });
}

const rendered = new Map(); // "source:rate:channels" -> Promise<Buffer|null>

function renderedPcm(source, { sample_rate: rate, channels } = FORMATS[source]) {
  const key = `${source}:${rate}:${channels}`;
  if (!rendered.has(key)) {
    rendered.set(key, FORMATS[source].render(rate, channels).catch((err) => {
      process.stderr.write(`demo gateway: no ${source} audio: ${err.message}\n`);
      rendered.delete(key); // try again on the next start
      return null;
    }));
  }
  return rendered.get(key);
}

class HostAudio {
  /** @param {import('./session').StreamSession} session */
  constructor(session) {
    this.session = session;
    this.playing = new Map(); // source -> {timer, pcm, pos, sentFrames, startedAt}
  }

  /** "audio_toggle" (source "sys") and "mic_toggle" (source "mic"). */
  async toggle(source, enabled) {
    if (enabled !== true) return this.stop(source);
    if (this.playing.has(source)) return undefined;
    const format = this.session.profile.audioFormat(FORMATS[source]);
    const stream = { timer: null, pcm: null, pos: 0, sentFrames: 0, startedAt: 0, rate: format.sample_rate, channels: format.channels };
    this.playing.set(source, stream);
    const pcm = await renderedPcm(source, format);
    if (this.playing.get(source) !== stream || this.session.closed || !pcm) {
      if (this.playing.get(source) === stream) this.playing.delete(source);
      return undefined;
    }
    stream.pcm = pcm;
    stream.startedAt = performance.now();
    this.pump(source, stream);
    stream.timer = setInterval(() => this.pump(source, stream), TICK_MS);
    return undefined;
  }

  stop(source) {
    const stream = this.playing.get(source);
    if (!stream) return;
    clearInterval(stream.timer);
    this.playing.delete(source);
  }

  /** Sends every chunk that is due by now, one chunk ahead of the clock. */
  pump(source, stream) {
    const { rate, channels } = stream;
    const chunkFrames = (rate * CHUNK_MS) / 1000;
    const now = performance.now();
    let due = Math.floor(((now - stream.startedAt) * rate) / 1000) + chunkFrames;
    if (due - stream.sentFrames > MAX_CATCH_UP_CHUNKS * chunkFrames) {
      stream.startedAt = now - (stream.sentFrames * 1000) / rate;
      due = stream.sentFrames + chunkFrames;
    }
    const chunkBytes = chunkFrames * channels * 2;
    while (due - stream.sentFrames >= chunkFrames) {
      const data = Buffer.allocUnsafe(chunkBytes);
      for (let filled = 0; filled < chunkBytes;) {
        const n = stream.pcm.copy(data, filled, stream.pos, Math.min(stream.pcm.length, stream.pos + chunkBytes - filled));
        filled += n;
        stream.pos = (stream.pos + n) % stream.pcm.length;
      }
      stream.sentFrames += chunkFrames;
      this.session.sendJson({ type: 'audio_pcm', source, data_b64: data.toString('base64'), sample_rate: rate, channels });
      this.session.streams.logAudio(this.session.id, { source, sample_rate: rate, channels, frames: chunkFrames, bytes: chunkBytes });
    }
  }

  close() {
    for (const source of [...this.playing.keys()]) this.stop(source);
  }
}

module.exports = { HostAudio, FORMATS, CHUNK_MS, renderedPcm };
