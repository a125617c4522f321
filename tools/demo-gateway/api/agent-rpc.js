'use strict';
// The agent RPC: one call that relays an action to a computer's streamer agent and returns the
// agent's answer. Answers with `success` false are the agent refusing, not a failed call.

const { fail, jsonReply } = require('../http');
const { requireStreamer } = require('./streamers');
const { createInventory, systemInfo } = require('../agent/inventory');
const { runCommand, MAX_COMMAND_LENGTH } = require('../agent/terminal');
const { platformClass } = require('../agent/platform');

// Processes the agent refuses to end: the kernel, init and the session managers.
const PROTECTED_PROCESSES = new Set(['System', 'Registry', 'smss', 'csrss', 'wininit', 'services', 'lsass', 'kernel_task', 'launchd', 'WindowServer', 'systemd', 'kthreadd']);

const STATUS_TEXT = {
  windows: { running: 'Running', stopped: 'Stopped' },
  mac: { running: 'Running', stopped: 'Stopped' },
  linux: { running: 'active (running)', stopped: 'inactive (dead)' },
};

const isRunning = (status) => /run/i.test(status || '');
const refuse = (error) => ({ success: false, error });

function killProcess({ inventory, params, audit }) {
  const pidText = String(params.pid ?? '').trim();
  if (!/^\d{1,10}$/.test(pidText)) return refuse('Invalid PID');
  const pid = Number(pidText);
  const index = inventory.processes.findIndex((p) => p.Id === pid);
  if (index < 0) return refuse(`No process with PID ${pid}`);
  const proc = inventory.processes[index];
  if (PROTECTED_PROCESSES.has(proc.ProcessName)) return refuse(`Access denied: ${proc.ProcessName} is a protected system process`);
  inventory.processes.splice(index, 1);
  audit('AGENT_KILL_PROCESS', `${proc.ProcessName} (PID ${pid})`);
  return { success: true, message: `Process ${proc.ProcessName} (PID ${pid}) terminated` };
}

function serviceAction({ streamer, inventory, params, audit }) {
  const name = typeof params.name === 'string' ? params.name : '';
  const action = typeof params.service_action === 'string' ? params.service_action.toLowerCase() : '';
  if (!['start', 'stop', 'restart'].includes(action)) return refuse(`Unknown service action: ${action || '(none)'}`);
  const service = inventory.services.find((s) => s.Name === name);
  if (!service) return refuse(`Service ${name || '(none)'} not found`);
  if (action === 'stop' && /orva/i.test(service.Name)) return refuse('The ORVA Streamer Agent cannot stop itself; use restart');
  const text = STATUS_TEXT[platformClass(streamer.platform)];
  if (action === 'start' && isRunning(service.Status)) return { success: true, message: `Service ${name} is already running` };
  if (action === 'stop' && !isRunning(service.Status)) return { success: true, message: `Service ${name} is already stopped` };
  service.Status = action === 'stop' ? text.stopped : text.running;
  audit('AGENT_SERVICE_ACTION', name, `${action} → ${service.Status}`);
  return { success: true, message: `Service ${name} (${action}) completed`, status: service.Status };
}

function uninstallSoftware({ inventory, params, audit }) {
  const name = typeof params.name === 'string' ? params.name : '';
  const command = typeof params.uninstall_string === 'string' ? params.uninstall_string : '';
  const index = inventory.software.findIndex((s) => s.DisplayName === name);
  if (index < 0) return refuse(`Application ${name || '(none)'} is not installed`);
  const app = inventory.software[index];
  const registered = [app.QuietUninstallString, app.UninstallString].filter(Boolean);
  if (registered.length === 0) return refuse(`${name} is a system component and has no uninstaller`);
  // The agent runs only the uninstaller that the application registered, never a command
  // that arrives with the request.
  if (!registered.includes(command)) return refuse('The command does not match the registered uninstaller');
  inventory.software.splice(index, 1);
  audit('AGENT_UNINSTALL', name, command);
  return { success: true, message: `Uninstaller launched for ${name}` };
}

function execTerminal({ streamer, inventory, info, params, audit, now }) {
  const command = params.command;
  const shell = params.shell ?? 'powershell';
  if (typeof command !== 'string' || command.trim() === '') fail(400, 'Missing command');
  if (command.length > MAX_COMMAND_LENGTH) fail(400, 'Command too long');
  if (!['powershell', 'cmd', 'sh'].includes(shell)) fail(400, `Unknown shell: ${String(shell)}`);
  const result = runCommand({ streamer, info, inventory, shell, command, now });
  audit('AGENT_EXEC', shell, `${command.trim().slice(0, 200)} (exit ${result.exit_code})`);
  return { success: true, ...result };
}

const ACTIONS = {
  sysinfo: ({ info }) => info,
  processes: ({ inventory }) => ({ processes: inventory.processes }),
  kill_process: killProcess,
  services: ({ inventory }) => ({ services: inventory.services }),
  service_action: serviceAction,
  software: ({ inventory }) => ({ software: inventory.software }),
  uninstall_software: uninstallSoftware,
  exec_terminal: execTerminal,
};

function rpc(ctx) {
  const { state, user } = ctx;
  const body = ctx.json();
  const streamer = requireStreamer(state, body.streamer_id);
  const action = body.action;
  if (typeof action !== 'string' || !Object.hasOwn(ACTIONS, action)) fail(400, `Unknown agent action: ${String(action)}`);
  const params = body.params ?? {};
  if (typeof params !== 'object' || Array.isArray(params)) fail(400, 'params must be a JSON object');
  if (streamer.status !== 'online') fail(409, `Agent on ${streamer.name} is offline`);

  let inventory = state.agents.get(streamer.id);
  if (!inventory) {
    inventory = createInventory(streamer);
    state.agents.set(streamer.id, inventory);
  }
  const now = state.now();
  const info = systemInfo(streamer, state.agentProfiles.get(streamer.id), now);
  const audit = (auditAction, target, details = '') => state.addAudit({
    user_email: user.email, action: auditAction, target: `${streamer.name}: ${target}`, ip_address: ctx.ip, details,
  });
  const answer = ACTIONS[action]({ streamer, inventory, info, params, audit, now });
  // Answers are copies, so that later changes of the inventory do not reach a reply in flight.
  return jsonReply(200, structuredClone(answer));
}

const routes = [{ method: 'POST', path: '/api/v1/streamers/rpc', handler: rpc }];

module.exports = { routes };
