// ESLint for the console's scripts, the demo gateway, the tools, and the JavaScript tests and
// benchmarks. `npm run lint` runs it together with tools/lint/check-markup-handlers.mjs.
//
// The console's scripts are classic scripts inlined into one document (web/index.html lists them),
// so every name one of them declares at top level is a global of all the others. Those globals are
// read from the scripts themselves at lint time (tools/lint/page-sources.mjs), never listed here:
// - each script gets, as globals, the top-level names of the other scripts it shares a page with,
//   so a name declared by two scripts is a redeclaration (no-redeclare) in both;
// - a top-level name is used when another script, a markup handler or a call by name
//   (runPageAction("loadSessions")) uses it; no-unused-vars is told so per file, and reports only
//   the names that nothing uses.
import { readdirSync } from "node:fs";
import globals from "globals";
import { readPage, repoRoot, workerBlockId, pageEcmaVersion } from "./tools/lint/page-sources.mjs";
import { pageCallbacksPlugin, pageFunctionExports } from "./tools/lint/page-callbacks.mjs";

const page = readPage();

const problemRules = {
  "no-undef": "error",
  "no-redeclare": "error",
  // An error a catch block ignores on purpose is not dead code (ESLint 8's default), nor are the
  // fields a rest pattern leaves out ({ secret, ...shown }).
  "no-unused-vars": ["error", { caughtErrors: "none", ignoreRestSiblings: true }],
};

// Globals both of the page and of a worker, for code that runs in either.
function commonGlobals(a, b) {
  return Object.fromEntries(Object.keys(a).filter((name) => Object.hasOwn(b, name)).map((name) => [name, a[name]]));
}

// A script of the video code block runs in the worker; the block's other files run on the page
// too (where a web view cannot hand a canvas to a worker).
function hostGlobals(block, file) {
  if (block !== workerBlockId) return globals.browser;
  if (/-worker\.js$/.test(file)) return globals.worker;
  return commonGlobals(globals.browser, globals.worker);
}

// The files whose top-level names a script sees: the worker block sees only itself; the page's
// main block sees both blocks, which run before it.
function visibleFiles(block) {
  const blocks = block === workerBlockId ? page.blocks.filter((b) => b.id === workerBlockId) : page.blocks;
  return blocks.flatMap((b) => b.files);
}

function declaredGlobals(files) {
  const out = {};
  for (const file of files) {
    for (const { name, kind } of page.scripts.get(file).declared) out[name] = kind === "const" || kind === "class" ? "readonly" : "writable";
  }
  return out;
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// The top-level names of one script that something outside it uses.
function usedElsewhere(file) {
  const used = [];
  for (const { name } of page.scripts.get(file).declared) {
    const byOtherScript = [...page.scripts].some(([other, script]) => other !== file && script.references.has(name));
    if (byOtherScript || page.usedByHandlers.has(name) || page.namedAsText.has(name)) used.push(name);
  }
  return used;
}

function pageScriptConfig(file, block) {
  const others = visibleFiles(block).filter((f) => f !== file);
  const used = usedElsewhere(file);
  return {
    files: [`web/${file}`],
    languageOptions: {
      ecmaVersion: pageEcmaVersion,
      sourceType: "script",
      globals: { ...hostGlobals(block, file), ...declaredGlobals(others) },
    },
    rules: {
      ...problemRules,
      "no-unused-vars": ["error", {
        vars: "all",
        caughtErrors: "none",
        ignoreRestSiblings: true,
        varsIgnorePattern: used.length ? `^(?:${used.map(escapeRegExp).join("|")})$` : undefined,
      }],
    },
  };
}

const pageScriptConfigs = page.blocks.flatMap((block) => block.files.map((file) => pageScriptConfig(file, block.id)));

const browserDrivingFiles = ["tests/**/*.mjs", "bench/**/*.mjs"];
const exported = pageFunctionExports(["tests", "bench"]
  .flatMap((dir) => readdirSync(repoRoot + dir, { recursive: true }).map((file) => `${repoRoot}${dir}/${file}`))
  .filter((file) => file.endsWith(".mjs")));

const pageGlobals = page.blocks.flatMap((b) => b.files).flatMap((file) => page.scripts.get(file).declared.map((d) => d.name));

export default [
  { ignores: ["build/**", "build-*/**", "node_modules/**", "test-results/**"] },

  // A script under web/scripts that the page does not include is linted as a page script that
  // sees the whole page, so it is not left out.
  {
    files: ["web/**/*.js"],
    ignores: pageScriptConfigs.flatMap((config) => config.files),
    languageOptions: {
      ecmaVersion: pageEcmaVersion,
      sourceType: "script",
      globals: { ...globals.browser, ...declaredGlobals(page.blocks.flatMap((b) => b.files)) },
    },
    rules: problemRules,
  },
  ...pageScriptConfigs,

  // The demo gateway and other Node tools: CommonJS, and ES modules where the name says so.
  {
    files: ["tools/**/*.js", "tests/**/*.js", "tests/**/*.cjs", "tools/**/*.cjs"],
    languageOptions: { sourceType: "commonjs", globals: globals.node },
    rules: problemRules,
  },
  {
    files: ["tools/**/*.mjs", "eslint.config.mjs"],
    languageOptions: { sourceType: "module", globals: globals.node },
    rules: problemRules,
  },

  // Tests and benchmarks: Node modules that also hand functions to the browser to run.
  {
    files: browserDrivingFiles,
    languageOptions: { sourceType: "module", globals: globals.node },
    plugins: { page: pageCallbacksPlugin({ pageGlobals, browserGlobals: globals.browser, exported }) },
    rules: { ...problemRules, "no-undef": "off", "page/no-undef": "error" },
  },
];
