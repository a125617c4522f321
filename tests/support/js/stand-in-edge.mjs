// The stand-in Edge (tests/wine/stand_in_edge.cpp) put where the client looks for Edge first,
// C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe. It records its arguments in a
// file of this object's temporary folder and stays open, as a browser window would, until
// `close()` deletes that record. A client given its environment keeps serving until then.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { waitUntil } from './wait-until.mjs';
import { kStartDeadlineMs, standInEdgeExe, winePrefix } from './wine-client.mjs';

export const edgeFolder = path.join(winePrefix, 'drive_c/Program Files (x86)/Microsoft/Edge/Application');

export class StandInEdge {
  static install() {
    mkdirSync(edgeFolder, { recursive: true });
    copyFileSync(standInEdgeExe, path.join(edgeFolder, 'msedge.exe'));
    return new StandInEdge(mkdtempSync(path.join(tmpdir(), 'orva-stand-in-edge-')));
  }

  constructor(folder) {
    this.folder = folder;
    this.record = path.join(folder, 'arguments.txt');
  }

  /** What the client's environment needs: the record's path, on wine's Z: drive (the Linux root). */
  environment() {
    return { ORVA_STAND_IN_EDGE_RECORD: `Z:${this.record.replaceAll('/', '\\')}` };
  }

  /** The arguments Edge was started with, once it has started. */
  async arguments() {
    const text = await waitUntil(() => existsSync(this.record) && readFileSync(this.record, 'utf8'), { what: 'the stand-in Edge to start', timeoutMs: kStartDeadlineMs });
    return text.split('\n').slice(0, -1);
  }

  /** The user closes the window: the stand-in exits 0. */
  close() {
    rmSync(this.record, { force: true });
  }

  remove() {
    rmSync(path.join(edgeFolder, 'msedge.exe'), { force: true });
    rmSync(this.folder, { recursive: true, force: true });
  }
}
