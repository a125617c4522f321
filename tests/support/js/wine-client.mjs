// The Windows build of the client, run under wine in the project's own prefix
// (build-windows/wine-prefix): headless, never asking for Mono or Gecko, its log read from
// standard error as the Linux harnesses read it.
//
// Wine's own processes (wineserver, services.exe, ...) outlive the `wine` command; each client
// runs in a process group of its own that is killed at its end, and `stopWine()` ends whatever
// is left in this prefix. The test files therefore run one after the other
// (node --test --test-concurrency=1), as scripts/test_windows.sh runs them.
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, realpathSync, rmSync, symlinkSync, unlinkSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import path from 'node:path';

import { parseReadyLine } from './ready-line.mjs';
import { repoRoot } from './stack.mjs';
import { waitUntil } from './wait-until.mjs';

export const buildFolder = path.join(repoRoot, 'build-windows');
export const clientExe = path.join(buildFolder, 'orva-client.exe');
export const standInEdgeExe = path.join(buildFolder, 'stand-in-msedge.exe');
export const winePrefix = path.join(buildFolder, 'wine-prefix');

/** How long wine may take to start a program (the first one of a prefix starts its services). */
export const kStartDeadlineMs = 60_000;

/** The environment of every wine command: this prefix, quiet, no display, plus `extra`. */
export function wineEnvironment(extra = {}) {
  const env = { ...process.env, WINEPREFIX: winePrefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return { ...env, ...extra };
}

/** Creates the prefix when it is not there yet (tests/wine/wine_prefix.sh). */
export function ensurePrefix() {
  const made = spawnSync('bash', [path.join(repoRoot, 'tests/wine/wine_prefix.sh'), winePrefix], { stdio: 'inherit' });
  if (made.status !== 0) throw new Error(`wine prefix ${winePrefix} could not be created`);
}

/** Ends every wine process of this prefix, the wineserver last. */
export function stopWine() {
  spawnSync('wineserver', ['-k'], { env: wineEnvironment(), stdio: 'ignore' });
}

/** The wine user's profile folder, as the program sees it and as Linux sees it. */
export function userProfile() {
  const user = userInfo().username;
  return { windows: `C:\\users\\${user}`, unix: path.join(winePrefix, 'drive_c/users', user) };
}

/**
 * A folder of the test's own, seen by the program as a drive of its own: a link from the
 * prefix's dosdevices. The first free letter from M on is taken; creating the link is what
 * claims it.
 */
export class WineDrive {
  static create() {
    const unix = realpathSync(mkdtempSync(path.join(tmpdir(), 'orva-wine-drive-')));
    for (const letter of 'mnopqrstuvwxy') {
      const link = path.join(winePrefix, 'dosdevices', `${letter}:`);
      // A link whose folder is gone was left by a run that was killed: the letter is free.
      if (!existsSync(link)) rmSync(link, { force: true });
      try {
        symlinkSync(unix, link);
        return new WineDrive(letter.toUpperCase(), unix, link);
      } catch (error) {
        if (error.code !== 'EEXIST') throw error;
      }
    }
    throw new Error('no free drive letter in the wine prefix');
  }

  constructor(letter, unix, link) {
    this.letter = letter;
    this.unix = unix;
    this.link = link;
  }

  /** "X:\" for the root, "X:\a\b" for the relative path "a/b". */
  windows(relative = '') {
    return `${this.letter}:\\${relative.split('/').filter(Boolean).join('\\')}`;
  }

  /** The Linux path of a relative path on the drive. */
  local(relative = '') {
    return path.join(this.unix, relative);
  }

  remove() {
    try {
      unlinkSync(this.link);
    } catch {}
    rmSync(this.unix, { recursive: true, force: true });
  }
}

/**
 * The client under wine, its standard error written to a file. Not a pipe: the wine services
 * the first program of a prefix starts inherit its standard error and hold a pipe open long
 * after the program has gone.
 */
export class WineClient {
  /**
   * Starts `orva-client.exe args`; `env` is added to the wine environment. Resolves once the
   * ready line came (unless `waitForReady` is false).
   */
  static async start(args, { env = {}, waitForReady = true } = {}) {
    const client = new WineClient(args, env);
    if (waitForReady) await client.ready();
    return client;
  }

  constructor(args, env) {
    this.folder = mkdtempSync(path.join(tmpdir(), 'orva-wine-client-'));
    this.logFile = path.join(this.folder, 'stderr.log');
    const log = openSync(this.logFile, 'w');
    this.exitCode = undefined;
    // A group of its own, so that the programs it starts end with it.
    this.child = spawn('wine', [clientExe, ...args], {
      cwd: buildFolder,
      env: wineEnvironment(env),
      stdio: ['ignore', 'ignore', log],
      detached: true,
    });
    closeSync(log);
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        this.exitCode = code ?? signal;
        resolve(this.exitCode);
      });
    });
  }

  /** Everything the program wrote to standard error so far. */
  get stderr() {
    return this.keptLog ?? readFileSync(this.logFile, 'utf8');
  }

  /** The log lines; with `withoutDate` the "YYYY/MM/DD hh:mm:ss " stamp is cut off. */
  lines(withoutDate = false) {
    const lines = this.stderr.split(/\r?\n/).filter((line) => line !== '');
    return withoutDate ? lines.map((line) => line.replace(/^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} /, '')) : lines;
  }

  /** Waits for the ready line; the client's url, port and gateway are read from it. */
  async ready() {
    const found = await waitUntil(
      () => parseReadyLine(this.stderr) ?? (this.exitCode !== undefined ? { exited: true } : undefined),
      { what: 'the ready line', timeoutMs: kStartDeadlineMs },
    );
    if (found.exited) throw new Error(`the client exited (${this.exitCode}) before its ready line:\n${this.stderr}`);
    Object.assign(this, found);
    return found;
  }

  async waitForExit(deadlineMs = kStartDeadlineMs) {
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the client did not exit:\n${this.stderr}`)), deadlineMs);
    });
    try {
      return await Promise.race([this.exited, timeout]);
    } finally {
      clearTimeout(timer);
    }
  }

  /** Kills the client's process group, if it still runs, and removes its log. */
  async stop() {
    if (this.exitCode === undefined) {
      try {
        process.kill(-this.child.pid, 'SIGKILL');
      } catch {}
      await this.exited;
    }
    this.keptLog = this.stderr;
    rmSync(this.folder, { recursive: true, force: true });
  }
}
