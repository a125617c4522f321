// Recordings as the console's player uses them: JPEG frames in base64, decoded here by the same
// engine the page runs in (Chromium), plus the JPEG encoder on images that show its faults.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { createRequire } from 'node:module';
import { startGateway, client, SEEDED } from '../support/js/gateway-api.mjs';

const require = createRequire(import.meta.url);
const { encodeJpeg } = require('../../tools/demo-gateway/media/jpeg.js');

const CHROMIUM_PATH = process.env.ORVA_CHROMIUM || '/usr/bin/chromium';
let browser;
let page;

before(async () => {
  browser = await chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [
      ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
      '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  page = await browser.newPage();
  await page.route('**/*', (route) => route.abort()); // nothing here needs the network
});

after(() => browser?.close());

/**
 * Decodes base64 JPEGs in the browser as the player does (an image from a data URL) and returns
 * each one's size and the RGB values at the requested points.
 */
function decodeInBrowser(images, points = []) {
  return page.evaluate(async ({ images, points }) => {
    const results = [];
    for (const b64 of images) {
      const img = new Image();
      img.src = `data:image/jpeg;base64,${b64}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0);
      const pixels = points.map(([x, y]) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)]);
      const all = g.getImageData(0, 0, canvas.width, canvas.height).data;
      let sum = 0;
      for (let i = 0; i < all.length; i += 4) sum += all[i] + all[i + 1] + all[i + 2];
      results.push({ width: img.naturalWidth, height: img.naturalHeight, pixels, checksum: sum });
    }
    return results;
  }, { images, points });
}

function closeTo(actual, expected, tolerance, message) {
  actual.forEach((v, i) => assert.ok(Math.abs(v - expected[i]) <= tolerance, `${message}: ${actual} vs ${expected}`));
}

test('JPEG encoder: sizes that are not multiples of the block size, colours, quality', async () => {
  const quadrants = [[220, 40, 30], [30, 180, 60], [40, 70, 230], [250, 250, 250]];
  const cases = [
    { name: 'odd size, partial blocks on both edges', width: 37, height: 21, quality: 90, tolerance: 14 },
    { name: 'one pixel', width: 1, height: 1, quality: 75, tolerance: 14, single: true },
    { name: 'a column', width: 3, height: 40, quality: 85, tolerance: 18 },
    { name: 'low quality still decodes', width: 64, height: 48, quality: 5, tolerance: 60 },
  ];
  for (const c of cases) {
    const data = new Uint8Array(c.width * c.height * 3);
    const colourAt = (x, y) => (c.single ? quadrants[0] : quadrants[(y >= c.height / 2 ? 2 : 0) + (x >= c.width / 2 ? 1 : 0)]);
    for (let y = 0; y < c.height; y++) {
      for (let x = 0; x < c.width; x++) data.set(colourAt(x, y), (y * c.width + x) * 3);
    }
    const jpeg = encodeJpeg({ width: c.width, height: c.height, data }, c.quality);
    assert.deepEqual([...jpeg.subarray(0, 2), ...jpeg.subarray(-2)], [0xff, 0xd8, 0xff, 0xd9], c.name);
    // Sample away from the colour edges, where 4:2:0 chroma legitimately blurs.
    const probes = c.single ? [[0, 0]] : [[0, 0], [c.width - 1, 0], [0, c.height - 1], [c.width - 1, c.height - 1]];
    const [decoded] = await decodeInBrowser([jpeg.toString('base64')], probes);
    assert.deepEqual([decoded.width, decoded.height], [c.width, c.height], c.name);
    probes.forEach(([x, y], i) => closeTo(decoded.pixels[i], colourAt(x, y), c.tolerance, `${c.name} at ${x},${y}`));
  }
  // A busy image with many 0xFF bytes in the entropy-coded data must survive byte stuffing.
  const w = 96;
  const h = 64;
  const noise = new Uint8Array(w * h * 3);
  let seed = 12345;
  for (let i = 0; i < noise.length; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    noise[i] = seed >>> 24;
  }
  const [busy] = await decodeInBrowser([encodeJpeg({ width: w, height: h, data: noise }, 100).toString('base64')]);
  assert.deepEqual([busy.width, busy.height], [w, h]);
  assert.throws(() => encodeJpeg({ width: 0, height: 10, data: new Uint8Array(0) }), RangeError);
  assert.throws(() => encodeJpeg({ width: 10, height: 10, data: new Uint8Array(10) }), RangeError);
});

test('recordings: ordered frames of decodable JPEGs, sizes may change; deletion removes them', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);

  const res = await api.get(`/api/v1/sessions/recording?id=${encodeURIComponent(SEEDED.resizedSession)}`);
  assert.equal(res.status, 200);
  const { frames } = res.body;
  assert.ok(frames.length >= 20);
  frames.forEach((f, i) => {
    assert.equal(typeof f.t, 'number');
    if (i > 0) assert.ok(f.t > frames[i - 1].t, 'frames in playing order');
    assert.match(f.d, /^[A-Za-z0-9+/]+={0,2}$/, 'standard base64 without a data URL prefix');
  });
  assert.equal(frames[0].t, 0);

  const decoded = await decodeInBrowser(frames.map((f) => f.d));
  assert.deepEqual([decoded[0].width, decoded[0].height], [640, 400]);
  assert.deepEqual([decoded.at(-1).width, decoded.at(-1).height], [800, 500]);
  assert.ok(new Set(decoded.map((d) => d.checksum)).size > frames.length / 2, 'the picture moves');

  // A fresh session, recorded under the seeded policy, has a playable recording too.
  const session = await api.post('/api/v1/sessions/connect', { streamer_id: SEEDED.buildLinux });
  const fresh = await api.get(`/api/v1/sessions/recording?id=${session.body.session_id}`);
  assert.equal(fresh.status, 200);
  const [first] = await decodeInBrowser([fresh.body.frames[0].d]);
  assert.deepEqual([first.width, first.height], [640, 360]);

  // Deleting the recording while it is requested: the request answers 404, not stale frames.
  const pending = api.get(`/api/v1/sessions/recording?id=${SEEDED.recordedSession}`);
  assert.equal((await api.post(`/api/v1/sessions/recording/delete?id=${SEEDED.recordedSession}`)).status, 200);
  assert.equal((await pending).status, 404);
  const ledger = (await api.get('/api/v1/sessions')).body;
  assert.equal(ledger.find((s) => s.id === SEEDED.recordedSession).recording_path, '');
});
