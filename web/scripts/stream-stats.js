// Frame and bitrate statistics of one stream channel: video messages and bytes counted over a
// window of at least one second. No DOM access.

var STATS_WINDOW_MS = 1000;

function newStreamStatsWindow(now) {
  return { frameCount: 0, bytesTotal: 0, lastFpsTime: now };
}

// Counts one video message of `byteLength` bytes arriving at `now` (monotonic ms) into `stats`.
// Returns the tag texts when the window is complete (and starts the next window), else null.
// The FPS figure is the count in the window, not scaled to its length; 1 Kbps = 1024 bit/s.
function countVideoMessage(stats, byteLength, now) {
  stats.frameCount += 1;
  stats.bytesTotal += byteLength;
  var elapsed = now - stats.lastFpsTime;
  if (elapsed < STATS_WINDOW_MS) return null;
  var tags = {
    fps: stats.frameCount + " FPS",
    bitrate: Math.round(stats.bytesTotal * 8 / 1024 / (elapsed / 1000)) + " Kbps"
  };
  stats.frameCount = 0;
  stats.bytesTotal = 0;
  stats.lastFpsTime = now;
  return tags;
}
