'use strict';
// The remote computer's files: one temporary folder per demo computer stands for its whole
// disk. Remote paths are POSIX text; "/" is the folder itself, "~" the remote home. No path may
// lead outside the folder: ".." segments, NULs and relative paths are refused, and so is any
// path whose deepest existing ancestor really lies elsewhere (a symbolic link planted inside).

const fs = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const HOME = '/home/demo';
const OUTSIDE = 'Path outside the remote file area';
const FFMPEG = process.env.ORVA_FFMPEG || 'ffmpeg';

class FileAreaError extends Error {}

const SEED_TEXT = {
  'home/demo/Documents/report.txt': 'Quarterly report\n================\n\nAll systems nominal. Backups verified on every site.\n',
  'home/demo/Documents/notes with spaces.md': '# Notes\n\n- call the vendor about the renewal\n- move the share to /srv/share\n',
  'home/demo/Documents/budget.csv': 'item,quarter,amount\nlicences,Q1,1200\nhardware,Q1,5400\ntraining,Q2,800\n',
  'srv/share/README.txt': 'Shared folder of the demo computer.\n',
};
const SEED_FOLDERS = ['home/demo/Downloads', 'home/demo/Documents', 'home/demo/Pictures', 'srv/share'];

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

/** Expands "~" and checks the text of a remote path; answers the normalised absolute path. */
function normaliseRemotePath(text) {
  if (typeof text !== 'string' || text === '') throw new FileAreaError('A path is required');
  if (text.includes('\0')) throw new FileAreaError(OUTSIDE);
  let p = text;
  if (p === '~') p = HOME;
  else if (p.startsWith('~/')) p = HOME + p.slice(1);
  if (!p.startsWith('/')) throw new FileAreaError(OUTSIDE);
  if (p.split('/').includes('..')) throw new FileAreaError(OUTSIDE);
  const normal = path.posix.normalize(p);
  return normal.length > 1 && normal.endsWith('/') ? normal.slice(0, -1) : normal;
}

const parentOf = (remote) => (remote === '/' ? '/' : path.posix.dirname(remote));

class RemoteFileArea {
  /** Makes the folder and its seed. */
  static async create() {
    const made = await fs.mkdtemp(path.join(os.tmpdir(), 'orva-demo-host-'));
    const root = await fs.realpath(made);
    const area = new RemoteFileArea(root);
    for (const dir of SEED_FOLDERS) await fs.mkdir(path.join(root, dir), { recursive: true });
    for (const [file, text] of Object.entries(SEED_TEXT)) await fs.writeFile(path.join(root, file), text);
    const png = await seedPicture();
    await fs.writeFile(path.join(root, 'home/demo/Pictures/test-pattern.png'), png || Buffer.from('PNG picture unavailable\n'));
    return area;
  }

  constructor(root) {
    this.root = root;
    this.home = HOME;
  }

  /**
   * Where a remote path lies on disk: {remote, disk}. Throws a FileAreaError for a path that
   * leads outside the folder.
   */
  async resolve(text) {
    const remote = normaliseRemotePath(text);
    const disk = path.join(this.root, remote);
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
    return { remote, disk };
  }

  /** The folder's entries as the page's listing expects them. */
  async list(text) {
    const { remote, disk } = await this.resolve(text);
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
      entries.push({ name, path: path.posix.join(remote, name), is_dir: st.isDirectory(), size: st.isDirectory() ? 0 : st.size, modified_at: st.mtime.toISOString() });
    }
    return { current_path: remote, parent_path: parentOf(remote), entries };
  }

  /** {path, name, size} of a remote file, from stat alone; null when it is not a file. */
  async describe(text) {
    const { remote, disk } = await this.resolve(text);
    const st = await fs.stat(disk).catch(() => null);
    if (!st || !st.isFile()) return null;
    return { path: remote, name: path.posix.basename(remote), size: st.size };
  }

  remove() {
    return fs.rm(this.root, { recursive: true, force: true });
  }
}

module.exports = { RemoteFileArea, FileAreaError, normaliseRemotePath, HOME, OUTSIDE };
