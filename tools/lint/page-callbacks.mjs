// An ESLint rule for Node files that drive the console page: no-undef, except that a function the
// file hands to the browser to run (page.evaluate, page.waitForFunction, page.addInitScript,
// locator.evaluate, $eval, ...) may also use the browser's globals and the page's own. Everything
// else in the file is still held to Node's globals, so a `document` in test code is reported.
//
// A function counts as page code when it is written in the call, when the call names a function
// declared in the same file (`page.evaluate(takeFigures)`), or when the file exports a function
// that another file imports and hands to the browser (see pageFunctionExports).
import { readFileSync } from "node:fs";
import path from "node:path";
import * as espree from "espree";

// Method name -> position of the function argument.
const pageFunctionArgument = new Map([
  ["evaluate", 0],
  ["evaluateHandle", 0],
  ["evaluateAll", 0],
  ["waitForFunction", 0],
  ["addInitScript", 0],
  ["executeScript", 0],
  ["executeAsyncScript", 0],
  ["$eval", 1],
  ["$$eval", 1],
]);

// The WebDriver window of tests/webkit (win.run(fn, ...args), win.waitFor(fn)): the same, on a
// receiver of this name only, since run and waitFor are common names in Node code too.
const windowReceiver = "win";
const windowMethods = new Set(["run", "waitFor"]);
// Plain functions that hand their first argument to the browser (the WebDriver window's own
// runScript behind win.run).
const pageFunctionCallees = new Set(["runScript"]);

// Option properties of the page test helpers whose array holds functions for addInitScript
// (adminTab's { init: [...] }).
const initScriptProperties = new Set(["init"]);

// The function argument of a call that hands a function to the browser, or undefined.
function pageFunctionArgumentOf(call) {
  const callee = call.callee;
  if (callee.type === "Identifier" && pageFunctionCallees.has(callee.name)) return call.arguments[0];
  if (callee.type !== "MemberExpression" || callee.computed || callee.property.type !== "Identifier") return undefined;
  const method = callee.property.name;
  if (pageFunctionArgument.has(method)) return call.arguments[pageFunctionArgument.get(method)];
  if (windowMethods.has(method) && callee.object.type === "Identifier" && callee.object.name === windowReceiver) return call.arguments[0];
  return undefined;
}

// The functions named inside a page call or an init list: the call's function argument, or each
// element of an init array.
function pageFunctionNodes(node) {
  if (node.type === "CallExpression") {
    const argument = pageFunctionArgumentOf(node);
    return argument ? [argument] : [];
  }
  if (node.type === "Property" && !node.computed && node.key.type === "Identifier" && initScriptProperties.has(node.key.name)
      && node.value.type === "ArrayExpression") {
    return node.value.elements.filter(Boolean);
  }
  return [];
}

function walk(node, visit) {
  if (!node || typeof node.type !== "string") return;
  visit(node);
  for (const key of Object.keys(node)) {
    if (key === "parent" || key === "loc" || key === "range") continue;
    const value = node[key];
    if (Array.isArray(value)) for (const child of value) walk(child, visit);
    else if (value && typeof value.type === "string") walk(value, visit);
  }
}

// Functions that one file exports and other files hand to the browser: absolute path of the
// exporting file -> names. Read from the given files (absolute paths) by their imports.
export function pageFunctionExports(files) {
  const exports = new Map();
  for (const file of files) {
    let program;
    try {
      program = espree.parse(readFileSync(file, "utf8"), { ecmaVersion: "latest", sourceType: "module" });
    } catch {
      continue; // ESLint reports the syntax error on its own run
    }
    const imported = new Map();
    for (const statement of program.body) {
      if (statement.type !== "ImportDeclaration" || !statement.source.value.startsWith(".")) continue;
      for (const spec of statement.specifiers) {
        if (spec.type === "ImportSpecifier") imported.set(spec.local.name, { from: path.resolve(path.dirname(file), statement.source.value), name: spec.imported.name });
      }
    }
    walk(program, (node) => {
      for (const argument of pageFunctionNodes(node)) {
        const source = argument.type === "Identifier" && imported.get(argument.name);
        if (!source) continue;
        if (!exports.has(source.from)) exports.set(source.from, new Set());
        exports.get(source.from).add(source.name);
      }
    });
  }
  return exports;
}

function isFunction(node) {
  return node && (node.type === "FunctionExpression" || node.type === "ArrowFunctionExpression" || node.type === "FunctionDeclaration");
}

// The function a page call runs, when the file itself holds it.
function pageFunctionOf(argument, scope) {
  if (isFunction(argument)) return argument;
  if (!argument || argument.type !== "Identifier") return null;
  for (let s = scope; s; s = s.upper) {
    const variable = s.set.get(argument.name);
    if (!variable) continue;
    const def = variable.defs[0];
    if (!def) return null;
    if (def.type === "FunctionName") return def.node;
    if (def.type === "Variable" && isFunction(def.node.init)) return def.node.init;
    return null;
  }
  return null;
}

function within(node, fn) {
  return node.range[0] >= fn.range[0] && node.range[1] <= fn.range[1];
}

// pageGlobals: names the page's own scripts declare; browserGlobals: the browser's; exported: what
// pageFunctionExports found.
export function pageCallbacksPlugin({ pageGlobals, browserGlobals, exported }) {
  const allowedInPage = new Set([...Object.keys(browserGlobals), ...pageGlobals]);
  return {
    rules: {
      "no-undef": {
        meta: {
          type: "problem",
          docs: { description: "no-undef, with the browser's and the page's globals inside functions run in the page" },
          schema: [],
          messages: { undef: "'{{name}}' is not defined.", undefInPage: "'{{name}}' is not defined in the page." },
        },
        create(context) {
          const sourceCode = context.sourceCode;
          const pageFunctions = [];
          const exportedHere = exported.get(context.filename) ?? new Set();
          function collect(node) {
            for (const argument of pageFunctionNodes(node)) {
              const fn = pageFunctionOf(argument, sourceCode.getScope(node));
              if (fn) pageFunctions.push(fn);
            }
          }
          return {
            CallExpression: collect,
            Property: collect,
            "ExportNamedDeclaration > FunctionDeclaration"(node) {
              if (exportedHere.has(node.id.name)) pageFunctions.push(node);
            },
            "Program:exit"(node) {
              for (const ref of sourceCode.getScope(node).through) {
                const identifier = ref.identifier;
                if (identifier.parent.type === "UnaryExpression" && identifier.parent.operator === "typeof") continue;
                const inPage = pageFunctions.some((fn) => within(identifier, fn));
                if (inPage && allowedInPage.has(identifier.name)) continue;
                context.report({ node: identifier, messageId: inPage ? "undefInPage" : "undef", data: identifier });
              }
            },
          };
        },
      },
    },
  };
}
