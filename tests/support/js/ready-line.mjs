// The program's ready line, "[ORVA Client] Embedded UI Engine active at http://127.0.0.1:<port>
// (Gateway: <url>)", as every JavaScript harness and benchmark recognises it. The pattern lives
// in ready_line.txt beside this file, which the C++ and shell harnesses read too.
import { readFileSync } from 'node:fs';

export const READY_LINE = new RegExp(readFileSync(new URL('../ready_line.txt', import.meta.url), 'utf8').trim());

/** The page address, port and gateway of the first ready line in `text`; null when none has come yet. */
export function parseReadyLine(text) {
  const match = READY_LINE.exec(text);
  return match ? { url: match[1], port: Number(match[2]), gateway: match[3] } : null;
}
