'use strict';
// The fleet, operators, policy, sessions and audit trail that the demo gateway starts with.
// Names and ids are fixed so tests can rely on them; times are relative to the moment of seeding.

const MINUTE = 60 * 1000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const AGENT_VERSION = '3.7.4';

const STREAMERS = [
  {
    id: '3f6c2a10-8e4b-4d2a-9b1e-5c7d0e2f4a11', name: 'Finance-WS-07', hostname: 'FIN-WS-07', status: 'online',
    platform: 'windows', os_version: 'Windows 11 Pro 23H2 (22631)', internal_ip: '10.20.2.57', direct_port: 7081,
    public_ip: '198.51.100.23', displays: 3, memory_usage: 11873.4, heartbeatAgo: 2000,
    mac_addr: '3C:52:82:6A:1F:C4', agent_version: '3.7.4',
  },
  {
    id: '8a1d5e77-2c90-4b6f-a3d4-19e0c7b25f62', name: 'Design-MBP-14', hostname: 'design-mbp-14.local', status: 'online',
    platform: 'darwin', os_version: 'macOS 14.5 Sonoma (arm64)', internal_ip: '10.20.1.34', direct_port: 7081,
    public_ip: '198.51.100.23', displays: 2, memory_usage: 12288.5, heartbeatAgo: 4000,
    mac_addr: 'A4:83:E7:1C:52:9D', agent_version: '3.7.4',
  },
  {
    id: 'd04b9f3e-61a2-47c8-8e15-b7a3c2d90e48', name: 'build-runner-02', hostname: 'build-runner-02', status: 'online',
    platform: 'linux', os_version: 'Ubuntu 22.04.4 LTS (x86_64)', internal_ip: '10.20.3.12', direct_port: 7081,
    public_ip: '', displays: 1, memory_usage: 23011.0, heartbeatAgo: 1000,
    mac_addr: '52:54:00:9A:3C:7E', agent_version: '3.7.2',
  },
  {
    id: '71e8c3a5-4f0d-4b92-b6c1-0a5d8e2f7c93', name: 'Reception-PC', hostname: 'RECEPTION-01', status: 'offline',
    platform: 'windows', os_version: 'Windows 10 Pro 22H2 (19045)', internal_ip: '10.20.2.14', direct_port: 7081,
    public_ip: '198.51.100.23', displays: 1, memory_usage: 3120.8, heartbeatAgo: 2 * DAY + 3 * HOUR,
    mac_addr: '00:1A:A0:4B:77:E2', agent_version: '3.7.2',
  },
  {
    id: 'b5f29a04-9d3e-4c61-a8f7-3e1b6d0c4a25', name: 'Lab-iMac-21', hostname: 'lab-imac-21.local', status: 'offline',
    platform: 'darwin', os_version: 'macOS 13.6.7 Ventura (x86_64)', internal_ip: '10.20.4.21', direct_port: 7081,
    public_ip: '', displays: 1, memory_usage: 6402.3, heartbeatAgo: 5 * HOUR + 12 * MINUTE,
    mac_addr: 'F0:18:98:2D:6B:10', agent_version: '3.7.4',
  },
  {
    id: '2c7e0b91-3a4f-4d85-9f26-c8b1e5a7d304', name: 'qa-fedora-05', hostname: 'qa-fedora-05', status: 'online',
    platform: 'linux', os_version: 'Fedora Linux 40 (Workstation Edition)', internal_ip: '10.20.3.45', direct_port: 7081,
    public_ip: '203.0.113.58', displays: 2, memory_usage: 22871.9, heartbeatAgo: 3000,
    mac_addr: 'B4:2E:99:7C:05:D3', agent_version: '3.7.4',
  },
  // An agent on a platform the console has no class for; it reports no memory figure and no
  // STUN-mapped address, and its inventory has no disk list and an idle processor.
  {
    id: '6d3a9c58-0b7e-4f12-8a46-e91c27b5d0f3', name: 'kiosk-bsd-01', hostname: 'kiosk-bsd-01.lobby', status: 'online',
    platform: 'freebsd', os_version: 'FreeBSD 14.1-RELEASE (amd64)', internal_ip: '10.20.6.8', direct_port: 7081,
    displays: 1, heartbeatAgo: 5000, mac_addr: '58:9C:FC:0A:41:7B', agent_version: '3.7.4',
  },
  // An early agent that reported almost nothing: an empty platform text, no host name, address, OS version,
  // memory, MAC address or heartbeat time.
  {
    id: 'f19b6e02-7c4d-4a38-b2e5-3d80a1c96e47', name: 'Warehouse-Scanner', status: 'offline', platform: '',
    direct_port: 7081, displays: 1, agent_version: '3.6.0',
  },
];

// What each seeded computer's agent reports as its hardware and operating system.
const AGENT_PROFILES = {
  '3f6c2a10-8e4b-4d2a-9b1e-5c7d0e2f4a11': {
    OSName: 'Microsoft Windows 11 Pro', OSVersion: '10.0.22631', OSBuild: '22631.3737', Username: 'CORP\\m.lindqvist',
    CPUName: '12th Gen Intel(R) Core(TM) i7-12700 @ 2.10GHz', CPUCores: 12, cpus: 20, CPULoad: 18.6,
    GPUName: 'Intel(R) UHD Graphics 770', Manufacturer: 'Dell Inc.', Model: 'OptiPlex 7000', Serial: '7XK2QF3',
    TotalRAMGB: 32, FreeRAMGB: 20.4, bootAgo: 26 * HOUR,
    Disks: [{ Drive: 'C:', FreeGB: 211.4, SizeGB: 475.8 }, { Drive: 'D:', FreeGB: 802.1, SizeGB: 931.5 }],
  },
  '8a1d5e77-2c90-4b6f-a3d4-19e0c7b25f62': {
    OSName: 'macOS Sonoma', OSVersion: '14.5', OSBuild: '23F79', Username: 'a.nakamura',
    CPUName: 'Apple M3 Pro', CPUCores: 11, cpus: 11, CPULoad: 9.2, GPUName: 'Apple M3 Pro (14-core GPU)',
    Manufacturer: 'Apple Inc.', Model: 'MacBook Pro (14-inch, Nov 2023)', Serial: 'K7QJ2X4W9P',
    TotalRAMGB: 18, FreeRAMGB: 5.9, bootAgo: 4 * DAY + 2 * HOUR,
    Disks: [{ Drive: 'Macintosh HD', FreeGB: 287.3, SizeGB: 494.4 }],
  },
  'd04b9f3e-61a2-47c8-8e15-b7a3c2d90e48': {
    OSName: 'Ubuntu 22.04.4 LTS', OSVersion: '22.04.4', OSBuild: '6.5.0-41-generic', Username: 'ci',
    CPUName: 'AMD EPYC 7443P 24-Core Processor', CPUCores: 24, cpus: 48, CPULoad: 63.1, GPUName: 'ASPEED Graphics Family',
    Manufacturer: 'Supermicro', Model: 'AS-1114S-WN10RT', Serial: 'S412773X0B',
    TotalRAMGB: 128, FreeRAMGB: 101.5, bootAgo: 17 * DAY,
    Disks: [{ Drive: '/', FreeGB: 612.8, SizeGB: 915.7 }, { Drive: '/srv/builds', FreeGB: 1404.2, SizeGB: 3725.3 }],
  },
  '71e8c3a5-4f0d-4b92-b6c1-0a5d8e2f7c93': {
    OSName: 'Microsoft Windows 10 Pro', OSVersion: '10.0.19045', OSBuild: '19045.4529', Username: 'CORP\\reception',
    CPUName: 'Intel(R) Core(TM) i5-8500T CPU @ 2.10GHz', CPUCores: 6, cpus: 6, CPULoad: 4.0,
    GPUName: 'Intel(R) UHD Graphics 630', Manufacturer: 'HP', Model: 'EliteDesk 800 G4 DM 35W', Serial: 'MXL8472K2Q',
    TotalRAMGB: 16, FreeRAMGB: 9.2, bootAgo: 3 * DAY,
    Disks: [{ Drive: 'C:', FreeGB: 142.7, SizeGB: 237.9 }],
  },
  'b5f29a04-9d3e-4c61-a8f7-3e1b6d0c4a25': {
    OSName: 'macOS Ventura', OSVersion: '13.6.7', OSBuild: '22G720', Username: 'lab',
    CPUName: 'Intel(R) Core(TM) i5-10500 CPU @ 3.10GHz', CPUCores: 6, cpus: 12, CPULoad: 2.5,
    GPUName: 'AMD Radeon Pro 5300 4 GB', Manufacturer: 'Apple Inc.', Model: 'iMac (Retina 5K, 27-inch, 2020)',
    Serial: 'C02DK1ZPPN5T', TotalRAMGB: 16, FreeRAMGB: 8.8, bootAgo: 9 * DAY,
    Disks: [{ Drive: 'Macintosh HD', FreeGB: 301.2, SizeGB: 476.7 }],
  },
  '2c7e0b91-3a4f-4d85-9f26-c8b1e5a7d304': {
    OSName: 'Fedora Linux 40 (Workstation Edition)', OSVersion: '40', OSBuild: '6.9.7-200.fc40.x86_64', Username: 'qa',
    CPUName: '13th Gen Intel(R) Core(TM) i7-13700K', CPUCores: 16, cpus: 24, CPULoad: 27.8,
    GPUName: 'NVIDIA GeForce RTX 4060', Manufacturer: 'Micro-Star International Co., Ltd.', Model: 'MS-7E06',
    Serial: 'To be filled by O.E.M.', TotalRAMGB: 64, FreeRAMGB: 41.3, bootAgo: 2 * DAY + 7 * HOUR,
    Disks: [{ Drive: '/', FreeGB: 188.6, SizeGB: 475.9 }, { Drive: '/home', FreeGB: 702.5, SizeGB: 931.4 }],
  },
  '6d3a9c58-0b7e-4f12-8a46-e91c27b5d0f3': {
    OSName: 'FreeBSD', OSVersion: '14.1-RELEASE', OSBuild: 'GENERIC amd64', Username: 'kiosk',
    CPUName: 'Intel(R) Celeron(R) J4125 CPU @ 2.00GHz', CPUCores: 4, cpus: 4, CPULoad: 0,
    GPUName: 'Intel(R) UHD Graphics 600', Manufacturer: 'Protectli', Model: 'VP2410', Serial: 'PRT2410-00871',
    TotalRAMGB: 8, FreeRAMGB: 6.1, bootAgo: 41 * DAY,
  },
};

// Computers whose streamer runs the "lean" host profile from the start; every other one runs
// "standard". None: the only online Windows computer (Finance-WS-07) and the only online Mac
// (Design-MBP-14) are the ones that tests and benchmarks pick for the standard behaviour.
const HOST_PROFILES = {};

const GROUPS = [
  { id: 1, name: 'Default User Group', description: 'All gateway operators', created_at: '2024-01-08T09:12:00Z' },
  { id: 2, name: 'IT Operations', description: 'Tier 1 and tier 2 workstation support', created_at: '2024-01-15T14:30:00Z' },
  { id: 3, name: 'Finance Support', description: '', created_at: '2024-03-04T10:05:00Z' },
];

const USERS = [
  { id: 1, username: 'admin', name: 'Administrator', email: 'admin@orva.local', role: 'admin', group_id: 1, two_factor_on: true, created_at: '2024-01-08T09:10:00Z', lastLoginAgo: DAY },
  { id: 2, name: 'Maria Lindqvist', email: 'maria.lindqvist@example.com', role: 'member', group_id: 2, two_factor_on: true, created_at: '2024-02-12T08:41:00Z', lastLoginAgo: 15 * MINUTE },
  { id: 3, name: 'Tom Okafor', email: 'tom.okafor@example.com', role: 'admin', group_id: 2, two_factor_on: true, created_at: '2024-02-12T08:55:00Z', lastLoginAgo: 3 * HOUR },
  { id: 4, name: 'Priya Raman', email: 'priya.raman@example.com', role: 'member', group_id: 3, two_factor_on: false, created_at: '2024-05-27T16:20:00Z', lastLoginAgo: 4 * DAY },
  { id: 5, name: 'Jonas Weber', email: 'jonas.weber@example.com', role: 'member', group_id: 1, two_factor_on: false, created_at: '2024-06-03T11:02:00Z', lastLoginAgo: null },
];

const POLICY = {
  id: 1, user_group_id: 1, streamer_group_id: 1, file_direction: 'both', max_duration_min: 120,
  allow_clipboard: true, allow_audio: true, allow_recording: true, enforce_watermark: false,
};

const PRIVACY_BANNER = {
  custom_text: 'ORVA Remote Maintenance in Progress',
  sub_text: 'Please do not turn off or unplug your computer.',
  bg_color: '#000000',
  text_color: '#ffffff',
  image_b64: '',
};

// Newest first, as the ledger lists them. `sizes` are the recorded screen sizes (two when the
// remote screen changed resolution during the session).
const SESSIONS = [
  { id: '9b2e4c71-0d3a-4f58-a6e2-71c9d4b08f3e', status: 'active', user_email: 'maria.lindqvist@example.com', streamer_id: '3f6c2a10-8e4b-4d2a-9b1e-5c7d0e2f4a11', streamer_name: 'Finance-WS-07', relay_addr: '10.20.0.5:7080', startedAgo: 14 * MINUTE, durationMs: null, bytes_sent: 48512331, bytes_recv: 1204118, recorded: false },
  { id: 'c41f7a09-5e62-4b1d-8f3a-2d9e6b70c154', status: 'ended', user_email: 'tom.okafor@example.com', streamer_id: 'd04b9f3e-61a2-47c8-8e15-b7a3c2d90e48', streamer_name: 'build-runner-02', relay_addr: '10.20.0.5:7080', startedAgo: 3 * HOUR, durationMs: 22 * MINUTE, bytes_sent: 212904775, bytes_recv: 3881204, recorded: true, sizes: [[640, 360]] },
  { id: '5a8d3e26-b7c1-4e09-9d54-f02a6c83e71b', status: 'ended', user_email: 'maria.lindqvist@example.com', streamer_id: '8a1d5e77-2c90-4b6f-a3d4-19e0c7b25f62', streamer_name: 'Design-MBP-14', relay_addr: '10.20.0.5:7080', startedAgo: DAY + 2 * HOUR, durationMs: 9 * MINUTE, bytes_sent: 97113002, bytes_recv: 2045776, recorded: true, sizes: [[640, 400], [800, 500]] },
  { id: 'e7034b9c-2f18-46ad-b5c0-8d61a9f2e4d7', status: 'ended', user_email: 'admin@orva.local', streamer_id: '71e8c3a5-4f0d-4b92-b6c1-0a5d8e2f7c93', streamer_name: 'Reception-PC', relay_addr: '10.20.0.6:7080', startedAgo: 2 * DAY + HOUR, durationMs: 4 * MINUTE, bytes_sent: 15802441, bytes_recv: 611090, recorded: false },
  { id: '18c6f0d2-94a7-4b3e-a1d8-6e5b27c09f84', status: 'ended', user_email: 'priya.raman@example.com', streamer_id: '2c7e0b91-3a4f-4d85-9f26-c8b1e5a7d304', streamer_name: 'qa-fedora-05', relay_addr: '10.20.0.6:7080', startedAgo: 4 * DAY, durationMs: 37 * MINUTE, bytes_sent: 301556870, bytes_recv: 7220915, recorded: true, sizes: [[800, 450]] },
];

// Newest first, as the audit view lists them.
const AUDIT = [
  { ago: 14 * MINUTE, user_email: 'maria.lindqvist@example.com', action: 'SESSION_CONNECT', target: 'Finance-WS-07', ip_address: '10.20.5.31', details: 'Relay session 9b2e4c71 opened (3 displays)' },
  { ago: 15 * MINUTE, user_email: 'maria.lindqvist@example.com', action: 'AUTH_LOGIN', target: 'maria.lindqvist@example.com', ip_address: '10.20.5.31', details: 'Login succeeded' },
  { ago: 3 * HOUR, user_email: 'tom.okafor@example.com', action: 'SESSION_CONNECT', target: 'build-runner-02', ip_address: '10.20.5.18', details: 'Relay session c41f7a09 opened (1 display)' },
  { ago: DAY, user_email: 'admin@orva.local', action: 'POLICY_UPDATE', target: 'Default User Group ➔ Default Computers', ip_address: '10.20.5.2', details: 'Session recording enabled (7-day retention)' },
  { ago: DAY + 5 * MINUTE, user_email: 'admin@orva.local', action: 'AUTH_LOGIN', target: 'admin@orva.local', ip_address: '10.20.5.2', details: 'Login succeeded' },
  { ago: 4 * DAY, user_email: 'priya.raman@example.com', action: 'SESSION_CONNECT', target: 'qa-fedora-05', ip_address: '10.20.5.44', details: 'Relay session 18c6f0d2 opened (2 displays)' },
  { ago: 5 * DAY, user_email: 'system', action: 'STREAMER_ENROLL', target: 'qa-fedora-05', ip_address: '10.20.3.45', details: 'Agent 3.7.4 enrolled' },
  { ago: 6 * DAY, user_email: 'admin@orva.local', action: 'USER_CREATE', target: 'priya.raman@example.com', ip_address: '10.20.5.2', details: 'Role member, group #3' },
];

const STUN = { requests: 1284, lastClient: '198.51.100.23:50311' };

const iso = (ms) => new Date(ms).toISOString();

/** Fresh, independent copies of every seeded collection, with times relative to `now`. */
function createSeed(now) {
  const streamers = STREAMERS.map(({ heartbeatAgo, ...s }) => (heartbeatAgo == null ? { ...s } : { ...s, last_heartbeat_at: iso(now - heartbeatAgo) }));
  const agentProfiles = new Map(Object.entries(AGENT_PROFILES).map(([id, p]) => {
    const { bootAgo, ...rest } = structuredClone(p);
    return [id, { ...rest, LastBoot: iso(now - bootAgo) }];
  }));
  const users = USERS.map(({ lastLoginAgo, ...u }) => ({ ...u, last_login_at: lastLoginAgo == null ? '' : iso(now - lastLoginAgo) }));
  const sessions = SESSIONS.map(({ startedAgo, durationMs, recorded, sizes, ...s }) => ({
    ...s,
    started_at: iso(now - startedAgo),
    ended_at: durationMs == null ? '' : iso(now - startedAgo + durationMs),
    recording_path: recorded ? `/var/lib/orva/recordings/${s.id}.orvarec` : '',
    // Not listed: what the recording frames are painted from, and when live traffic counting began.
    recordingSizes: sizes || [[640, 360]],
    platform: STREAMERS.find((x) => x.id === s.streamer_id).platform,
    liveSince: now,
  }));
  const audit = AUDIT.map(({ ago, ...a }, i) => ({ id: AUDIT.length - i, timestamp: iso(now - ago), ...a }));
  return {
    streamers,
    agentProfiles,
    users,
    groups: structuredClone(GROUPS),
    policies: [{ ...POLICY }],
    privacyBanner: { ...PRIVACY_BANNER },
    sessions,
    audit,
    stun: { ...STUN },
    hostProfiles: new Map(Object.entries(HOST_PROFILES)),
  };
}

module.exports = { createSeed, AGENT_VERSION, PRIVACY_BANNER };
