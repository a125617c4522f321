'use strict';
// The remote computer's clipboard: text or a list of files, kept per computer across sessions.
// A copy replaces what was there, as on a desktop. The stream channel reads it ("clipboard_get",
// "clipboard_files_get"), writes its text ("clipboard_set"), and a Ctrl+C (or Cmd+C) forwarded
// to the host copies the notepad's text.

class RemoteClipboard {
  constructor() {
    this.text = '';
    this.files = []; // remote paths
  }

  setText(text) {
    this.text = String(text);
    this.files = [];
  }

  setFiles(paths) {
    this.files = [...paths];
    this.text = '';
  }

  /** The files that still exist, as {path, name, size}; sizes come from stat, never a read. */
  async describeFiles(area) {
    const out = [];
    for (const p of this.files) {
      const file = await area.describe(p).catch(() => null);
      if (file) out.push(file);
    }
    return out;
  }
}

/** The clipboard's text messages of one channel; the first "clipboard_get" is answered silently. */
class ClipboardMessages {
  constructor(session) {
    this.session = session;
    this.asked = false;
  }

  clipboard() {
    return this.session.streams.clipboardOf(this.session.streamerId);
  }

  get() {
    const silent = !this.asked;
    this.asked = true;
    this.session.sendJson({ type: 'clipboard_resp', text: this.clipboard().text, silent });
  }

  set(m) {
    if (typeof m.text !== 'string') return;
    this.clipboard().setText(m.text);
    if (m.silent !== true) this.session.sendJson({ type: 'clipboard_set_resp' });
  }

  /** A key went down on the host: Ctrl+C or Cmd+C copies what the notepad holds. */
  keyDown(m, keys) {
    if (m.code !== 'KeyC' && m.key !== 'c' && m.key !== 'C') return;
    const held = [...keys.held.values()];
    if (held.includes('CTRL') || held.includes('META')) this.clipboard().setText(keys.text);
  }
}

module.exports = { RemoteClipboard, ClipboardMessages };
