'use strict';
// Streamer records: the keys the gateway lists for each computer, their types, and how a record
// is made from a partial description (the control interface adds and edits computers this way).

const crypto = require('node:crypto');
const { fail } = require('../http');
const { AGENT_VERSION } = require('./seed');

const isText = (v) => typeof v === 'string' && v.length <= 256;
const FIELDS = {
  name: isText,
  hostname: isText,
  status: isText,
  platform: isText,
  os_version: isText,
  internal_ip: isText,
  direct_port: (v) => Number.isInteger(v) && v >= 1 && v <= 65535,
  public_ip: isText,
  displays: (v) => Number.isInteger(v) && v >= 1 && v <= 16,
  memory_usage: (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0,
  last_heartbeat_at: isText,
  mac_addr: isText,
  agent_version: isText,
};

const DEFAULT_OS_VERSION = {
  windows: 'Windows 11 Pro 23H2 (22631)',
  darwin: 'macOS 14.5 Sonoma (arm64)',
  linux: 'Ubuntu 24.04 LTS (x86_64)',
};

// A locally administered MAC address derived from the id, so a new computer can be woken.
function macFromId(id) {
  const h = crypto.createHash('sha256').update(id).digest();
  return ['02', ...[...h.subarray(0, 5)].map((b) => b.toString(16).padStart(2, '0'))].join(':').toUpperCase();
}

/**
 * Applies `patch` to `record` in place: known keys only, checked types; a null value removes the
 * key, so a record can lack any key as a real agent's might.
 */
function applyStreamerPatch(record, patch) {
  if (patch === null || typeof patch !== 'object' || Array.isArray(patch)) fail(400, 'Computer fields must be a JSON object');
  for (const [key, value] of Object.entries(patch)) {
    if (key === 'id') continue;
    const check = FIELDS[key];
    if (!check) fail(400, `Unknown computer field: ${key}`);
    if (value === null) {
      delete record[key];
    } else if (!check(value)) {
      fail(400, `Invalid value for ${key}`);
    } else {
      record[key] = value;
    }
  }
  return record;
}

/** A new computer from a partial description; unspecified keys get plausible values. */
function makeStreamer(input, { now, ordinal }) {
  if (input === null || typeof input !== 'object' || Array.isArray(input)) fail(400, 'Computer fields must be a JSON object');
  const id = input.id ?? crypto.randomUUID();
  if (typeof id !== 'string' || id.length === 0 || id.length > 128) fail(400, 'Invalid value for id');
  const platform = typeof input.platform === 'string' ? input.platform : 'windows';
  const name = typeof input.name === 'string' ? input.name : `Workstation-${String(ordinal).padStart(2, '0')}`;
  const record = {
    id,
    name,
    hostname: name.toUpperCase().replace(/[^A-Z0-9-]/g, '-').slice(0, 15),
    status: 'online',
    platform,
    os_version: DEFAULT_OS_VERSION[platform] || 'Linux (x86_64)',
    internal_ip: `10.20.9.${10 + (ordinal % 240)}`,
    direct_port: 7081,
    public_ip: '',
    displays: 1,
    memory_usage: 4096.0,
    last_heartbeat_at: new Date(now).toISOString(),
    mac_addr: macFromId(id),
    agent_version: AGENT_VERSION,
  };
  return applyStreamerPatch(record, input);
}

// Generated fleets: a spread of platforms (including ones the console has no class for), states,
// sites and address lengths, the same for the same count so that benchmark runs compare.
const FLEET_PLATFORMS = ['windows', 'darwin', 'linux', 'windows', 'linux', 'freebsd', ''];
const FLEET_ROLES = ['Finance-WS', 'Design-MBP', 'build-runner', 'Reception-PC', 'Lab-iMac', 'qa-node', 'kiosk', 'warehouse-scanner'];

/** `count` generated computers; every fourth one is offline. */
function generateFleet(count, now) {
  const fleet = [];
  for (let i = 0; i < count; i++) {
    const platform = FLEET_PLATFORMS[i % FLEET_PLATFORMS.length];
    const id = `fleet-${String(i).padStart(6, '0')}`;
    fleet.push(makeStreamer({
      id,
      name: `${FLEET_ROLES[i % FLEET_ROLES.length]}-${String(i).padStart(4, '0')}`,
      platform,
      status: i % 4 === 3 ? 'offline' : 'online',
      internal_ip: `10.${20 + (i >> 16)}.${(i >> 8) & 255}.${i & 255}`,
      public_ip: i % 3 === 0 ? `198.51.100.${i % 250}` : '',
      displays: 1 + (i % 3),
      memory_usage: 2048 + (i * 37) % 30000,
    }, { now, ordinal: i + 1 }));
  }
  return fleet;
}

module.exports = { makeStreamer, applyStreamerPatch, generateFleet };
