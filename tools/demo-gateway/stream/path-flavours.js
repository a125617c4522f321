'use strict';
// How a remote computer writes its paths. The file area on disk is always laid out as POSIX
// folders under one root ("area paths": "/", "/home/demo", "/C/Users/demo"); a flavour turns
// the text the page sends into an area path and an area path back into the computer's own
// text, so that a Windows computer speaks of "C:\Users\demo" and a Mac of "/Users/demo". No
// file system access here: every flavour's text becomes an area path first, and the checks on
// disk (remote-files.js) then apply alike to all of them.

const path = require('node:path');

class PathError extends Error {}

const OUTSIDE = 'Path outside the remote file area';
const HOME_FOLDERS = ['Downloads', 'Documents', 'Pictures'];

/** Checks an area path's text ("/" separators, absolute, no "..", no NUL) and normalises it. */
function normaliseAreaPath(p) {
  if (p.includes('\0') || !p.startsWith('/') || p.split('/').includes('..')) throw new PathError(OUTSIDE);
  const normal = path.posix.normalize(p);
  return normal.length > 1 && normal.endsWith('/') ? normal.slice(0, -1) : normal;
}

function requireText(text) {
  if (typeof text !== 'string' || text === '') throw new PathError('A path is required');
  if (text.includes('\0')) throw new PathError(OUTSIDE);
}

/** A POSIX computer: remote text and area path are the same; "~" and "~/x" are the home. */
function posixFlavour(name, home, share) {
  return {
    name,
    home,
    share,
    toArea(text) {
      requireText(text);
      if (text === '~') return home;
      return normaliseAreaPath(text.startsWith('~/') ? home + text.slice(1) : text);
    },
    toRemote: (area) => area,
    parentOf: (area) => (area === '/' ? '/' : path.posix.dirname(area)),
    nameOf: (area) => path.posix.basename(area),
    /** Whether a bare file name (no folder) can be stored as it is. */
    validName: (fileName) => !/[/\0]/.test(fileName) && fileName !== '.' && fileName !== '..',
  };
}

// Windows: the drives are the area's top folders ("/C" is "C:\"). The machine's top level ("\",
// also asked for as "/") lists the drives, and it is a drive root's parent. Forward slashes are
// taken as separators, as Windows takes them, but every path sent back uses "\". Drive letters
// are matched in either case; names are kept as they are on disk.
const DRIVES = ['C', 'D'];
const RESERVED = /[<>:"|?*\u0001-\u001f]/;

function windowsFlavour() {
  const home = '/C/Users/demo';
  const toRemote = (area) => {
    if (area === '/') return '\\';
    const [, drive, ...rest] = area.split('/');
    return `${drive}:\\${rest.join('\\')}`;
  };
  const toArea = (text) => {
    requireText(text);
    if (text === '~') return home;
    if (/^~[\\/]/.test(text)) return toArea(`${toRemote(home)}\\${text.slice(2)}`);
    if (text === '\\' || text === '/') return '/';
    // Relative, drive-less ("\x") and network ("\\server\share") paths lead nowhere here.
    const m = /^([A-Za-z]):(?:[\\/](.*))?$/s.exec(text);
    if (!m) throw new PathError(OUTSIDE);
    const drive = m[1].toUpperCase();
    if (!DRIVES.includes(drive)) throw new PathError(`No such drive: ${drive}:`);
    const rest = (m[2] || '').replace(/\\/g, '/');
    if (RESERVED.test(rest)) throw new PathError(`Invalid characters in path: ${text}`);
    return normaliseAreaPath(`/${drive}/${rest}`);
  };
  return {
    name: 'windows',
    home,
    share: '/D/Share',
    toArea,
    toRemote,
    parentOf: (area) => toRemote(area === '/' ? '/' : path.posix.dirname(area)),
    nameOf: (area) => (path.posix.dirname(area) === '/' ? `${path.posix.basename(area)}:` : path.posix.basename(area)),
    validName: (fileName) => !/[\\/\0]/.test(fileName) && !RESERVED.test(fileName) && fileName !== '.' && fileName !== '..',
  };
}

const FLAVOURS = {
  posix: posixFlavour('posix', '/home/demo', '/srv/share'),
  mac: posixFlavour('mac', '/Users/demo', '/Users/Shared'),
  windows: windowsFlavour(),
};

/**
 * What a fresh area holds, as paths relative to its root: the home's Downloads, Documents
 * (three text files) and Pictures, and a shared folder with a README. The picture's content
 * comes from remote-files.js.
 */
function seedLayout(flavour) {
  const rel = (p) => p.slice(1);
  const documents = {
    'Documents/report.txt': 'Quarterly report\n================\n\nAll systems nominal. Backups verified on every site.\n',
    'Documents/notes with spaces.md': `# Notes\n\n- call the vendor about the renewal\n- move the share to ${flavour.toRemote(flavour.share)}\n`,
    'Documents/budget.csv': 'item,quarter,amount\nlicences,Q1,1200\nhardware,Q1,5400\ntraining,Q2,800\n',
  };
  const files = Object.fromEntries(Object.entries(documents).map(([f, t]) => [rel(`${flavour.home}/${f}`), t]));
  files[rel(`${flavour.share}/README.txt`)] = 'Shared folder of the demo computer.\n';
  return {
    folders: [...HOME_FOLDERS.map((f) => rel(`${flavour.home}/${f}`)), rel(flavour.share)],
    files,
    picture: rel(`${flavour.home}/Pictures/test-pattern.png`),
  };
}

module.exports = { FLAVOURS, PathError, OUTSIDE, seedLayout };
