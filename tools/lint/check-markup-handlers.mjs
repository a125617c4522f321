#!/usr/bin/env node
// Checks what the console's controls do. The page is served with content rules that run no inline
// script but its own script blocks, so a control names its action instead of carrying a handler:
// data-on-<event>="action words" (web/scripts/markup-actions.js binds them at start-up). This check
// fails on
// - any inline event handler attribute (on*="...") in web/index.html, web/markup/*.html or markup a
//   script builds: the browser would refuse to run it;
// - an action in markup a script builds: the actions are bound once, at start-up;
// - an event the binder does not bind, or an action MARKUP_ACTIONS does not define;
// - a page function an action calls by name (data-on-click="runPageAction syncRemoteClipboard")
//   that no page script defines as a function.
// A control that names nothing the page defines only fails when the user uses it, so it is caught here.
//   node tools/lint/check-markup-handlers.mjs
// Prints one line per fault, "web/<file>:<line>: ...", and exits 1 when there is one.
import { readPage, callsByName, actionTableName, actionEventsName } from "./page-sources.mjs";

const page = readPage();
const declared = new Map();
for (const script of page.scripts.values()) {
  for (const { name, kind } of script.declared) declared.set(name, kind);
}

function handlerFault({ attribute }) {
  return `inline handler ${attribute}="..." is refused by the page's content rules; name an action with data-on-${attribute.slice(2).toLowerCase()}="..." (web/scripts/markup-actions.js)`;
}

function actionFaults({ type, words, built }) {
  if (built) return [`data-on-${type} in markup a script builds is never bound (actions are bound at start-up); attach the listener in the script`];
  if (!page.actionTable) return [`data-on-${type} names an action, but no page script declares ${actionTableName}`];
  if (!page.actionTable.events.has(type)) return [`data-on-${type}: ${actionEventsName} does not bind "${type}"`];
  const [name, ...args] = words;
  if (!name) return [`data-on-${type} names no action`];
  if (!page.actionTable.actions.has(name)) return [`data-on-${type} names ${name}, which ${actionTableName} does not define`];
  if (callsByName.has(name) && declared.get(args[0]) !== "function") {
    return [`data-on-${type} calls ${args[0]} by name, which no page script defines as a function`];
  }
  return [];
}

let count = 0;
for (const handler of page.handlers) {
  console.error(`web/${handler.file}:${handler.line}: ${handlerFault(handler)}`);
  count++;
}
for (const action of page.actions) {
  for (const fault of actionFaults(action)) {
    console.error(`web/${action.file}:${action.line}: ${fault}`);
    count++;
  }
}
if (count > 0) {
  console.error(`${count} markup fault${count === 1 ? "" : "s"}`);
  process.exit(1);
}
console.log(`${page.actions.length} control actions name actions the page defines; no inline handler`);
