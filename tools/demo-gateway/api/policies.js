'use strict';
// The access policy rule and the privacy banner (the blank-screen curtain's design).

const { fail, jsonReply } = require('../http');

const FILE_DIRECTIONS = ['both', 'download', 'upload', 'disabled'];
const POLICY_SWITCHES = ['allow_clipboard', 'allow_audio', 'allow_recording', 'enforce_watermark'];
const COLOR_PATTERN = /^#[0-9A-Fa-f]{6}$/;
const IMAGE_PATTERN = /^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/]+={0,2}$/;
const MAX_IMAGE_CHARS = 4 * 1024 * 1024;
const MAX_BANNER_TEXT = 300;

function listPolicies({ state }) {
  return jsonReply(200, state.policies.map((p) => ({ ...p })));
}

function savePolicy(ctx) {
  const { state, user } = ctx;
  const body = ctx.json();
  const id = body.id ?? 1;
  const rule = state.policies.find((p) => p.id === id);
  if (!rule) fail(404, 'Policy rule not found');
  for (const key of ['user_group_id', 'streamer_group_id']) {
    if (body[key] != null && body[key] !== rule[key]) fail(400, `${key} of rule ${id} cannot be changed`);
  }
  const next = { ...rule };
  if (body.file_direction !== undefined) {
    if (!FILE_DIRECTIONS.includes(body.file_direction)) fail(400, `file_direction must be one of ${FILE_DIRECTIONS.join(', ')}`);
    next.file_direction = body.file_direction;
  }
  if (body.max_duration_min !== undefined) {
    const v = body.max_duration_min;
    if (!Number.isInteger(v) || v < 0 || v > 1440) fail(400, 'max_duration_min must be a whole number of minutes from 0 to 1440');
    next.max_duration_min = v;
  }
  for (const key of POLICY_SWITCHES) {
    if (body[key] === undefined) continue;
    if (typeof body[key] !== 'boolean') fail(400, `${key} must be true or false`);
    next[key] = body[key];
  }
  const changed = Object.keys(next).filter((k) => next[k] !== rule[k]);
  Object.assign(rule, next);
  state.addAudit({
    user_email: user.email, action: 'POLICY_UPDATE', target: `Rule #${rule.id}`, ip_address: ctx.ip,
    details: changed.length ? changed.map((k) => `${k}=${rule[k]}`).join(', ') : 'Saved without changes',
  });
  return jsonReply(200, { success: true, policy: { ...rule } });
}

function getBanner({ state }) {
  return jsonReply(200, { ...state.privacyBanner });
}

function saveBanner(ctx) {
  const { state, user } = ctx;
  const body = ctx.json();
  const next = {};
  for (const key of ['custom_text', 'sub_text']) {
    if (typeof body[key] !== 'string') fail(400, `${key} must be text`);
    if (body[key].length > MAX_BANNER_TEXT) fail(400, `${key} is too long (at most ${MAX_BANNER_TEXT} characters)`);
    next[key] = body[key];
  }
  for (const key of ['bg_color', 'text_color']) {
    if (typeof body[key] !== 'string' || !COLOR_PATTERN.test(body[key])) fail(400, `${key} must be a colour such as #1a2b3c`);
    next[key] = body[key].toLowerCase();
  }
  const image = body.image_b64 ?? '';
  if (typeof image !== 'string') fail(400, 'image_b64 must be text');
  if (image.length > MAX_IMAGE_CHARS) fail(413, 'Banner image is too large');
  if (image !== '' && !IMAGE_PATTERN.test(image)) fail(400, 'image_b64 must be a base64 data URL of a PNG, JPEG, GIF or WebP image');
  next.image_b64 = image;
  state.privacyBanner = next;
  state.addAudit({
    user_email: user.email, action: 'PRIVACY_BANNER_UPDATE', target: 'Blank screen curtain', ip_address: ctx.ip,
    details: `${next.bg_color} / ${next.text_color}, ${image ? 'with' : 'without'} image`,
  });
  return jsonReply(200, { success: true });
}

const routes = [
  { method: 'GET', path: '/api/v1/policies', handler: listPolicies },
  { method: 'POST', path: '/api/v1/policies', handler: savePolicy },
  { method: 'GET', path: '/api/v1/settings/privacy-banner', handler: getBanner },
  { method: 'POST', path: '/api/v1/settings/privacy-banner', handler: saveBanner },
];

module.exports = { routes };
