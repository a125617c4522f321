// The policies tab in Chromium against the real client and the demo gateway: the permission rule
// loaded and saved on every change, the blank-screen designer (pictures, texts, colours, preview,
// reset and save), and a live session against the demo host whose blanked screen gets the new
// design, and whose audio follows the rule.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { expectPageErrors, resultsDir } from "../support/js/stack.mjs";
import { POLICY_VIOLATION_PREFIX } from "../support/js/page-errors.mjs";
import { waitUntil } from "../support/js/wait-until.mjs";
import { RELAY_LABEL, connect, inputCount, onlineStreamer, sessionConsole, waitForHost, waitForLatency } from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { messagesOnceArrived, toastTexts, waitForToast } from "../support/js/console.mjs";
import { HOSTILE_TEXTS, INJECTED_SELECTOR, adminTab, nextRequestBody } from "../support/js/admin.mjs";

const stack = useSessionStack();

const POLICIES = "/api/v1/policies";
const BANNER = "/api/v1/settings/privacy-banner";
const SEEDED_RULE = {
  id: 1, user_group_id: 1, streamer_group_id: 1, file_direction: "both", max_duration_min: 120,
  allow_clipboard: true, allow_audio: true, allow_recording: true, enforce_watermark: false
};
const DEFAULT_BANNER = {
  custom_text: "ORVA Remote Maintenance in Progress",
  sub_text: "Please do not turn off or unplug your computer.",
  bg_color: "#000000",
  text_color: "#ffffff",
  image_b64: ""
};
const SAVED_TOAST = "✓ Access policies updated and enforced across all relays!";
const BANNER_SAVED_TOAST = "✓ 🎨 Custom Blank Screen saved! All remote hosts will display your custom image & text when Blank Screen is pressed.";
const IMAGE_LOADED_TOAST = "✓ Custom Blank Screen image loaded — click 'Save Custom Blank Screen' to apply!";

// Every test starts from the seeded rule and banner (logins stay valid).
function policiesTab(t, options = {}) {
  stack.gateway.control.reset();
  return adminTab(t, stack.browser, stack.client.url, "policies", {
    ...options,
    // The tab's load ends with the banner's; its request is answered once the form shows it.
    ready: (page) => page.waitForResponse((r) => new URL(r.url()).pathname === BANNER && r.request().method() === "GET")
      .then(() => page.waitForFunction(() => document.getElementById("privPreviewMain").textContent === document.getElementById("privMainText").value))
  });
}

// The controls of the rule as shown.
function readControls(page) {
  return page.evaluate(() => ({
    file_direction: document.getElementById("polFileDirection").value,
    max_duration_min: document.getElementById("polMaxDuration").value,
    allow_clipboard: document.getElementById("polClipboard").checked,
    allow_audio: document.getElementById("polAudio").checked,
    allow_recording: document.getElementById("polRecording").checked,
    enforce_watermark: document.getElementById("polWatermark").checked,
    badge: `${document.getElementById("polRecordingBadge").textContent} ${document.getElementById("polRecordingBadge").className}`
  }));
}

// The designer's form and its preview as shown.
function readDesigner(page) {
  return page.evaluate(() => {
    const box = document.getElementById("privLivePreviewBox");
    const img = document.getElementById("privPreviewImg");
    return {
      form: {
        custom_text: document.getElementById("privMainText").value,
        sub_text: document.getElementById("privSubText").value,
        bg_color: document.getElementById("privBgColor").value,
        bg_picker: document.getElementById("privBgColorPicker").value,
        text_color: document.getElementById("privTextColor").value,
        text_picker: document.getElementById("privTextColorPicker").value,
        image_b64: currentPrivacyImageB64
      },
      preview: {
        background: getComputedStyle(box).backgroundColor,
        main: document.getElementById("privPreviewMain").textContent,
        sub: document.getElementById("privPreviewSub").textContent,
        mainColor: getComputedStyle(document.getElementById("privPreviewMain")).color,
        subColor: getComputedStyle(document.getElementById("privPreviewSub")).color,
        image: img.hidden ? null : img.getAttribute("src"),
        ratio: Math.round((box.getBoundingClientRect().width / box.getBoundingClientRect().height) * 100) / 100
      }
    };
  });
}

async function clearToasts(page) {
  await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
}

test("before the first load the rule's controls show the defaults, both session switches on", async (t) => {
  const { page } = await policiesTab(t, {
    prepare: (context) => context.addInitScript(() => {
      document.addEventListener("DOMContentLoaded", () => {
        const $ = (id) => document.getElementById(id);
        window.__initial = {
          file_direction: $("polFileDirection").value, max_duration_min: $("polMaxDuration").value,
          allow_clipboard: $("polClipboard").checked, allow_audio: $("polAudio").checked,
          allow_recording: $("polRecording").checked, enforce_watermark: $("polWatermark").checked,
          badge: `${$("polRecordingBadge").textContent} ${$("polRecordingBadge").className}`,
          banner: [$("privMainText").value, $("privSubText").value, $("privBgColor").value, $("privTextColor").value, $("privBgColorPicker").value, $("privTextColorPicker").value]
        };
      });
    })
  });
  assert.deepEqual(await page.evaluate(() => window.__initial), {
    file_direction: "both", max_duration_min: "120", allow_clipboard: true, allow_audio: true,
    allow_recording: true, enforce_watermark: false, badge: "ACTIVE badge badge-online",
    banner: [DEFAULT_BANNER.custom_text, DEFAULT_BANNER.sub_text, "#000000", "#ffffff", "#000000", "#ffffff"]
  });
});

test("loading the rule: stored values, zero minutes, missing keys, and loads that fail", async (t) => {
  const { page, consoleErrors } = await policiesTab(t);
  assert.deepEqual(await readControls(page), {
    file_direction: "both", max_duration_min: "120", allow_clipboard: true, allow_audio: true,
    allow_recording: true, enforce_watermark: false, badge: "ACTIVE badge badge-online"
  });
  const loads = [
    // name, reply, controls after it (null: as they were), console error
    ["zero minutes and every switch off", [{ ...SEEDED_RULE, file_direction: "", max_duration_min: 0, allow_clipboard: false, allow_audio: false, allow_recording: false }],
      { file_direction: "both", max_duration_min: "0", allow_clipboard: false, allow_audio: false, allow_recording: false, enforce_watermark: false, badge: "DISABLED badge badge-offline" }, false],
    ["missing keys read as their defaults", [{ id: 1, file_direction: "download" }],
      { file_direction: "download", max_duration_min: "120", allow_clipboard: false, allow_audio: false, allow_recording: false, enforce_watermark: false, badge: "DISABLED badge badge-offline" }, false],
    ["only the first rule counts", [{ ...SEEDED_RULE, file_direction: "disabled", enforce_watermark: true }, { ...SEEDED_RULE, id: 2, file_direction: "upload" }],
      { file_direction: "disabled", max_duration_min: "120", allow_clipboard: true, allow_audio: true, allow_recording: true, enforce_watermark: true, badge: "ACTIVE badge badge-online" }, false],
    ["an unknown direction shows as it is", [{ ...SEEDED_RULE, file_direction: "sideways" }],
      { file_direction: "sideways", max_duration_min: "120", allow_clipboard: true, allow_audio: true, allow_recording: true, enforce_watermark: false, badge: "ACTIVE badge badge-online" }, false],
    ["no rules", [], null, false],
    ["a JSON null", null, null, false],
    ["an error status", { error: "database locked" }, null, true],
    ["not a list", { rules: [] }, null, true],
    ["not JSON", "<html>proxy error</html>", null, true]
  ];
  let previous = await readControls(page);
  for (const [name, reply, controls, logged] of loads) {
    await t.test(name, async () => {
      const errorsBefore = consoleErrors.filter((e) => e.startsWith("Policies error:")).length;
      stack.gateway.control.failNext({ path: POLICIES, method: "GET", status: name === "an error status" ? 500 : 200, body: reply });
      // The banner is loaded after the rule whatever happened to it.
      const bannerLoaded = page.waitForRequest((r) => new URL(r.url()).pathname === BANNER && r.method() === "GET");
      await page.evaluate(() => loadPolicies());
      await bannerLoaded;
      const shown = await readControls(page);
      assert.deepEqual(shown, controls || previous);
      assert.equal(await messagesOnceArrived(consoleErrors, "Policies error:", errorsBefore + (logged ? 1 : 0)) - errorsBefore, logged ? 1 : 0);
      previous = shown;
    });
  }
});

test("a direction the console does not know is kept: shown as it is, written back unchanged", async (t) => {
  const { page } = await policiesTab(t);
  stack.gateway.state.policies[0].file_direction = "read_only";
  await page.evaluate(() => loadPolicies());
  await page.waitForFunction(() => document.getElementById("polFileDirection").value === "read_only");
  assert.equal(await page.textContent("#polFileDirection option:checked"), "read_only (set on the gateway)");
  const saves = [
    // name, action, the direction written
    ["another control changes", () => page.click("#polWatermark"), "read_only"],
    ["the header button", () => page.click("#btnSavePolicies"), "read_only"],
    ["the user picks a direction", () => page.selectOption("#polFileDirection", "download"), "download"],
    ["and picks the gateway's again", () => page.selectOption("#polFileDirection", "read_only"), "read_only"]
  ];
  for (const [name, act, direction] of saves) {
    await t.test(name, async () => {
      const sent = nextRequestBody(page, POLICIES);
      await act();
      assert.equal((await sent).body.file_direction, direction);
    });
  }
  // A known direction loaded later takes the extra choice away.
  stack.gateway.state.policies[0].file_direction = "upload";
  await page.evaluate(() => loadPolicies());
  await page.waitForFunction(() => document.getElementById("polFileDirection").value === "upload");
  assert.deepEqual(await page.$$eval("#polFileDirection option", (options) => options.map((o) => o.value)), ["both", "download", "upload", "disabled"]);
});

test("every change writes the whole rule; a zero or emptied duration is written as 0", async (t) => {
  const { page } = await policiesTab(t);
  const changes = [
    // name, action, fields of the rule that change, toast
    ["file direction", () => page.selectOption("#polFileDirection", "upload"), { file_direction: "upload" }, SAVED_TOAST],
    ["zero minutes", () => page.fill("#polMaxDuration", "0").then(() => page.press("#polMaxDuration", "Enter")), { max_duration_min: 0 }, SAVED_TOAST],
    ["minutes typed, then the focus moves on", () => page.fill("#polMaxDuration", "45").then(() => page.press("#polMaxDuration", "Tab")), { max_duration_min: 45 }, SAVED_TOAST],
    ["clipboard off", () => page.click("#polClipboard"), { allow_clipboard: false }, SAVED_TOAST],
    ["audio off", () => page.click("#polAudio"), { allow_audio: false }, SAVED_TOAST],
    ["recording off", () => page.click("#polRecording"), { allow_recording: false }, "✓ ⏹ Automated Session Recording DISABLED — sessions will not be recorded"],
    ["recording on", () => page.click("#polRecording"), { allow_recording: true }, "✓ 🔴 Automated Session Recording ENABLED (7-day auto-retention)"],
    ["watermark on", () => page.click("#polWatermark"), { enforce_watermark: true }, SAVED_TOAST],
    ["the header button writes the same values again", () => page.click("#btnSavePolicies"), {}, SAVED_TOAST]
  ];
  let expected = { ...SEEDED_RULE };
  for (const [name, act, fields, toast] of changes) {
    await t.test(name, async () => {
      await clearToasts(page);
      const sent = nextRequestBody(page, POLICIES);
      await act();
      const { body, headers } = await sent;
      expected = { ...expected, ...fields };
      assert.deepEqual(body, expected);
      assert.equal(headers["content-type"], "application/json");
      assert.equal((await waitForToast(page, toast.slice(2))).text, toast);
      assert.deepEqual({ ...stack.gateway.state.policies[0] }, expected);
      const badge = (await readControls(page)).badge;
      assert.equal(badge, expected.allow_recording ? "ACTIVE badge badge-online" : "DISABLED badge badge-offline");
    });
  }
  await t.test("an emptied duration field", async () => {
    // The save of the emptied field, and the gateway holding its 0 once that save is answered.
    const sent = page.waitForRequest((r) => r.method() === "POST" && new URL(r.url()).pathname === POLICIES
      && JSON.parse(r.postData()).max_duration_min === 0);
    await page.fill("#polMaxDuration", "");
    await page.press("#polMaxDuration", "Tab");
    await (await sent).response();
    assert.equal(stack.gateway.state.policies[0].max_duration_min, 0);
  });
  // The stored 0 comes back as 0.
  await page.fill("#polMaxDuration", "77");
  await page.evaluate(() => loadPolicies());
  assert.equal((await readControls(page)).max_duration_min, "0");
});

test("a refused or failed save keeps the user's values and the badge", async (t) => {
  const { page } = await policiesTab(t);
  const cases = [
    ["refused", () => stack.gateway.control.failNext({ path: POLICIES, method: "POST", status: 500 }), "⚠️ Failed to update policies"],
    ["no answer", () => page.route("**/api/v1/policies", (route) => (route.request().method() === "POST" ? route.abort("connectionrefused") : route.fallback()), { times: 1 }), "⚠️ Failed to fetch"]
  ];
  for (const [name, setup, toast] of cases) {
    await t.test(name, async () => {
      await clearToasts(page);
      await setup();
      await page.click("#polRecording");
      await page.waitForFunction(() => document.querySelector("#toastContainer .toast"));
      assert.deepEqual(await toastTexts(page), [toast]);
      const shown = await readControls(page);
      assert.equal(shown.allow_recording, name === "refused" ? false : true);
      assert.equal(shown.badge, shown.allow_recording ? "ACTIVE badge badge-online" : "DISABLED badge badge-offline");
      assert.equal(stack.gateway.state.policies[0].allow_recording, true);
    });
  }
});

test("the designer loads the stored banner; typing and colours redraw the 16:9 preview as text", async (t) => {
  stack.gateway.control.reset();
  const stored = { custom_text: "Wartung läuft", sub_text: "", bg_color: "#123456", text_color: "#fedcba", image_b64: "" };
  const { context, page, pageErrors, consoleErrors } = await policiesTab(t, { prepare: (context) => context.addInitScript(() => { window.__pwned = undefined; }) });
  // The banner as the gateway stores it, loaded when the tab opens again.
  stack.gateway.state.privacyBanner = { ...stored };
  await page.click('#navTabs .tab-btn[data-tab="users"]');
  await page.click('#navTabs .tab-btn[data-tab="policies"]');
  await page.waitForFunction(() => document.getElementById("privMainText").value === "Wartung läuft");
  assert.deepEqual(await readDesigner(page), {
    form: { custom_text: "Wartung läuft", sub_text: "", bg_color: "#123456", bg_picker: "#123456", text_color: "#fedcba", text_picker: "#fedcba", image_b64: "" },
    preview: { background: "rgb(18, 52, 86)", main: "Wartung läuft", sub: "", mainColor: "rgb(254, 220, 186)", subColor: "rgb(254, 220, 186)", image: null, ratio: 1.78 }
  });

  const edits = [
    // name, action, what the designer then shows (partial)
    ["headline typed", () => page.fill("#privMainText", "Back in 5 minutes"), { preview: { main: "Back in 5 minutes" } }],
    ["subtitle typed", () => page.fill("#privSubText", "IT Service Desk x4400"), { preview: { sub: "IT Service Desk x4400" } }],
    ["background picker copies into its field", () => page.$eval("#privBgColorPicker", (el) => { el.value = "#336699"; el.dispatchEvent(new Event("input", { bubbles: true })); }),
      { form: { bg_color: "#336699" }, preview: { background: "rgb(51, 102, 153)" } }],
    ["text field copies into its picker", () => page.fill("#privTextColor", "#00ff00"), { form: { text_picker: "#00ff00" }, preview: { mainColor: "rgb(0, 255, 0)", subColor: "rgb(0, 255, 0)" } }],
    ["a background that is not a colour shows black", () => page.fill("#privBgColor", "#zzzzzz"), { preview: { background: "rgb(0, 0, 0)" } }],
    ["an empty text colour shows white", () => page.fill("#privTextColor", ""), { preview: { mainColor: "rgb(255, 255, 255)" } }]
  ];
  for (const [name, act, want] of edits) {
    await t.test(name, async () => {
      await act();
      const shown = await readDesigner(page);
      for (const part of Object.keys(want)) {
        for (const [key, value] of Object.entries(want[part])) assert.equal(shown[part][key], value, `${part}.${key}`);
      }
    });
  }

  for (const [name, value] of HOSTILE_TEXTS) {
    await t.test(`hostile headline: ${name}`, async () => {
      await page.fill("#privMainText", value);
      await page.fill("#privSubText", value);
      const shown = await readDesigner(page);
      assert.equal(shown.preview.main, value);
      assert.equal(shown.preview.sub, value);
    });
  }
  // A banner from the gateway with hostile values: texts stay text, colours that are not colours
  // fall back, and the picture source is only ever an image's source, which the page's content
  // rules refuse (the only errors allowed from here on).
  assert.deepEqual(pageErrors, []);
  const refusals = expectPageErrors(context);
  const hostile = HOSTILE_TEXTS[0][1];
  stack.gateway.control.failNext({ path: BANNER, method: "GET", status: 200, body: {
    custom_text: hostile, sub_text: HOSTILE_TEXTS[1][1], bg_color: "red; background-image: url(http://example.com/x)",
    text_color: "</style><script>window.__pwned=1</script>", image_b64: "javascript:window.__pwned='img'"
  } });
  await page.evaluate(() => loadPrivacyBannerConfig());
  const shown = await readDesigner(page);
  assert.equal(shown.preview.main, hostile);
  assert.equal(shown.preview.sub, HOSTILE_TEXTS[1][1]);
  assert.equal(shown.preview.background, "rgb(0, 0, 0)");
  assert.equal(shown.preview.mainColor, "rgb(255, 255, 255)");
  assert.equal(shown.preview.image, "javascript:window.__pwned='img'");
  assert.equal(await page.locator(`#customPrivacyDesignerCard :is(${INJECTED_SELECTOR.replace("img, ", "")})`).count(), 0);
  assert.equal(await page.locator("#customPrivacyDesignerCard img").count(), 1);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await waitUntil(() => refusals.length > 0, { what: "the refusal of the script address as a picture" });
  for (const refusal of refusals) assert.ok(refusal.startsWith(`${POLICY_VIOLATION_PREFIX}img-src refused javascript`), refusal);

  // Loads that fail leave the form as it is: a refusal silently, other failures on the console.
  const form = (await readDesigner(page)).form;
  const failures = [
    // name, status, body, console error
    ["a refusal", 500, { error: "database locked" }, false],
    ["not JSON", 200, "<html>proxy error</html>", true],
    ["not a record", 200, [DEFAULT_BANNER], true]
  ];
  for (const [name, status, body, logged] of failures) {
    await t.test(`banner load: ${name}`, async () => {
      const before = consoleErrors.filter((e) => e.startsWith("Privacy banner config error:")).length;
      stack.gateway.control.failNext({ path: BANNER, method: "GET", status, body });
      await page.evaluate(() => loadPrivacyBannerConfig());
      assert.deepEqual((await readDesigner(page)).form, form);
      assert.equal(await messagesOnceArrived(consoleErrors, "Privacy banner config error:", before + (logged ? 1 : 0)) - before, logged ? 1 : 0);
    });
  }
});

test("a banner picture at an outside address is not loaded, and the banner still shows its text", async (t) => {
  // The browser refuses it before any connection (the tests' browser could not reach it anyway).
  const outside = "https://images.example.com/company-logo.png";
  // How each request for it ended: refused by the browser's content rules, or failed on the way.
  const outcomes = [];
  let refusals;
  const { page } = await policiesTab(t, {
    prepare: (context) => {
      stack.gateway.state.privacyBanner = { ...DEFAULT_BANNER, image_b64: outside };
      refusals = expectPageErrors(context);
      const isOutside = (request) => new URL(request.url()).hostname === "images.example.com";
      context.on("requestfailed", (request) => { if (isOutside(request)) outcomes.push(request.failure().errorText); });
      context.on("requestfinished", (request) => { if (isOutside(request)) outcomes.push("loaded"); });
    }
  });
  await waitUntil(() => refusals.length > 0, { what: "the refusal of the outside picture" });
  for (const refusal of refusals) assert.ok(refusal.startsWith(`${POLICY_VIOLATION_PREFIX}img-src refused ${outside}`), refusal);
  const shown = await page.evaluate(() => {
    const img = document.getElementById("privPreviewImg");
    const main = document.getElementById("privPreviewMain");
    return { loaded: img.complete && img.naturalWidth > 0, main: main.textContent, mainShown: main.getBoundingClientRect().height > 0, sub: document.getElementById("privPreviewSub").textContent };
  });
  assert.deepEqual(shown, { loaded: false, main: DEFAULT_BANNER.custom_text, mainShown: true, sub: DEFAULT_BANNER.sub_text });
  // Refused before any connection, not sent and failed.
  await waitUntil(() => outcomes.length > 0, { what: "the picture's request to end" });
  assert.deepEqual([...new Set(outcomes)], ["csp"]);
});

// A picture file drawn in the page: one colour, the given size and type.
async function pictureFile(page, width, height, type) {
  const base64 = await page.evaluate(({ width, height, type }) => {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d");
    ctx.fillStyle = "rgb(200, 40, 90)";
    ctx.fillRect(0, 0, width, height);
    return canvas.toDataURL(type, 0.95).split(",")[1];
  }, { width, height, type });
  return { name: `logo-${width}x${height}.${type.split("/")[1]}`, mimeType: type, buffer: Buffer.from(base64, "base64") };
}

// A 1 by 1 GIF with one white pixel.
const GIF_1X1 = { name: "dot.gif", mimeType: "image/gif", buffer: Buffer.from("R0lGODlhAQABAIAAAP///wAAACH5BAAAAAAALAAAAAABAAEAAAICRAEAOw==", "base64") };

// The held picture: its data URL's head, its size and the colour at its centre.
function readHeldPicture(page) {
  return page.evaluate(async () => {
    const img = new Image();
    img.src = currentPrivacyImageB64;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    ctx.drawImage(img, 0, 0);
    const centre = Array.from(ctx.getImageData(Math.floor(img.naturalWidth / 2), Math.floor(img.naturalHeight / 2), 1, 1).data.slice(0, 3));
    return { head: currentPrivacyImageB64.slice(0, 22), width: img.naturalWidth, height: img.naturalHeight, centre };
  });
}

test("a chosen picture is held as a PNG within 720 by 480, shown in the preview, and not yet sent", async (t) => {
  const { page } = await policiesTab(t);
  const saves = [];
  page.on("request", (r) => { if (r.method() === "POST" && new URL(r.url()).pathname === BANNER) saves.push(r.postData()); });
  const pictures = [
    // name, file, stored size, colour at the centre (null: not checked)
    ["tall PNG", () => pictureFile(page, 1000, 2000, "image/png"), [240, 480], [200, 40, 90]],
    ["large JPEG", () => pictureFile(page, 1440, 960, "image/jpeg"), [720, 480], [200, 40, 90]],
    ["small WebP stays", () => pictureFile(page, 300, 200, "image/webp"), [300, 200], [200, 40, 90]],
    ["GIF", async () => GIF_1X1, [1, 1], [255, 255, 255]]
  ];
  for (const [name, file, [width, height], centre] of pictures) {
    await t.test(name, async () => {
      await clearToasts(page);
      await page.setInputFiles("#privImageInput", await file());
      assert.equal((await waitForToast(page, "image loaded")).text, IMAGE_LOADED_TOAST);
      const held = await readHeldPicture(page);
      assert.equal(held.head, "data:image/png;base64,");
      assert.deepEqual([held.width, held.height], [width, height]);
      assert.ok(held.centre.every((v, i) => Math.abs(v - centre[i]) <= 6), JSON.stringify(held.centre));
      const shown = await readDesigner(page);
      assert.equal(shown.preview.image, shown.form.image_b64);
      // The preview keeps the picture within 55 % of the box's width and 48 % of its height.
      const fits = await page.evaluate(() => {
        const box = document.getElementById("privLivePreviewBox").getBoundingClientRect();
        const img = document.getElementById("privPreviewImg").getBoundingClientRect();
        return img.width <= box.width * 0.55 + 1 && img.height <= box.height * 0.48 + 1 && img.width > 0;
      });
      assert.ok(fits);
    });
  }
  await t.test("a file that is not a picture keeps the held one", async () => {
    const before = await page.evaluate(() => currentPrivacyImageB64);
    await clearToasts(page);
    await page.setInputFiles("#privImageInput", { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("not a picture") });
    const toast = await waitForToast(page, "Could not load the image");
    assert.equal(toast.error, true);
    assert.equal(await page.evaluate(() => currentPrivacyImageB64), before);
  });
  await t.test("choosing nothing keeps the held picture", async () => {
    const before = await page.evaluate(() => currentPrivacyImageB64);
    await clearToasts(page);
    await page.setInputFiles("#privImageInput", []);
    await page.evaluate(() => handlePrivacyImageUpload(document.getElementById("privImageInput")));
    assert.deepEqual(await toastTexts(page), []);
    assert.equal(await page.evaluate(() => currentPrivacyImageB64), before);
  });
  await t.test("removing the picture empties the held one and the file input", async () => {
    await page.click("#btnPrivacyClearImage");
    const shown = await readDesigner(page);
    assert.equal(shown.form.image_b64, "");
    assert.equal(shown.preview.image, null);
    assert.equal(await page.$eval("#privImageInput", (el) => el.files.length), 0);
  });
  assert.deepEqual(saves, []);
});

test("saving the banner sends the form as typed; reset sends nothing and the stored design returns", async (t) => {
  const { page } = await policiesTab(t);
  await page.setInputFiles("#privImageInput", await pictureFile(page, 1440, 960, "image/png"));
  await waitForToast(page, "image loaded");
  await page.fill("#privMainText", "  Maintenance  ");
  await page.fill("#privSubText", "");
  await page.fill("#privBgColor", "#1A2B3C");
  await page.fill("#privTextColor", "");
  const sent = nextRequestBody(page, BANNER);
  await page.click("#btnPrivacySave");
  const { body, headers } = await sent;
  const image = await page.evaluate(() => currentPrivacyImageB64);
  assert.deepEqual(body, { custom_text: "  Maintenance  ", sub_text: "", bg_color: "#1A2B3C", text_color: "#ffffff", image_b64: image });
  assert.equal(headers["content-type"], "application/json");
  assert.equal((await waitForToast(page, "Custom Blank Screen saved")).text, BANNER_SAVED_TOAST);
  assert.deepEqual(stack.gateway.state.privacyBanner, { custom_text: "  Maintenance  ", sub_text: "", bg_color: "#1a2b3c", text_color: "#ffffff", image_b64: image });

  // Reset puts the defaults into the form and sends nothing.
  const saves = [];
  page.on("request", (r) => { if (r.method() === "POST" && new URL(r.url()).pathname === BANNER) saves.push(r.postData()); });
  await page.click("#btnPrivacyReset");
  const reset = await readDesigner(page);
  assert.deepEqual(reset.form, { ...DEFAULT_BANNER, bg_picker: "#000000", text_picker: "#ffffff" });
  assert.deepEqual([reset.preview.main, reset.preview.sub, reset.preview.background, reset.preview.image], [DEFAULT_BANNER.custom_text, DEFAULT_BANNER.sub_text, "rgb(0, 0, 0)", null]);
  // Leaving and opening the tab again brings back the stored design.
  await page.click('#navTabs .tab-btn[data-tab="users"]');
  await page.click('#navTabs .tab-btn[data-tab="policies"]');
  await page.waitForFunction(() => document.getElementById("privMainText").value === "  Maintenance  ");
  const back = await readDesigner(page);
  assert.deepEqual(back.form, { custom_text: "  Maintenance  ", sub_text: "", bg_color: "#1a2b3c", bg_picker: "#1a2b3c", text_color: "#ffffff", text_picker: "#ffffff", image_b64: image });
  assert.equal(back.preview.image, image);
  assert.deepEqual(saves, []);

  const failures = [
    ["refused", () => stack.gateway.control.failNext({ path: BANNER, method: "POST", status: 400, body: { error: "bg_color must be a colour" } }), "⚠️ Failed to save custom Blank Screen"],
    ["no answer", () => page.route("**/api/v1/settings/privacy-banner", (route) => (route.request().method() === "POST" ? route.abort("connectionrefused") : route.fallback()), { times: 1 }), "⚠️ Failed to fetch"]
  ];
  for (const [name, setup, toast] of failures) {
    await t.test(name, async () => {
      await clearToasts(page);
      await setup();
      await page.fill("#privMainText", `Not saved: ${name}`);
      await page.click("#btnPrivacySave");
      await page.waitForFunction(() => document.querySelector("#toastContainer .toast"));
      assert.deepEqual(await toastTexts(page), [toast]);
      assert.equal(stack.gateway.state.privacyBanner.custom_text, "  Maintenance  ");
    });
  }
});

// The session's messages of one type from index `from` on, once a marker of this test's own
// (a type the host ignores) shows that everything the page sent before it has arrived.
let markers = 0;
async function messagesUpTo(sessionId, page, from, type) {
  const marker = { type: "test_marker", n: ++markers };
  await page.evaluate((m) => sendInput(activeStreamWS, m), marker);
  const isMarker = (m) => m.type === marker.type && m.n === marker.n;
  const read = () => stack.gateway.control.inputLog(sessionId).slice(from).filter((m) => isMarker(m) || m.type === type);
  const list = await waitForHost(read, (seen) => seen.some(isMarker), `the marker ${marker.n}`);
  return list.slice(0, list.findIndex(isMarker));
}

test("saving while a session has its screen blanked draws the remote curtain again; unblanked nothing is sent", async (t) => {
  stack.gateway.control.reset();
  stack.gateway.control.setDirectMode("off");
  const { page, errors } = await sessionConsole(t, stack);
  const reply = await connect(page, onlineStreamer(stack.gateway));
  await waitForLatency(page, RELAY_LABEL);
  const sessionId = reply.session_id;

  let from = inputCount(stack.gateway, sessionId);
  await page.click("#btnBlankScreen");
  assert.deepEqual(await messagesUpTo(sessionId, page, from, "blank_screen"), [{ type: "blank_screen", enabled: true }]);

  // The designer sits under the session window; its save is run as its button would.
  await page.evaluate(() => { document.getElementById("privMainText").value = "Curtain v2"; });
  from = inputCount(stack.gateway, sessionId);
  await page.evaluate(() => savePrivacyBannerConfig());
  await waitForToast(page, "Custom Blank Screen saved");
  assert.deepEqual(await messagesUpTo(sessionId, page, from, "blank_screen"), [{ type: "blank_screen", enabled: true }]);
  assert.equal(stack.gateway.state.privacyBanner.custom_text, "Curtain v2");

  // A refused save sends nothing.
  stack.gateway.control.failNext({ path: BANNER, method: "POST", status: 500 });
  from = inputCount(stack.gateway, sessionId);
  await page.evaluate(() => savePrivacyBannerConfig());
  await waitForToast(page, "Failed to save custom Blank Screen");
  assert.deepEqual(await messagesUpTo(sessionId, page, from, "blank_screen"), []);

  await page.click("#btnBlankScreen");
  await clearToasts(page);
  from = inputCount(stack.gateway, sessionId);
  await page.evaluate(() => savePrivacyBannerConfig());
  await waitForToast(page, "Custom Blank Screen saved");
  assert.deepEqual(await messagesUpTo(sessionId, page, from, "blank_screen"), []);
  assert.deepEqual(errors, []);
});

test("a new session turns host audio on only while the audio switch is on", async (t) => {
  stack.gateway.control.reset();
  stack.gateway.control.setDirectMode("off");
  stack.gateway.state.policies[0].allow_audio = false;
  const { page } = await sessionConsole(t, stack);
  await page.waitForFunction(() => document.getElementById("polAudio").checked === false);
  const streamer = onlineStreamer(stack.gateway);
  for (const [name, audioOn] of [["switch off", false], ["switch on", true]]) {
    await t.test(name, async () => {
      if (audioOn) {
        await page.evaluate(() => { document.getElementById("polAudio").checked = true; });
      }
      const reply = await connect(page, streamer);
      await waitForLatency(page, RELAY_LABEL);
      const toggles = await messagesUpTo(reply.session_id, page, 0, "audio_toggle");
      assert.deepEqual(toggles, audioOn ? [{ type: "audio_toggle", enabled: true }] : []);
      await page.evaluate(() => disconnectSession());
    });
  }
});

test("screenshot of the policies tab", async (t) => {
  const { page } = await policiesTab(t, { contextOptions: { viewport: { width: 1280, height: 1100 } } });
  await page.setInputFiles("#privImageInput", await pictureFile(page, 640, 240, "image/png"));
  await waitForToast(page, "image loaded");
  await clearToasts(page);
  await page.screenshot({ path: path.join(resultsDir, "admin-policies.png"), fullPage: true });
  // Narrow: the designer's columns stack.
  await page.setViewportSize({ width: 800, height: 1100 });
  const stacked = await page.evaluate(() => {
    const form = document.querySelector(".privacy-form").getBoundingClientRect();
    const preview = document.querySelector(".privacy-preview").getBoundingClientRect();
    return preview.top >= form.bottom;
  });
  assert.ok(stacked);
  await page.screenshot({ path: path.join(resultsDir, "admin-policies-narrow.png"), fullPage: true });
});
