// Accessibility checks of the console: axe-core, the standard rules engine, run inside the page,
// and where the keyboard focus is and whether it shows.
//
// The console's content rules allow no script but its own blocks, so axe cannot come in as a
// script element (addScriptTag). Its source is evaluated through the driver instead (Chromium's
// DevTools evaluation, WebDriver's execute script), which the page's rules do not govern, and the
// rules stay as they are in production. axe's preloading of the style sheets is off: it would
// fetch the web-font sheet, which the rules refuse.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// The impacts that fail a screen, and the order of the summary's columns.
export const FAILING_IMPACTS = ["critical", "serious"];
export const IMPACTS = ["critical", "serious", "moderate", "minor"];

// What axe is asked: every rule of the WCAG 2.x A and AA levels and its best practices, on the
// elements a user can see (axe leaves hidden ones out by itself).
const AXE_OPTIONS = { preload: false, resultTypes: ["violations"] };

// Runs in the page: axe over `scope` (a selector, or the whole document), the violations as plain
// data.
async function axeInPage({ scope, options }) {
  const context = scope ? document.querySelector(scope) : document;
  if (!context) throw new Error("nothing to check at " + scope);
  const result = await window.axe.run(context, options);
  return result.violations.map((v) => ({
    id: v.id,
    impact: v.impact,
    help: v.help,
    nodes: v.nodes.map((n) => ({ target: n.target.join(" "), summary: n.failureSummary }))
  }));
}

// axe's source as the body of a function, which defines window.axe where it runs.
const AXE_INSTALLER = `function () { if (typeof window.axe !== "object") {\n${AXE_SOURCE}\n} return typeof window.axe; }`;

// The violations axe finds in a Playwright page (over `scope`, a selector, when given).
export async function axeViolations(page, scope = null) {
  await page.evaluate(`(${AXE_INSTALLER})()`);
  return page.evaluate(axeInPage, { scope, options: AXE_OPTIONS });
}

// The same in the real window (a session of webdriver.mjs).
export async function axeViolationsInWindow(win, scope = null) {
  await win.run(AXE_INSTALLER);
  return win.run(axeInPage, { scope, options: AXE_OPTIONS });
}

// One screen's line of the summary: counts by impact, and the rules at each impact.
export function summarise(screen, violations) {
  const counts = Object.fromEntries(IMPACTS.map((impact) => [impact, 0]));
  const rules = {};
  for (const v of violations) {
    counts[v.impact] += v.nodes.length;
    (rules[v.impact] ||= []).push(`${v.id} (${v.nodes.length}): ${v.nodes.slice(0, 3).map((n) => n.target).join(", ")}`);
  }
  return { screen, counts, rules };
}

// The violations that fail a screen, as readable text ("" when none).
export function failingText(violations) {
  return violations.filter((v) => FAILING_IMPACTS.includes(v.impact))
    .map((v) => `${v.impact} ${v.id}: ${v.help}\n${v.nodes.map((n) => `  ${n.target}\n    ${n.summary.replace(/\n/g, "\n    ")}`).join("\n")}`)
    .join("\n");
}

// Runs in the page: the focused element, whether it can hold the focus and is seen, and whether
// the focus shows on it (an outline, a ring or a change of border or background that only the
// focus gives; a list box shows it on its active option).
export function focusInPage() {
  const el = document.activeElement;
  if (!el || el === document.body || el === document.documentElement) return { onBody: true };
  const shown = (node) => {
    const box = node.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return false;
    for (let n = node; n; n = n.parentElement) {
      const style = getComputedStyle(n);
      if (style.visibility === "hidden" || style.display === "none" || Number(style.opacity) === 0) return false;
    }
    return true;
  };
  const ring = (node) => {
    const style = getComputedStyle(node);
    return (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== "none";
  };
  // A style rule of this control's own for the focus, applying to it or to a part of it (the page's
  // ring for every control does not count: where it shows, `ring` sees it).
  const rulesOf = (sheet) => { try { return [...sheet.cssRules]; } catch { return []; } }; // the web-font sheet is not readable
  const focusRule = (node) => [...document.styleSheets].some((sheet) => rulesOf(sheet).some((rule) => {
    if (!rule.selectorText || !/:focus/.test(rule.selectorText)) return false;
    return rule.selectorText.split(",").filter((selector) => !/(^|\s):focus-visible$/.test(selector.trim())).some((selector) => {
      try {
        return node.matches(selector.trim()) || node.querySelector(selector.trim()) !== null;
      } catch {
        return false;
      }
    });
  }));
  return {
    onBody: false,
    what: `${el.tagName.toLowerCase()}${el.id ? "#" + el.id : ""}${el.className && typeof el.className === "string" ? "." + el.className.trim().split(/\s+/).join(".") : ""} "${(el.getAttribute("aria-label") || el.textContent || el.value || "").trim().slice(0, 60)}"`,
    visible: shown(el),
    focusable: el.tabIndex >= 0 || el.matches("input, select, textarea, button, a[href]"),
    focusVisible: el.matches(":focus-visible"),
    indicator: ring(el) || focusRule(el)
  };
}

// Resolves once the page's transitions and finite animations have ended (the overlays fade in over
// 0.25 s; what is read before then is half drawn).
export function animationsEnded(page) {
  return page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => a.effect && a.effect.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));
}
