// What the console page is made of, read from web/ the way the build inlines it: the script blocks
// of web/index.html with the files each one includes, the names every script declares at top level
// (the page's shared globals), the names every script uses, the actions the markup's controls
// name (data-on-<event>="action words", see web/scripts/markup-actions.js) with the table that
// defines them, and any inline event handler attribute left in the markup. eslint.config.mjs
// takes the page's globals from here and check-markup-handlers.mjs checks the markup against
// them. Reads files only; no DOM access.
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as espree from "espree";
import * as eslintScope from "eslint-scope";

export const repoRoot = fileURLToPath(new URL("../../", import.meta.url));
export const webDir = path.join(repoRoot, "web");

// The page's scripts are written for this version of the language (and so are the handlers).
export const pageEcmaVersion = 2022;

// The script block session-video.js hands to a worker as its whole source: its files see only
// each other's names, and run in a worker as well as on the page.
export const workerBlockId = "orvaVideoCode";

const includeLine = /^[ \t]*<!-- include: ([^ \t]+) -->[ \t]*$/;

// The <script> blocks of web/index.html in page order: { id, files } with files relative to web/.
export function pageScriptBlocks() {
  const lines = readFileSync(path.join(webDir, "index.html"), "utf8").split(/\r?\n/);
  const blocks = [];
  let block = null;
  for (const line of lines) {
    const open = /<script\b([^>]*)>/.exec(line);
    if (open) {
      const id = /\bid="([^"]*)"/.exec(open[1]);
      block = { id: id ? id[1] : null, files: [] };
      blocks.push(block);
    }
    const include = includeLine.exec(line);
    if (block && include) block.files.push(include[1]);
    if (/<\/script>/.test(line)) block = null;
  }
  return blocks;
}

// Every markup file a handler may sit in: the skeleton and the parts under web/markup/.
export function markupFiles() {
  const parts = readdirSync(path.join(webDir, "markup")).filter((name) => name.endsWith(".html")).sort();
  return ["index.html", ...parts.map((name) => `markup/${name}`)];
}

export function readWebFile(relative) {
  return readFileSync(path.join(webDir, relative), "utf8");
}

function parseScript(source) {
  return espree.parse(source, { ecmaVersion: pageEcmaVersion, sourceType: "script", loc: true, range: true });
}

function patternNames(pattern, out) {
  if (!pattern) return out;
  switch (pattern.type) {
    case "Identifier": out.push(pattern.name); break;
    case "ObjectPattern": for (const p of pattern.properties) patternNames(p.type === "RestElement" ? p.argument : p.value, out); break;
    case "ArrayPattern": for (const e of pattern.elements) patternNames(e, out); break;
    case "RestElement": patternNames(pattern.argument, out); break;
    case "AssignmentPattern": patternNames(pattern.left, out); break;
  }
  return out;
}

// Top-level declarations of one classic script: [{ name, kind, line }], kind being "function",
// "class", "var", "let" or "const".
function declaredNames(program) {
  const names = [];
  for (const statement of program.body) {
    if (statement.type === "FunctionDeclaration" || statement.type === "ClassDeclaration") {
      names.push({ name: statement.id.name, kind: statement.type === "ClassDeclaration" ? "class" : "function", line: statement.loc.start.line });
    } else if (statement.type === "VariableDeclaration") {
      for (const declarator of statement.declarations) {
        for (const name of patternNames(declarator.id, [])) names.push({ name, kind: statement.kind, line: declarator.loc.start.line });
      }
    }
  }
  return names;
}

// Names a script reads or writes that are not its own locals: globals of the page or of the host.
function globalReferences(program) {
  const manager = eslintScope.analyze(program, { ecmaVersion: pageEcmaVersion, sourceType: "script" });
  const names = new Set();
  for (const scope of manager.scopes) {
    for (const ref of scope.references) {
      if (!ref.resolved || ref.resolved.scope.type === "global") names.add(ref.identifier.name);
    }
  }
  return names;
}

function walk(node, visit, parent = null) {
  if (!node || typeof node.type !== "string") return;
  visit(node, parent);
  for (const key of Object.keys(node)) {
    if (key === "parent" || key === "loc" || key === "range") continue;
    const value = node[key];
    if (Array.isArray(value)) for (const child of value) walk(child, visit, node);
    else if (value && typeof value.type === "string") walk(value, visit, node);
  }
}

// The text a string expression builds, with every computed part standing as "0": a literal, a
// template literal, or a chain of them joined by +. Null for anything else.
function builtText(node) {
  if (node.type === "Literal" && typeof node.value === "string") return node.value;
  if (node.type === "TemplateLiteral") return node.quasis.map((q) => q.value.cooked ?? q.value.raw).join("0");
  if (node.type === "BinaryExpression" && node.operator === "+") {
    const left = builtText(node.left);
    const right = builtText(node.right);
    if (left === null && right === null) return null;
    return (left ?? "0") + (right ?? "0");
  }
  return null;
}

// Strings one script holds: [{ text, line }], each + chain taken once as a whole, so markup built
// in pieces is seen as it will be.
function builtStrings(program) {
  const strings = [];
  walk(program, (node, parent) => {
    if (parent && parent.type === "BinaryExpression" && parent.operator === "+" && builtText(parent) !== null) return;
    const text = builtText(node);
    if (text !== null) strings.push({ text, line: node.loc.start.line });
  });
  return strings;
}

// The page's own dispatch by name: these calls take the name of a page function as their first
// argument (shell.js, computers.js).
export const callsByName = new Set(["runPageAction", "findPageAction", "callOtherScreen"]);

// A function's code as the page reads it: its free names and the page functions it names as
// strings. Handler code, for one, is the body of a function of `event`.
function codeUses(program) {
  const strings = [];
  walk(program, (node) => {
    if (node.type === "Literal" && typeof node.value === "string") strings.push(node.value);
  });
  const calledByName = [];
  walk(program, (node) => {
    if (node.type === "CallExpression" && node.callee.type === "Identifier" && callsByName.has(node.callee.name)) {
      const first = node.arguments[0];
      if (first && first.type === "Literal" && typeof first.value === "string") calledByName.push(first.value);
    }
  });
  return { strings, calledByName };
}

// Quoted or not, in any letter case: the browser takes them all.
const handlerAttribute = /\s(on[a-z]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/gi;

function decodeEntities(text) {
  return text.replace(/&(quot|apos|#39|lt|gt|amp);/g, (_, name) =>
    ({ quot: '"', apos: "'", "#39": "'", lt: "<", gt: ">", amp: "&" })[name]);
}

// Inline event handlers in a piece of markup: [{ attribute, code, lineOffset }], lineOffset
// counting lines from the start of the text.
export function handlersIn(markup) {
  const found = [];
  for (const match of markup.matchAll(handlerAttribute)) {
    const before = markup.slice(0, match.index + 1);
    found.push({
      attribute: match[1],
      code: decodeEntities(match[2] ?? match[3] ?? match[4]),
      lineOffset: before.split("\n").length - 1,
    });
  }
  return found;
}

const actionAttribute = /\sdata-on-([a-z]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;

// The actions controls name in a piece of markup: [{ type, words, lineOffset }], `type` being the
// event and `words` the action's name followed by its arguments.
export function markupActionsIn(markup) {
  const found = [];
  for (const match of markup.matchAll(actionAttribute)) {
    const before = markup.slice(0, match.index + 1);
    found.push({
      type: match[1],
      words: decodeEntities(match[2] ?? match[3]).trim().split(/\s+/).filter(Boolean),
      lineOffset: before.split("\n").length - 1,
    });
  }
  return found;
}

// The names given by a top-level `var <name> = { ... }` (its keys) or `= [ ... ]` (its string
// elements) in a script, or null when the script has no such declaration.
function declaredCollection(program, name) {
  for (const statement of program.body) {
    if (statement.type !== "VariableDeclaration") continue;
    for (const declarator of statement.declarations) {
      if (declarator.id.type !== "Identifier" || declarator.id.name !== name || !declarator.init) continue;
      const init = declarator.init;
      if (init.type === "ObjectExpression") {
        return init.properties.filter((p) => p.type === "Property").map((p) => (p.key.type === "Identifier" ? p.key.name : String(p.key.value)));
      }
      if (init.type === "ArrayExpression") {
        return init.elements.filter((e) => e && e.type === "Literal").map((e) => String(e.value));
      }
    }
  }
  return null;
}

// The table of the markup's actions and the events it binds, as markup-actions.js declares them.
export const actionTableName = "MARKUP_ACTIONS";
export const actionEventsName = "MARKUP_EVENT_TYPES";

// One handler's code, read as the browser does: the body of a function of `event`.
// { freeNames, calledByName, strings } or { error }.
export function readHandler(code) {
  let program;
  try {
    program = espree.parse(`(function (event) {\n${code}\n})`, { ecmaVersion: pageEcmaVersion, sourceType: "script", range: true });
  } catch (err) {
    return { error: err.message };
  }
  const manager = eslintScope.analyze(program, { ecmaVersion: pageEcmaVersion, sourceType: "script" });
  const freeNames = [...new Set(manager.globalScope.through.map((ref) => ref.identifier.name))];
  return { freeNames, ...codeUses(program) };
}

// Everything the linter and the markup check need to know about the page, read once:
//   blocks: the script blocks of index.html, { id, files };
//   scripts: per script file (relative to web/), { block, declared, references, strings, calledByName };
//   handlers: every inline handler attribute, in markup files and in markup that scripts build,
//             { file, line, attribute, code, built } (the content rules refuse them all);
//   actions: every data-on-<event> attribute, { file, line, type, words, built };
//   actionTable: { file, actions, events }: the names MARKUP_ACTIONS defines and the events
//                MARKUP_EVENT_TYPES binds, or null when no page script declares them;
//   usedByHandlers: the free names of handler code;
//   namedAsText: every string a script or handler holds and every word of a control's action,
//                for the functions the page calls by name (runPageAction("loadSessions"), a table
//                of loader names, data-on-click="runPageAction syncRemoteClipboard").
export function readPage() {
  const blocks = pageScriptBlocks();
  const scripts = new Map();
  const handlers = [];
  const actions = [];
  let actionTable = null;
  const usedByHandlers = new Set();
  const namedAsText = new Set();
  for (const block of blocks) {
    for (const file of block.files) {
      const program = parseScript(readWebFile(file));
      const { strings, calledByName } = codeUses(program);
      for (const text of strings) namedAsText.add(text);
      scripts.set(file, {
        block: block.id,
        declared: declaredNames(program),
        references: globalReferences(program),
        calledByName,
      });
      const table = declaredCollection(program, actionTableName);
      if (table) actionTable = { file, actions: new Set(table), events: new Set(declaredCollection(program, actionEventsName) || []) };
      for (const { text, line } of builtStrings(program)) {
        for (const handler of handlersIn(text)) handlers.push({ file, line: line + handler.lineOffset, attribute: handler.attribute, code: handler.code, built: true });
        for (const action of markupActionsIn(text)) actions.push({ file, line: line + action.lineOffset, type: action.type, words: action.words, built: true });
      }
    }
  }
  for (const file of markupFiles()) {
    const markup = readWebFile(file);
    for (const handler of handlersIn(markup)) {
      handlers.push({ file, line: 1 + handler.lineOffset, attribute: handler.attribute, code: handler.code, built: false });
    }
    for (const action of markupActionsIn(markup)) {
      actions.push({ file, line: 1 + action.lineOffset, type: action.type, words: action.words, built: false });
    }
  }
  for (const action of actions) for (const word of action.words) namedAsText.add(word);
  for (const handler of handlers) {
    const read = readHandler(handler.code);
    if (read.error) continue;
    for (const name of read.freeNames) usedByHandlers.add(name);
    for (const text of read.strings) namedAsText.add(text);
  }
  return { blocks, scripts, handlers, actions, actionTable, usedByHandlers, namedAsText };
}
