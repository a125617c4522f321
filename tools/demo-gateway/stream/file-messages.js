'use strict';
// The file messages of one stream channel, on the remote computer's side: listings, downloads
// pushed in 512 KiB chunks as fast as the socket takes them, uploads written chunk by chunk and
// acknowledged, and the files on the host clipboard. What the control interface asks for (late,
// missing or lost acknowledgements, an error in the middle of a transfer) is applied here.

const fs = require('node:fs/promises');
const path = require('node:path');
const { FileAreaError } = require('./remote-files');
const { base64Bytes, base64Length, hasDecoded } = require('./base64-json');

const CHUNK_BYTES = 524288;
// A download waits while the socket holds this much, so a big file never sits in memory.
const SEND_BOUND = 4 * 1024 * 1024;

/** The message as the input log keeps it: an upload chunk without its content. */
function loggable(message) {
  if (message.type !== 'file_write_chunk' || !(hasDecoded(message) || typeof message.content_b64 === 'string')) return message;
  const rest = Object.fromEntries(Object.keys(message).filter((k) => k !== 'content_b64').map((k) => [k, message[k]]));
  return { ...rest, content_b64_length: base64Length(message) };
}

function describeError(err, remote) {
  if (err instanceof FileAreaError) return err.message;
  const where = remote ? `: ${remote}` : '';
  switch (err.code) {
    case 'ENOENT': return `File not found${where}`;
    case 'EISDIR': return `Not a file${where}`;
    case 'ENOTDIR': return `Not a folder${where}`;
    case 'EACCES': case 'EPERM': return `Access denied${where}`;
    default: return `File operation failed${where}`;
  }
}

class FileMessages {
  /** @param {import('./session').StreamSession} session */
  constructor(session) {
    this.session = session;
    this.streams = session.streams;
    this.writing = Promise.resolve(); // upload chunks are applied one after the other, in order
    this.uploads = new Map(); // transfer id -> {rule, chunks, refused, record, file}
    this.heldAcks = new Set();
  }

  /** The computer's files, as this session's host profile writes their paths. */
  area() {
    return this.streams.fileArea(this.session.streamerId, this.session.flavour);
  }

  error(message) {
    this.session.sendJson({ type: 'file_error', message });
  }

  async list(m) {
    const area = await this.area();
    try {
      this.session.sendJson({ type: 'file_list_resp', ...(await area.list(typeof m.path === 'string' && m.path !== '' ? m.path : '~')) });
    } catch (err) {
      this.error(describeError(err, typeof m.path === 'string' ? m.path : ''));
    }
  }

  async read(m) {
    const area = await this.area();
    let file;
    let remote = typeof m.path === 'string' ? m.path : '';
    try {
      const where = await area.resolve(m.path);
      remote = where.remote;
      file = await fs.open(where.disk, 'r');
    } catch (err) {
      return this.error(describeError(err, remote));
    }
    try {
      return await this.stream(file, remote, area.nameOf(remote), m.set_clipboard === true);
    } catch (err) {
      return this.error(describeError(err, remote));
    } finally {
      await file.close();
    }
  }

  /** Pushes an open file in chunks, each one once the socket has room for it. */
  async stream(file, remote, name, setClipboard) {
    const s = this.session;
    const st = await file.stat();
    if (!st.isFile()) return this.error(`Not a file: ${remote}`);
    const record = { transfer_id: this.streams.nextTransferId('dl'), path: remote, bytes: 0, chunks: 0, completed: false, error: null, running: true };
    this.streams.transfersOf(s.streamerId).reads.push(record);
    try {
      return await this.pushChunks(file, st.size, record, name, setClipboard);
    } finally {
      record.running = false;
    }
  }

  async pushChunks(file, size, record, name, setClipboard) {
    const s = this.session;
    const rule = this.streams.takeFileErrorRule();
    const header = { type: 'file_read_chunk', transfer_id: record.transfer_id, filename: name, total_size: size };
    const buf = Buffer.alloc(Math.min(CHUNK_BYTES, Math.max(1, size)));
    const inFlight = [];
    let offset = 0;
    for (;;) {
      if (rule && record.chunks >= rule.chunks) {
        record.error = rule.message;
        return this.error(rule.message);
      }
      while (s.ws.bufferedAmount >= SEND_BOUND && inFlight.length) await inFlight.shift();
      if (s.closed) return undefined;
      const want = Math.min(CHUNK_BYTES, size - offset);
      const { bytesRead } = want > 0 ? await file.read(buf, 0, want, offset) : { bytesRead: 0 };
      if (s.closed) return undefined;
      const eof = bytesRead < want || offset + bytesRead >= size; // a file that shrank ends early
      inFlight.push(new Promise((resolve) => s.sendJsonWithBase64({ ...header, offset, eof, set_clipboard: setClipboard }, 'content_b64', buf.subarray(0, bytesRead), resolve)));
      offset += bytesRead;
      record.bytes = offset;
      record.chunks += 1;
      if (eof) {
        record.completed = true;
        return undefined;
      }
    }
  }

  write(m) {
    this.writing = this.writing.then(() => this.writeChunk(m)).catch((err) => this.error(describeError(err)));
    return this.writing;
  }

  async writeChunk(m) {
    const s = this.session;
    if (s.closed) return;
    if (typeof m.transfer_id !== 'string' || m.transfer_id === '') return this.error('A transfer id is required');
    const id = m.transfer_id;
    let upload = this.uploads.get(id);
    if (!upload) {
      const record = { transfer_id: id, path: null, bytes: 0, chunks: 0, acks_sent: 0, acks_dropped: 0, lost: 0, completed: false, error: null, auto_paste: false };
      this.streams.transfersOf(s.streamerId).writes.push(record);
      upload = { rule: this.streams.takeFileErrorRule(), chunks: 0, refused: null, record, file: null };
      this.uploads.set(id, upload);
    }
    const { record } = upload;
    if (!upload.refused && upload.rule && upload.chunks >= upload.rule.chunks) upload.refused = upload.rule.message;
    if (upload.refused) {
      record.error = upload.refused;
      return this.error(upload.refused);
    }
    upload.chunks += 1;
    record.chunks += 1;
    const ack = this.streams.takeAckMode();
    const eof = m.eof === true;
    if (eof) this.uploads.delete(id);
    if (ack.mode === 'lose') {
      record.lost += 1;
      if (eof) await this.closeUploadFile(upload);
      return undefined;
    }

    const target = this.targetOf(m);
    let remote = target;
    try {
      if (!hasDecoded(m) && m.content_b64 !== undefined && typeof m.content_b64 !== 'string') throw new FileAreaError('The chunk content must be base64 text');
      if (!target) throw new FileAreaError('A path is required');
      const file = await this.uploadFile(upload, target, m.append === true);
      remote = file.remote;
      record.path = remote;
      const data = base64Bytes(m);
      for (let done = 0; done < data.length;) done += (await file.handle.write(data, done, data.length - done, null)).bytesWritten;
      record.bytes += data.length;
      const offset = Number.isFinite(m.offset) && m.offset >= 0 ? m.offset : 0;
      const replies = [{ type: 'file_write_chunk_ack', transfer_id: id, offset: offset + data.length }];
      if (eof) {
        const size = (await file.handle.stat()).size;
        await this.closeUploadFile(upload);
        replies.push({ type: 'file_write_resp', path: remote, size });
        record.completed = true;
        this.finished(m, remote, file.name, record);
      }
      this.acknowledge(ack, replies, record);
    } catch (err) {
      await this.closeUploadFile(upload);
      upload.refused = describeError(err, remote);
      record.error = upload.refused;
      this.uploads.set(id, upload);
      this.error(upload.refused);
    }
    return undefined;
  }

  /**
   * The open file an upload writes to, opened at its first chunk (or a chunk that starts the file
   * over) and kept until its last: one open, path check and folder creation per file instead of
   * per chunk. A chunk that does not append truncates, as it always did.
   */
  async uploadFile(upload, target, append) {
    if (upload.file && append && upload.file.target === target) return upload.file;
    await this.closeUploadFile(upload);
    const area = await this.area();
    const where = await area.resolve(target);
    await fs.mkdir(path.dirname(where.disk), { recursive: true });
    await area.resolve(where.remote); // the folders just made are still inside
    const handle = await fs.open(where.disk, append ? 'a' : 'w');
    upload.file = { target, remote: where.remote, name: area.nameOf(where.remote), handle };
    return upload.file;
  }

  async closeUploadFile(upload) {
    const file = upload.file;
    upload.file = null;
    if (file) await file.handle.close().catch(() => {});
  }

  /** The upload's destination: its path, else its file name in the remote Downloads folder. */
  targetOf(m) {
    if (typeof m.path === 'string' && m.path !== '') return m.path;
    if (typeof m.filename === 'string' && m.filename !== '' && this.session.flavour.validName(m.filename)) return `~/Downloads/${m.filename}`;
    return '';
  }

  /** A complete upload may go on the host clipboard and be pasted where the user works. */
  finished(m, remote, name, record) {
    if (m.set_clipboard === true) this.streams.clipboardOf(this.session.streamerId).setFiles([remote]);
    if (m.auto_paste === true) {
      record.auto_paste = true;
      this.session.typeOnHost(`[pasted ${name}]`);
    }
  }

  acknowledge(ack, replies, record) {
    const [, ...rest] = replies;
    if (ack.mode === 'drop') {
      record.acks_dropped += 1;
      for (const r of rest) this.session.sendJson(r);
      return;
    }
    const send = () => {
      record.acks_sent += 1;
      for (const r of replies) this.session.sendJson(r);
    };
    if (ack.mode !== 'delay') return send();
    const held = setTimeout(() => {
      this.heldAcks.delete(held);
      send();
    }, ack.delayMs);
    this.heldAcks.add(held);
    return undefined;
  }

  async clipboardFiles() {
    const files = await this.streams.clipboardOf(this.session.streamerId).describeFiles(await this.area());
    this.session.sendJson({ type: 'clipboard_files_resp', files });
  }

  close() {
    for (const t of this.heldAcks) clearTimeout(t);
    this.heldAcks.clear();
    for (const upload of this.uploads.values()) this.closeUploadFile(upload);
  }
}

module.exports = { FileMessages, loggable, CHUNK_BYTES, SEND_BOUND };
