'use strict';
// The remote computer's clipboard: text or a list of files, kept per computer across sessions.
// A copy replaces what was there, as on a desktop. The stream channel reads it ("clipboard_get",
// "clipboard_files_get"), writes its text ("clipboard_set"), and the command key with C
// forwarded to the host copies the notepad's text. Which key is the command key, and whether
// the command key with V pastes, depends on the host profile and the computer's platform.

const CHORD_LETTERS = [{ code: 'KeyC', keys: ['c', 'C'] }, { code: 'KeyV', keys: ['v', 'V'] }];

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

  /** A key went down on the host: the command key with C copies what the notepad holds. */
  keyDown(m, keys) {
    const letter = CHORD_LETTERS.find((l) => m.code === l.code || l.keys.includes(m.key));
    if (!letter) return;
    const held = [...keys.held.values()];
    if (!this.session.commandKeys.some((k) => held.includes(k))) return;
    if (letter.code === 'KeyC') this.clipboard().setText(keys.text);
    else if (this.session.profile.pastesOnCommand) this.paste();
  }

  /** The command key with V: the clipboard's text, or the names of its files, go into the notepad. */
  paste() {
    const { text, files } = this.clipboard();
    const { flavour } = this.session;
    const nameOf = (p) => {
      try {
        return flavour.nameOf(flavour.toArea(p));
      } catch {
        return null; // copied while the computer wrote its paths another way
      }
    };
    if (files.length) this.session.typeOnHost(`[pasted ${files.map(nameOf).filter(Boolean).join(', ')}]`);
    else if (text) this.session.typeOnHost(text);
  }
}

module.exports = { RemoteClipboard, ClipboardMessages };
