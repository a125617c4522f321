// Overlays and calls into screens by name.

function openModal(id) {
  var el = document.getElementById(id);
  if (el) el.classList.add("active");
}

function closeModal(id) {
  var el = document.getElementById(id);
  if (el) el.classList.remove("active");
}

// Calls the page function of that name with the remaining arguments, when a screen defines it.
// The shell's toolbar, tabs and refresh timer reach the screens through this, so each screen can
// be added without the shell knowing more than its entry points' names.
function runPageAction(name) {
  var fn = window[name];
  if (typeof fn !== "function") return undefined;
  return fn.apply(null, Array.prototype.slice.call(arguments, 1));
}
