#!/usr/bin/env node
// Checks every inline event handler of the console (on*="..." in web/index.html, web/markup/*.html
// and markup the scripts build): each name it calls or reads must be a function or variable that a
// page script declares at top level, or a browser global; each page function it calls by name
// (runPageAction('toggleRemoteAudio')) must be a function a page script declares. A handler that
// names nothing the page defines only fails when the user clicks, so it is caught here.
//   node tools/lint/check-markup-handlers.mjs
// Prints one line per fault, "web/<file>:<line>: <attribute> ...", and exits 1 when there is one.
import globals from "globals";
import { readPage, readHandler } from "./page-sources.mjs";

const page = readPage();
const declared = new Map();
for (const script of page.scripts.values()) {
  for (const { name, kind } of script.declared) declared.set(name, kind);
}

function handlerFaults({ attribute, code }) {
  const read = readHandler(code);
  if (read.error) return [`${attribute} does not parse: ${read.error}`];
  const faults = [];
  for (const name of read.freeNames) {
    if (!declared.has(name) && !Object.hasOwn(globals.browser, name)) faults.push(`${attribute} names ${name}, which no page script defines`);
  }
  for (const name of read.calledByName) {
    if (declared.get(name) !== "function") faults.push(`${attribute} calls ${name} by name, which no page script defines as a function`);
  }
  return faults;
}

let count = 0;
for (const handler of page.handlers) {
  for (const fault of handlerFaults(handler)) {
    console.error(`web/${handler.file}:${handler.line}: ${fault}`);
    count++;
  }
}
if (count > 0) {
  console.error(`${count} markup handler fault${count === 1 ? "" : "s"}`);
  process.exit(1);
}
console.log(`${page.handlers.length} markup handlers name functions the page defines`);
