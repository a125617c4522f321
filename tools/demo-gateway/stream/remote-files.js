'use strict';
// The remote computer's files: one temporary folder per demo computer stands for its whole
// disk. Remote paths are written in the computer's own flavour (path-flavours.js: POSIX,
// macOS or Windows text) and map onto POSIX folders under the area's root. No path may lead
// outside the folder: ".." segments, NULs and relative paths are refused, and so is any path
// whose deepest existing ancestor really lies elsewhere (a symbolic link planted inside).

const fs = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const { FLAVOURS, PathError, OUTSIDE, seedLayout } = require('./path-flavours');

const FFMPEG = process.env.ORVA_FFMPEG || 'ffmpeg';
// Errors of a remote path that the page is told about as they are.
const FileAreaError = PathError;

let picture = null;

/** A small real PNG (ffmpeg's test pattern), made once per process. */
function seedPicture() {
  picture ??= new Promise((resolve) => {
    const p = spawn(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=1', '-frames:v', '1', '-f', 'image2', '-c:v', 'png', 'pipe:1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const chunks = [];
    p.stdout.on('data', (d) => chunks.push(d));
    p.once('error', () => resolve(null));
    p.once('close', (code) => resolve(code === 0 && chunks.length ? Buffer.concat(chunks) : null));
  });
  return picture;
}

class RemoteFileArea {
  /** Makes the folder and its seed, laid out for the computer's path flavour. */
  static async create(flavour = FLAVOURS.posix) {
    const made = await fs.mkdtemp(path.join(os.tmpdir(), 'orva-demo-host-'));
    const root = await fs.realpath(made);
    const area = new RemoteFileArea(root, flavour);
    const seed = seedLayout(flavour);
    for (const dir of seed.folders) await fs.mkdir(path.join(root, dir), { recursive: true });
    for (const [file, text] of Object.entries(seed.files)) await fs.writeFile(path.join(root, file), text);
    const png = await seedPicture();
    await fs.writeFile(path.join(root, seed.picture), png || Buffer.from('PNG picture unavailable\n'));
    return area;
  }

  constructor(root, flavour) {
    this.root = root;
    this.flavour = flavour;
    this.home = flavour.toRemote(flavour.home);
  }

  /**
   * Where a remote path lies: {remote (the computer's own text), area, disk}. Throws a
   * FileAreaError for a path that leads outside the folder.
   */
  async resolve(text) {
    const area = this.flavour.toArea(text);
    const remote = this.flavour.toRemote(area);
    const disk = path.join(this.root, area);
    let probe = disk;
    for (;;) {
      try {
        probe = await fs.realpath(probe);
        break;
      } catch (err) {
        if (err.code !== 'ENOENT' && err.code !== 'ENOTDIR') throw err;
        const up = path.dirname(probe);
        if (up === probe) throw new FileAreaError(OUTSIDE);
        probe = up;
      }
    }
    if (probe !== this.root && !probe.startsWith(this.root + path.sep)) throw new FileAreaError(OUTSIDE);
    return { remote, area, disk };
  }

  /** The name of a remote path's last part, as the computer shows it. */
  nameOf(remote) {
    return this.flavour.nameOf(this.flavour.toArea(remote));
  }

  /** The folder's entries as the page's listing expects them. */
  async list(text) {
    const { remote, area, disk } = await this.resolve(text);
    let names;
    try {
      names = await fs.readdir(disk);
    } catch (err) {
      if (err.code === 'ENOENT') throw new FileAreaError(`Folder not found: ${remote}`);
      if (err.code === 'ENOTDIR') throw new FileAreaError(`Not a folder: ${remote}`);
      throw err;
    }
    const entries = [];
    for (const name of names.sort()) {
      // lstat: a link is listed as itself and never followed out of the folder.
      const st = await fs.lstat(path.join(disk, name)).catch(() => null);
      if (!st) continue;
      const child = path.posix.join(area, name);
      entries.push({ name: this.flavour.nameOf(child), path: this.flavour.toRemote(child), is_dir: st.isDirectory(), size: st.isDirectory() ? 0 : st.size, modified_at: st.mtime.toISOString() });
    }
    return { current_path: remote, parent_path: this.flavour.parentOf(area), entries };
  }

  /** {path, name, size} of a remote file, from stat alone; null when it is not a file. */
  async describe(text) {
    const { remote, area, disk } = await this.resolve(text);
    const st = await fs.stat(disk).catch(() => null);
    if (!st || !st.isFile()) return null;
    return { path: remote, name: this.flavour.nameOf(area), size: st.size };
  }

  remove() {
    return fs.rm(this.root, { recursive: true, force: true });
  }
}

module.exports = { RemoteFileArea, FileAreaError, OUTSIDE };
