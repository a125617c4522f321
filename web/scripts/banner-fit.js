// The size a blank-screen picture is stored at: within 720 by 480 pixels, aspect kept, never
// enlarged. No DOM: Node tests load this file on its own.

var BANNER_MAX_WIDTH = 720;
var BANNER_MAX_HEIGHT = 480;

// Width first, then height, each rounded to the nearest pixel (halves upwards):
// 1000x2000 -> 240x480, 1440x960 -> 720x480, 300x200 stays 300x200. A side never rounds down to
// 0 (a 3000x1 strip gives 720x1): a canvas without pixels would give no picture at all.
function fitBannerImageSize(width, height) {
  var w = width;
  var h = height;
  if (w > BANNER_MAX_WIDTH) {
    h = Math.max(1, Math.round((h * BANNER_MAX_WIDTH) / w));
    w = BANNER_MAX_WIDTH;
  }
  if (h > BANNER_MAX_HEIGHT) {
    w = Math.max(1, Math.round((w * BANNER_MAX_HEIGHT) / h));
    h = BANNER_MAX_HEIGHT;
  }
  return { width: w, height: h };
}
