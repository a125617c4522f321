// Names of the files a session saves (screenshots, recordings). No DOM access.

// Saved capture file names: prefix, the time in ISO 8601 UTC with ":" and "." as "-", extension.
function captureFileName(prefix, date, extension) {
  return prefix + date.toISOString().replace(/[:.]/g, "-") + extension;
}
