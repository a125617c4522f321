// Geometry of the computer list when only the rows in view are drawn. No DOM access: the page
// measures a row and the selected row's detail bar, and these rules place every row from those
// two heights. All rows are one height; the selected row is taller by its detail bar, and the
// rows below it move down by that much. Node tests load this file on its own.
//
// `geometry`: { rowHeight, barHeight, selectedIndex } (selectedIndex -1: no selected row shown).

// Top of row `index` within the list (index may be the count: the list's full height).
function computerRowTop(index, geometry) {
  var top = index * geometry.rowHeight;
  if (geometry.selectedIndex >= 0 && index > geometry.selectedIndex) top += geometry.barHeight;
  return top;
}

function computerRowBottom(index, geometry) {
  return computerRowTop(index, geometry) + geometry.rowHeight + (index === geometry.selectedIndex ? geometry.barHeight : 0);
}

function computerListHeight(count, geometry) {
  return count > 0 ? computerRowBottom(count - 1, geometry) : 0;
}

// The row that covers position `y` of the list, kept within 0 .. count - 1.
function computerRowIndexAt(y, count, geometry) {
  if (count <= 0) return 0;
  var h = geometry.rowHeight;
  var selected = geometry.selectedIndex;
  var index;
  if (selected < 0 || y < (selected + 1) * h) index = Math.floor(y / h);
  else if (y < computerRowBottom(selected, geometry)) index = selected;
  else index = selected + 1 + Math.floor((y - computerRowBottom(selected, geometry)) / h);
  return Math.max(0, Math.min(count - 1, index));
}

// The rows to draw for a view from `viewTop` (list coordinates) of `viewHeight`, with `margin`
// pixels above and below: { first, end } (end exclusive).
function computerRowWindow(viewTop, viewHeight, count, geometry, margin) {
  if (count <= 0) return { first: 0, end: 0 };
  var first = computerRowIndexAt(viewTop - margin, count, geometry);
  var last = computerRowIndexAt(viewTop + viewHeight + margin, count, geometry);
  return { first: first, end: last + 1 };
}

// The view's new top so that the span top .. bottom is wholly in a view of `viewHeight`, moving
// as little as possible; the span's top wins when it is taller than the view.
function viewTopShowing(top, bottom, viewTop, viewHeight) {
  if (top < viewTop || bottom - top > viewHeight) return top;
  if (bottom > viewTop + viewHeight) return bottom - viewHeight;
  return viewTop;
}

// Rows a Page Up or Page Down moves by: those that fit the view, at least one.
function computerRowsPerPage(viewHeight, rowHeight) {
  return rowHeight > 0 ? Math.max(1, Math.floor(viewHeight / rowHeight)) : 1;
}

// The selection's next index for a key of the list, from the current index (-1: none), the
// number of rows shown and the rows per page. Keys not in the table leave the list alone.
var COMPUTER_LIST_KEY_MOVES = {
  ArrowDown: function (index, count) { return index < 0 ? 0 : Math.min(index + 1, count - 1); },
  ArrowUp: function (index) { return index < 0 ? 0 : Math.max(index - 1, 0); },
  PageDown: function (index, count, perPage) { return index < 0 ? 0 : Math.min(index + perPage, count - 1); },
  PageUp: function (index, count, perPage) { return index < 0 ? 0 : Math.max(index - perPage, 0); },
  Home: function () { return 0; },
  End: function (index, count) { return count - 1; }
};
