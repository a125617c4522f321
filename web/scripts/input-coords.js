// Pointer position to normalised coordinates of the remote picture. The canvas shows its picture
// centred and scaled to fit its box with the aspect ratio kept, so there may be bars on two sides;
// a point on a bar maps to the nearest edge of the picture. No DOM access.

var FALLBACK_PICTURE_WIDTH = 1920;
var FALLBACK_PICTURE_HEIGHT = 1080;

function clampUnit(value) {
  if (!(value > 0)) return 0;
  return value > 1 ? 1 : value;
}

// box: {left, top, width, height} of the canvas element on screen; picture: the canvas's pixel
// size (0 stands for 1920 by 1080); pointer: client coordinates. Returns {x, y} in 0..1, unrounded.
function letterboxedCoords(box, pictureWidth, pictureHeight, pointerX, pointerY) {
  var picW = pictureWidth || FALLBACK_PICTURE_WIDTH;
  var picH = pictureHeight || FALLBACK_PICTURE_HEIGHT;
  var pictureAspect = picW / picH;
  var drawnW = box.width;
  var drawnH = box.height;
  var barX = 0;
  var barY = 0;
  if (box.width / box.height > pictureAspect) {
    drawnW = box.height * pictureAspect;
    barX = (box.width - drawnW) / 2;
  } else {
    drawnH = box.width / pictureAspect;
    barY = (box.height - drawnH) / 2;
  }
  return {
    x: clampUnit((pointerX - box.left - barX) / drawnW),
    y: clampUnit((pointerY - box.top - barY) / drawnH)
  };
}
