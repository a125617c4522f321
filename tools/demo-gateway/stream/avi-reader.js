'use strict';
// Splits the encoder's AVI output into one buffer per coded picture. AVI frames every chunk with
// its size, so a picture is complete the moment its last byte arrives; a raw Annex B or JPEG
// stream would only end where the next picture begins, one frame too late.

const fourcc = (buf, at) => buf.toString('latin1', at, at + 4);

class AviReader {
  /** @param {(payload: Buffer) => void} onChunk called with each video chunk's data */
  constructor(onChunk) {
    this.onChunk = onChunk;
    this.pending = [];
    this.pendingBytes = 0;
    this.need = 12; // bytes wanted before the next step
    this.step = this.readRiff;
    this.skip = 0;
    this.failed = null;
  }

  push(chunk) {
    if (this.failed) return;
    this.pending.push(chunk);
    this.pendingBytes += chunk.length;
    while (!this.failed) {
      if (this.skip > 0) {
        const dropped = this.take(Math.min(this.skip, this.pendingBytes));
        this.skip -= dropped.length;
        if (this.skip > 0) return;
      }
      if (this.pendingBytes < this.need) return;
      this.step(this.take(this.need));
    }
  }

  take(n) {
    const all = this.pending.length === 1 ? this.pending[0] : Buffer.concat(this.pending, this.pendingBytes);
    const head = all.subarray(0, n);
    const rest = all.subarray(n);
    this.pending = rest.length ? [rest] : [];
    this.pendingBytes = rest.length;
    return head;
  }

  readRiff(head) {
    if (fourcc(head, 0) !== 'RIFF' || fourcc(head, 8) !== 'AVI ') {
      this.failed = new Error('encoder output is not an AVI stream');
      return;
    }
    this.expectChunk();
  }

  expectChunk() {
    this.need = 8;
    this.step = this.readChunkHeader;
  }

  readChunkHeader(head) {
    const id = fourcc(head, 0);
    const size = head.readUInt32LE(4);
    if (id === 'LIST' || id === 'RIFF') {
      this.need = 4;
      this.step = (type) => {
        // Descend into the picture list (and any continuation RIFF); skip the header lists.
        if (id === 'RIFF' || fourcc(type, 0) === 'movi') this.expectChunk();
        else {
          this.skip = size - 4 + (size & 1);
          this.expectChunk();
        }
      };
      return;
    }
    const isPicture = /^[0-9]{2}d[cb]$/.test(id);
    if (isPicture && size > 0) {
      this.need = size;
      this.step = (payload) => {
        this.skip = size & 1;
        this.expectChunk();
        this.onChunk(Buffer.from(payload));
      };
      return;
    }
    this.skip = size + (size & 1);
    this.expectChunk();
  }
}

module.exports = { AviReader };
