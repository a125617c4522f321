// The REST areas as the console reads them, the mutations and their audit entries, the error
// replies, and the agent RPC's behaviour, against a real gateway on a loopback port.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startGateway, client, SEEDED } from '../support/js/gateway-api.mjs';

const STREAMER_KEYS = ['id', 'name', 'hostname', 'status', 'platform', 'os_version', 'internal_ip', 'direct_port', 'public_ip', 'displays', 'memory_usage', 'last_heartbeat_at', 'mac_addr'];

const rpc = (api, streamerId, action, params = {}) => api.post('/api/v1/streamers/rpc', { streamer_id: streamerId, action, params });

test('reads: each area answers with the keys the console reads', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);

  const streamers = (await api.get('/api/v1/streamers')).body;
  assert.ok(streamers.length >= 5);
  // One seeded agent reports almost nothing, as an early agent would; every other has every key.
  const sparse = streamers.filter((s) => s.id === SEEDED.warehouseScanner);
  assert.deepEqual(sparse.map((s) => Object.keys(s).sort()), [['agent_version', 'direct_port', 'displays', 'id', 'name', 'platform', 'status']]);
  const full = streamers.filter((s) => s.id !== SEEDED.warehouseScanner);
  for (const s of full) for (const key of STREAMER_KEYS.filter((k) => k !== 'memory_usage' && k !== 'public_ip')) assert.ok(key in s, `${s.name} lacks ${key}`);
  const kinds = new Set(streamers.map((s) => s.platform));
  assert.deepEqual([...kinds].sort(), ['', 'darwin', 'freebsd', 'linux', 'windows']);
  assert.ok(streamers.some((s) => s.status === 'online') && streamers.some((s) => s.status !== 'online'));
  assert.ok(streamers.some((s) => s.displays > 1));
  assert.ok(full.every((s) => !Number.isNaN(Date.parse(s.last_heartbeat_at))));

  const status = (await api.get('/api/v1/system/status')).body;
  assert.equal(status.total_computers, streamers.length);
  assert.equal(status.online_computers, streamers.filter((s) => s.status === 'online').length);
  assert.equal(status.server_port, gateway.port);
  for (const key of ['active_sessions', 'database_size_kb', 'stun_requests']) assert.equal(typeof status[key], 'number', key);

  const probe = (await api.get('/api/v1/stun/probe')).body;
  assert.equal(typeof probe.rtt_ms, 'number');
  assert.match(probe.mapped_address, /^\d+\.\d+\.\d+\.\d+:\d+$/);
  assert.equal(probe.total_stun_requests, status.stun_requests + 1);

  const sysinfo = (await rpc(api, SEEDED.financeWs, 'sysinfo')).body;
  for (const key of ['OSName', 'OSVersion', 'OSBuild', 'hostname', 'Username', 'LastBoot', 'CPUName', 'CPUCores', 'cpus', 'CPULoad', 'GPUName', 'displays', 'Manufacturer', 'Model', 'Serial', 'TotalRAMGB', 'FreeRAMGB', 'internal_ip']) {
    assert.ok(key in sysinfo, `sysinfo lacks ${key}`);
  }
  assert.equal(sysinfo.displays, 3);
  assert.ok(sysinfo.Disks.every((d) => typeof d.Drive === 'string' && typeof d.FreeGB === 'number' && typeof d.SizeGB === 'number'));
  for (const [id, action, key, fields] of [
    [SEEDED.designMac, 'processes', 'processes', ['Id', 'ProcessName', 'MainWindowTitle', 'MemoryMB', 'CPU']],
    [SEEDED.buildLinux, 'services', 'services', ['Name', 'DisplayName', 'Status', 'StartType']],
    [SEEDED.financeWs, 'software', 'software', ['DisplayName', 'DisplayVersion', 'Publisher', 'QuietUninstallString', 'UninstallString']],
  ]) {
    const list = (await rpc(api, id, action)).body[key];
    assert.ok(list.length > 3, action);
    for (const entry of list) for (const f of fields) assert.ok(f in entry, `${action} entry lacks ${f}`);
  }

  const users = (await api.get('/api/v1/users')).body;
  assert.ok(users.some((u) => u.role === 'admin') && users.some((u) => u.role === 'member'));
  for (const u of users) {
    assert.deepEqual(Object.keys(u).sort(), ['created_at', 'email', 'group_id', 'id', 'last_login_at', 'name', 'role', 'two_factor_on']);
  }
  const groups = (await api.get('/api/v1/groups/users')).body;
  assert.ok(groups.every((g) => typeof g.id === 'number' && 'description' in g && 'created_at' in g));

  const [policy] = (await api.get('/api/v1/policies')).body;
  assert.deepEqual(Object.keys(policy).sort(), ['allow_audio', 'allow_clipboard', 'allow_recording', 'enforce_watermark', 'file_direction', 'id', 'max_duration_min', 'streamer_group_id', 'user_group_id']);
  const banner = (await api.get('/api/v1/settings/privacy-banner')).body;
  assert.deepEqual(banner, {
    custom_text: 'ORVA Remote Maintenance in Progress', sub_text: 'Please do not turn off or unplug your computer.',
    bg_color: '#000000', text_color: '#ffffff', image_b64: '',
  });

  const sessions = (await api.get('/api/v1/sessions')).body;
  assert.ok(sessions.some((s) => s.status === 'active'));
  assert.ok(sessions.some((s) => s.recording_path) && sessions.some((s) => !s.recording_path));
  for (const s of sessions) {
    for (const key of ['id', 'status', 'user_email', 'streamer_name', 'relay_addr', 'started_at']) assert.equal(typeof s[key], 'string', key);
    assert.ok(s.bytes_sent > 0 && s.bytes_recv > 0, 'traffic figures');
  }
  assert.equal(status.active_sessions, sessions.filter((s) => s.status === 'active').length);
});

test('mutations change the state and append an audit entry', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const ip = '127.0.0.1';
  const streamer = async (id) => (await api.get('/api/v1/streamers')).body.find((s) => s.id === id);
  const processIds = async (id) => (await rpc(api, id, 'processes')).body.processes.map((p) => p.Id);

  const cases = [
    {
      name: 'wake an offline computer',
      run: () => api.post('/api/v1/streamers/wake', { streamer_id: SEEDED.receptionPc, mac_addr: '' }),
      action: 'STREAMER_WAKE', target: 'Reception-PC',
      check: async (res) => {
        assert.match(res.body.message, /Reception-PC/);
        assert.equal((await streamer(SEEDED.receptionPc)).status, 'online');
      },
    },
    {
      name: 'update one agent',
      run: () => api.post(`/api/v1/streamers/update?id=${SEEDED.buildLinux}`),
      action: 'STREAMER_UPDATE', target: 'build-runner-02',
      check: async () => assert.equal((await streamer(SEEDED.buildLinux)).agent_version, '3.7.4'),
    },
    {
      name: 'update all online agents',
      run: () => api.post('/api/v1/streamers/update?id=all'),
      action: 'STREAMER_UPDATE_ALL',
      check: async (res) => {
        const list = (await api.get('/api/v1/streamers')).body;
        assert.equal(res.body.updated_count, list.filter((s) => s.status === 'online').length);
      },
    },
    {
      name: 'end a process',
      run: () => rpc(api, SEEDED.financeWs, 'kill_process', { pid: '7312' }),
      action: 'AGENT_KILL_PROCESS', target: 'Finance-WS-07: EXCEL (PID 7312)',
      check: async (res) => {
        assert.equal(res.body.success, true);
        assert.ok(!(await processIds(SEEDED.financeWs)).includes(7312));
      },
    },
    {
      name: 'stop a service',
      run: () => rpc(api, SEEDED.buildLinux, 'service_action', { name: 'docker.service', service_action: 'stop' }),
      action: 'AGENT_SERVICE_ACTION', target: 'build-runner-02: docker.service',
      check: async (res) => {
        assert.equal(res.body.success, true);
        const services = (await rpc(api, SEEDED.buildLinux, 'services')).body.services;
        assert.equal(services.find((s) => s.Name === 'docker.service').Status, 'inactive (dead)');
      },
    },
    {
      name: 'uninstall with the registered quiet command',
      run: () => rpc(api, SEEDED.financeWs, 'uninstall_software', { name: 'Notepad++ (64-bit x64)', uninstall_string: '"C:\\Program Files\\Notepad++\\uninstall.exe" /S' }),
      action: 'AGENT_UNINSTALL', target: 'Finance-WS-07: Notepad++ (64-bit x64)',
      check: async (res) => {
        assert.equal(res.body.success, true);
        const software = (await rpc(api, SEEDED.financeWs, 'software')).body.software;
        assert.ok(!software.some((s) => s.DisplayName.startsWith('Notepad++')));
      },
    },
    {
      name: 'run a shell command',
      run: () => rpc(api, SEEDED.designMac, 'exec_terminal', { command: 'whoami', shell: 'sh' }),
      action: 'AGENT_EXEC', target: 'Design-MBP-14: sh',
      check: async (res) => assert.deepEqual([res.body.output, res.body.exit_code], ['a.nakamura', 0]),
    },
    {
      name: 'create an operator',
      run: () => api.post('/api/v1/users/create', { name: 'Lena Fischer', email: 'lena.fischer@example.com', password: '  long-enough-1  ', role: 'member', group_id: 2 }),
      action: 'USER_CREATE', target: 'lena.fischer@example.com',
      check: async (res) => {
        assert.equal(res.status, 201);
        const created = (await api.get('/api/v1/users')).body.find((u) => u.email === 'lena.fischer@example.com');
        assert.deepEqual([created.name, created.role, created.group_id, created.last_login_at], ['Lena Fischer', 'member', 2, '']);
      },
    },
    {
      name: 'delete an operator',
      run: () => api.post('/api/v1/users/delete?id=5'),
      action: 'USER_DELETE', target: 'jonas.weber@example.com',
      check: async () => assert.ok(!(await api.get('/api/v1/users')).body.some((u) => u.id === 5)),
    },
    {
      name: 'create a group',
      run: () => api.post('/api/v1/groups/users', { name: 'Night Shift', description: 'After-hours support' }),
      action: 'GROUP_CREATE', target: 'Night Shift',
      check: async () => {
        const group = (await api.get('/api/v1/groups/users')).body.at(-1);
        assert.deepEqual([group.id, group.name, group.description], [4, 'Night Shift', 'After-hours support']);
      },
    },
    {
      name: 'save the policy rule',
      run: () => api.post('/api/v1/policies', { id: 1, user_group_id: 1, streamer_group_id: 1, file_direction: 'download', max_duration_min: 0, allow_clipboard: false, allow_audio: true, allow_recording: false, enforce_watermark: true }),
      action: 'POLICY_UPDATE',
      check: async () => {
        const [rule] = (await api.get('/api/v1/policies')).body;
        assert.deepEqual([rule.file_direction, rule.max_duration_min, rule.allow_clipboard, rule.allow_recording, rule.enforce_watermark], ['download', 0, false, false, true]);
      },
    },
    {
      name: 'save the privacy banner',
      run: () => api.post('/api/v1/settings/privacy-banner', { custom_text: 'Maintenance', sub_text: '', bg_color: '#1A2B3C', text_color: '#ffcc00', image_b64: 'data:image/png;base64,iVBORw0KGgo=' }),
      action: 'PRIVACY_BANNER_UPDATE',
      check: async () => {
        const banner = (await api.get('/api/v1/settings/privacy-banner')).body;
        assert.deepEqual(banner, { custom_text: 'Maintenance', sub_text: '', bg_color: '#1a2b3c', text_color: '#ffcc00', image_b64: 'data:image/png;base64,iVBORw0KGgo=' });
      },
    },
    {
      name: 'connect to a computer',
      run: () => api.post('/api/v1/sessions/connect', { streamer_id: SEEDED.financeWs }),
      action: 'SESSION_CONNECT', target: 'Finance-WS-07',
      check: async (res) => {
        assert.equal(typeof res.body.ticket, 'string');
        assert.ok(res.body.ticket.length >= 24);
        assert.equal(res.body.displays, 3);
        assert.equal(res.body.streamer_id, SEEDED.financeWs);
        const session = (await api.get('/api/v1/sessions')).body[0];
        assert.deepEqual([session.id, session.status, session.user_email], [res.body.session_id, 'active', 'admin@orva.local']);
        // Recording was switched off by the policy case above.
        assert.equal(session.recording_path, '');
      },
    },
    {
      name: 'delete one recording',
      run: () => api.post(`/api/v1/sessions/recording/delete?id=${SEEDED.recordedSession}`),
      action: 'RECORDING_DELETE', target: `Session ${SEEDED.recordedSession.slice(0, 8)}`,
      check: async (res) => {
        assert.equal(res.body.deleted_count, 1);
        assert.equal((await api.get(`/api/v1/sessions/recording?id=${SEEDED.recordedSession}`)).status, 404);
      },
    },
    {
      name: 'delete all recordings',
      run: () => api.post('/api/v1/sessions/recording/delete?id=all'),
      action: 'RECORDING_DELETE_ALL',
      check: async (res) => {
        assert.equal(res.body.deleted_count, 2);
        assert.ok((await api.get('/api/v1/sessions')).body.every((s) => s.recording_path === ''));
      },
    },
    {
      name: 'delete a computer',
      run: () => api.post(`/api/v1/streamers/delete?id=${encodeURIComponent(SEEDED.labMac)}`),
      action: 'STREAMER_DELETE', target: 'Lab-iMac-21',
      check: async () => assert.equal(await streamer(SEEDED.labMac), undefined),
    },
  ];

  for (const c of cases) {
    const before = (await api.get('/api/v1/audit-logs')).body.length;
    const res = await c.run();
    assert.ok(res.status >= 200 && res.status < 300, `${c.name}: ${res.status} ${JSON.stringify(res.body)}`);
    await c.check(res);
    const audit = (await api.get('/api/v1/audit-logs')).body;
    assert.equal(audit.length, before + 1, `${c.name}: one new entry`);
    const entry = audit[0];
    assert.equal(entry.action, c.action, c.name);
    assert.equal(entry.user_email, 'admin@orva.local', c.name);
    assert.equal(entry.ip_address, ip, c.name);
    if (c.target) assert.equal(entry.target, c.target, c.name);
    assert.ok(Date.now() - Date.parse(entry.timestamp) < 60000, c.name);
  }
});

test('refused calls answer a status outside 2xx with {"error": text} and change nothing', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const cases = [
    ['wake an unknown computer', () => api.post('/api/v1/streamers/wake', { streamer_id: 'no-such-id', mac_addr: '' }), 404],
    ['wake with a malformed MAC', () => api.post('/api/v1/streamers/wake', { streamer_id: SEEDED.receptionPc, mac_addr: 'FF:FF:FF:FF:FF' }), 400],
    ['wake with a MAC that is not text', () => api.post('/api/v1/streamers/wake', { streamer_id: SEEDED.receptionPc, mac_addr: 7 }), 400],
    ['update an offline agent', () => api.post(`/api/v1/streamers/update?id=${SEEDED.receptionPc}`), 409, 'Agent offline'],
    ['update without id', () => api.post('/api/v1/streamers/update'), 400],
    ['delete an unknown computer', () => api.post('/api/v1/streamers/delete?id=nope'), 404],
    ['RPC to an offline computer', () => rpc(api, SEEDED.labMac, 'processes'), 409],
    ['RPC with an unknown action', () => rpc(api, SEEDED.financeWs, 'format_disk'), 400],
    ['RPC with an inherited name as action', () => rpc(api, SEEDED.financeWs, 'constructor'), 400],
    ['RPC with params not an object', () => api.post('/api/v1/streamers/rpc', { streamer_id: SEEDED.financeWs, action: 'processes', params: [1] }), 400],
    ['shell command missing', () => rpc(api, SEEDED.financeWs, 'exec_terminal', { shell: 'cmd' }), 400],
    ['unknown shell', () => rpc(api, SEEDED.financeWs, 'exec_terminal', { command: 'dir', shell: 'zsh -c' }), 400],
    ['operator without password', () => api.post('/api/v1/users/create', { name: 'A', email: 'a@example.com', password: '  ', role: 'member', group_id: 1 }), 400],
    ['operator with a short password', () => api.post('/api/v1/users/create', { name: 'A', email: 'a@example.com', password: 'short', role: 'member', group_id: 1 }), 400],
    ['operator with a bad address', () => api.post('/api/v1/users/create', { name: 'A', email: 'not-an-address', password: 'long-enough-1', role: 'member', group_id: 1 }), 400],
    ['operator with an unknown role', () => api.post('/api/v1/users/create', { name: 'A', email: 'a@example.com', password: 'long-enough-1', role: 'root', group_id: 1 }), 400],
    ['operator in an unknown group', () => api.post('/api/v1/users/create', { name: 'A', email: 'a@example.com', password: 'long-enough-1', role: 'member', group_id: 99 }), 400],
    ['operator e-mail taken', () => api.post('/api/v1/users/create', { name: 'A', email: 'TOM.OKAFOR@example.com', password: 'long-enough-1', role: 'member', group_id: 1 }), 409],
    ['delete an administrator', () => api.post('/api/v1/users/delete?id=3'), 403],
    ['delete with a non-numeric id', () => api.post('/api/v1/users/delete?id=2%20OR%201=1'), 400],
    ['group without name', () => api.post('/api/v1/groups/users', { name: '   ', description: 'x' }), 400],
    ['policy with an unknown direction', () => api.post('/api/v1/policies', { id: 1, file_direction: 'sideways' }), 400],
    ['policy with a duration over a day', () => api.post('/api/v1/policies', { id: 1, max_duration_min: 1441 }), 400],
    ['policy with a switch as text', () => api.post('/api/v1/policies', { id: 1, allow_audio: 'true' }), 400],
    ['policy rule that does not exist', () => api.post('/api/v1/policies', { id: 2 }), 404],
    ['banner colour not hex', () => api.post('/api/v1/settings/privacy-banner', { custom_text: 'x', sub_text: 'y', bg_color: 'red', text_color: '#ffffff', image_b64: '' }), 400],
    ['banner image not a data URL', () => api.post('/api/v1/settings/privacy-banner', { custom_text: 'x', sub_text: 'y', bg_color: '#000000', text_color: '#ffffff', image_b64: 'javascript:alert(1)' }), 400],
    ['connect to an offline computer', () => api.post('/api/v1/sessions/connect', { streamer_id: SEEDED.receptionPc }), 409],
    ['recording of a session without one', () => api.get(`/api/v1/sessions/recording?id=${SEEDED.unrecordedSession}`), 404],
    ['recording of an unknown session', () => api.get('/api/v1/sessions/recording?id=unknown'), 404],
    ['delete a recording that does not exist', () => api.post(`/api/v1/sessions/recording/delete?id=${SEEDED.unrecordedSession}`), 404],
    ['wrong method', () => api.get('/api/v1/streamers/wake'), 405],
    ['unknown endpoint', () => api.get('/api/v1/streamers/reboot'), 404],
    ['body not JSON', () => api.post('/api/v1/sessions/connect', '{streamer_id:'), 400],
    ['body over the size limit', () => api.post('/api/v1/settings/privacy-banner', 'x'.repeat(9 * 1024 * 1024)), 413],
  ];
  const snapshot = async () => JSON.stringify([
    (await api.get('/api/v1/streamers')).body.map(({ last_heartbeat_at, ...s }) => s),
    (await api.get('/api/v1/users')).body, (await api.get('/api/v1/groups/users')).body,
    (await api.get('/api/v1/policies')).body, (await api.get('/api/v1/settings/privacy-banner')).body,
    (await api.get('/api/v1/sessions')).body.map((s) => s.recording_path),
  ]);
  const before = await snapshot();
  for (const [name, run, status, message] of cases) {
    const res = await run();
    assert.equal(res.status, status, `${name}: ${JSON.stringify(res.body)}`);
    assert.equal(typeof res.body.error, 'string', name);
    if (message) assert.equal(res.body.error, message, name);
  }
  assert.equal(await snapshot(), before);
});

test('agent RPC: refusals are answers with success false; the shell answers like the real one', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const refusals = [
    ['end a protected process', SEEDED.financeWs, 'kill_process', { pid: '1004' }, /lsass/],
    ['end a process that does not exist', SEEDED.financeWs, 'kill_process', { pid: '31337' }, /31337/],
    ['PID that is not a number', SEEDED.financeWs, 'kill_process', { pid: '12; rm -rf /' }, /Invalid PID/],
    ['unknown service', SEEDED.financeWs, 'service_action', { name: 'NoSuchSvc', service_action: 'start' }, /not found/],
    ['unknown service action', SEEDED.financeWs, 'service_action', { name: 'Spooler', service_action: 'delete' }, /Unknown service action/],
    ['the agent stopping itself', SEEDED.financeWs, 'service_action', { name: 'OrvaStreamer', service_action: 'stop' }, /restart/],
    ['uninstall a system component', SEEDED.financeWs, 'uninstall_software', { name: 'Microsoft Edge WebView2 Runtime', uninstall_string: '' }, /system component/],
    ['uninstall with a command other than the registered one', SEEDED.financeWs, 'uninstall_software', { name: '7-Zip 23.01 (x64)', uninstall_string: 'powershell -c Remove-Item -Recurse C:\\' }, /registered uninstaller/],
  ];
  for (const [name, id, action, params, error] of refusals) {
    const res = await rpc(api, id, action, params);
    assert.equal(res.status, 200, name);
    assert.equal(res.body.success, false, name);
    assert.match(res.body.error, error, name);
  }
  const software = (await rpc(api, SEEDED.financeWs, 'software')).body.software;
  assert.ok(software.some((s) => s.DisplayName === '7-Zip 23.01 (x64)'), 'a refused uninstall keeps the application');

  const shell = [
    ['PowerShell hostname', SEEDED.financeWs, 'powershell', 'hostname', 'FIN-WS-07', 0],
    ['PowerShell alias of Get-Process', SEEDED.financeWs, 'powershell', 'ps', /explorer/, 0],
    ['cmd ipconfig names the LAN address', SEEDED.financeWs, 'cmd', 'ipconfig', /IPv4 Address.*: 10\.20\.2\.57/, 0],
    ['cmd does not know PowerShell cmdlets', SEEDED.financeWs, 'cmd', 'Get-Service', /'Get-Service' is not recognized as an internal or external command/, 1],
    ['PowerShell unknown command', SEEDED.financeWs, 'powershell', 'frobnicate', /The term 'frobnicate' is not recognized/, 1],
    ['no POSIX shell on Windows', SEEDED.financeWs, 'sh', 'ls', /'sh' is not recognized/, 1],
    ['Linux uname', SEEDED.buildLinux, 'sh', 'uname -a', /^Linux build-runner-02 /, 0],
    ['Linux unknown command', SEEDED.buildLinux, 'sh', 'frobnicate --now', 'bash: frobnicate: command not found', 127],
    ['macOS unknown command', SEEDED.designMac, 'sh', 'frobnicate', 'zsh: command not found: frobnicate', 127],
    ['no PowerShell on Linux', SEEDED.buildLinux, 'powershell', 'Get-Process', /powershell/, 127],
    ['silent failure', SEEDED.buildLinux, 'sh', 'exit 1', '', 1],
    ['echo', SEEDED.designMac, 'sh', 'echo "<b>&amp;</b>"', '<b>&amp;</b>', 0],
  ];
  for (const [name, id, shellName, command, output, exitCode] of shell) {
    const res = await rpc(api, id, 'exec_terminal', { command, shell: shellName });
    assert.equal(res.status, 200, name);
    if (output instanceof RegExp) assert.match(res.body.output, output, name);
    else assert.equal(res.body.output, output, name);
    assert.equal(res.body.exit_code, exitCode, name);
  }

  // The shell reads the live inventory: a stopped service shows stopped.
  await rpc(api, SEEDED.financeWs, 'service_action', { name: 'Spooler', service_action: 'stop' });
  const services = await rpc(api, SEEDED.financeWs, 'exec_terminal', { command: 'Get-Service', shell: 'powershell' });
  assert.match(services.body.output, /Stopped\s+Spooler/);
});

test('agent RPC: answers cover every shape the console draws', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const kiosk = (await rpc(api, SEEDED.kioskBsd, 'sysinfo')).body;
  assert.equal('Disks' in kiosk, false);
  assert.equal(kiosk.CPULoad, 0);
  assert.equal(Array.isArray((await rpc(api, SEEDED.financeWs, 'sysinfo')).body.Disks), true);

  // Each platform lists an application with only the unattended uninstaller, one with both and one with none.
  for (const id of [SEEDED.financeWs, SEEDED.designMac, SEEDED.buildLinux]) {
    const shapes = new Set((await rpc(api, id, 'software')).body.software.map((s) => `${Boolean(s.QuietUninstallString)}/${Boolean(s.UninstallString)}`));
    for (const shape of ['true/false', 'true/true', 'false/false']) assert.ok(shapes.has(shape), `${id}: ${shape}`);
  }
});
