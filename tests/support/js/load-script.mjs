// Loads console script files from web/scripts into a fresh VM context, the way the page's one
// inline script holds them: classic scripts whose top-level functions and vars become globals.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const scriptsDir = fileURLToPath(new URL("../../../web/scripts/", import.meta.url));

export function loadScripts(files, globals = {}) {
  const context = vm.createContext({ URL, ...globals });
  for (const file of files) {
    vm.runInContext(readFileSync(scriptsDir + file, "utf8"), context, { filename: file });
  }
  return context;
}
