'use strict';
// The agent's remote shell, canned: common commands of PowerShell, cmd.exe and a POSIX shell get
// plausible output built from the computer's inventory. Nothing is ever executed; commands the
// demo does not know answer the way the real shell answers an unknown command.

const { platformClass } = require('./platform');

const MAX_COMMAND_LENGTH = 4096;

// Which of the Windows commands each Windows shell knows, and PowerShell's Unix-style aliases.
const CMD_COMMANDS = new Set(['whoami', 'hostname', 'ipconfig', 'ver', 'systeminfo', 'tasklist', 'net', 'dir', 'cd', 'date', 'echo']);
const PS_COMMANDS = new Set(['whoami', 'hostname', 'ipconfig', 'systeminfo', 'tasklist', 'net', 'dir', 'cd', 'echo',
  'get-process', 'get-service', 'get-childitem', 'get-date', 'write-output', 'pwd']);
const PS_ALIASES = { ls: 'get-childitem', gci: 'get-childitem', ps: 'get-process', gsv: 'get-service' };

function pad(text, width) {
  const s = String(text);
  return s.length >= width ? s.slice(0, width) : s + ' '.repeat(width - s.length);
}

function windowsHome(info) {
  const user = String(info.Username || 'user').split('\\').pop();
  return `C:\\Users\\${user}`;
}

function unixHome(info, kind) {
  return kind === 'mac' ? `/Users/${info.Username}` : `/home/${info.Username}`;
}

function ipconfig(streamer, all) {
  const ip = streamer.internal_ip || '127.0.0.1';
  const gateway = ip.replace(/\.\d+$/, '.1');
  const lines = ['', 'Windows IP Configuration', ''];
  if (all) {
    lines.push(`   Host Name . . . . . . . . . . . . : ${streamer.hostname || streamer.name}`, '   Primary Dns Suffix  . . . . . . . : corp.example.com', '   Node Type . . . . . . . . . . . . : Hybrid', '');
  }
  lines.push('Ethernet adapter Ethernet:', '', '   Connection-specific DNS Suffix  . : corp.example.com');
  if (all) {
    lines.push('   Description . . . . . . . . . . . : Intel(R) Ethernet Connection (17) I219-LM', `   Physical Address. . . . . . . . . : ${(streamer.mac_addr || '00:00:00:00:00:00').replace(/:/g, '-')}`, '   DHCP Enabled. . . . . . . . . . . : Yes');
  }
  lines.push(
    '   Link-local IPv6 Address . . . . . : fe80::8d4c:2b1e:93a7:5f10%12',
    `   IPv4 Address. . . . . . . . . . . : ${ip}`,
    '   Subnet Mask . . . . . . . . . . . : 255.255.255.0',
    `   Default Gateway . . . . . . . . . : ${gateway}`,
  );
  if (all) lines.push(`   DNS Servers . . . . . . . . . . . : ${gateway}`);
  return lines.join('\r\n');
}

function windowsCommands(ctx) {
  const { streamer, info, inventory, now } = ctx;
  const home = windowsHome(info);
  return {
    whoami: () => String(info.Username || '').toLowerCase(),
    hostname: () => streamer.hostname || streamer.name,
    ipconfig: (args) => ipconfig(streamer, /\/all/i.test(args)),
    ver: () => `\r\nMicrosoft Windows [Version ${info.OSVersion}.${String(info.OSBuild).split('.').pop()}]`,
    systeminfo: () => [
      '', `Host Name:                 ${streamer.hostname || streamer.name}`, `OS Name:                   ${info.OSName}`,
      `OS Version:                ${info.OSVersion} N/A Build ${String(info.OSBuild).split('.')[0]}`,
      `System Boot Time:          ${info.LastBoot}`, `System Manufacturer:       ${info.Manufacturer}`,
      `System Model:              ${info.Model}`, `Total Physical Memory:     ${Math.round(info.TotalRAMGB * 1024).toLocaleString('en-US')} MB`,
      `Available Physical Memory: ${Math.round(info.FreeRAMGB * 1024).toLocaleString('en-US')} MB`,
    ].join('\r\n'),
    'get-process': () => ['', 'Handles  WS(M)   CPU(s)     Id ProcessName', '-------  -----   ------     -- -----------',
      ...inventory.processes.map((p) => `${pad(String(300 + (p.Id % 900)), 8)} ${pad(p.MemoryMB.toFixed(1), 7)} ${pad(p.CPU.toFixed(2), 9)} ${String(p.Id).padStart(6)} ${p.ProcessName}`)].join('\r\n'),
    tasklist: () => ['', 'Image Name                     PID Session Name        Mem Usage', '========================= ======== ================ ============',
      ...inventory.processes.map((p) => `${pad(p.ProcessName + '.exe', 25)} ${String(p.Id).padStart(8)} ${pad(p.Id < 1000 ? 'Services' : 'Console', 16)} ${String(Math.round(p.MemoryMB * 1024).toLocaleString('en-US') + ' K').padStart(12)}`)].join('\r\n'),
    'get-service': () => ['', 'Status   Name               DisplayName', '------   ----               -----------',
      ...inventory.services.map((s) => `${pad(s.Status, 8)} ${pad(s.Name, 18)} ${s.DisplayName}`)].join('\r\n'),
    'net': (args) => (/^start\b/i.test(args)
      ? ['These Windows services are started:', '', ...inventory.services.filter((s) => /run/i.test(s.Status)).map((s) => `   ${s.DisplayName}`), '', 'The command completed successfully.'].join('\r\n')
      : null),
    dir: () => [` Directory of ${home}`, '', '06/14/2024  09:12 AM    <DIR>          Desktop', '06/14/2024  09:12 AM    <DIR>          Documents',
      '06/17/2024  03:40 PM    <DIR>          Downloads', '05/02/2024  11:27 AM           482,113 Q3 Forecast.xlsx', '               1 File(s)        482,113 bytes'].join('\r\n'),
    'get-childitem': () => ['', `    Directory: ${home}`, '', 'Mode                 LastWriteTime         Length Name', '----                 -------------         ------ ----',
      'd-r---         6/14/2024   9:12 AM                Desktop', 'd-r---         6/14/2024   9:12 AM                Documents',
      'd-r---         6/17/2024   3:40 PM                Downloads', '-a----          5/2/2024  11:27 AM         482113 Q3 Forecast.xlsx'].join('\r\n'),
    pwd: () => ['', 'Path', '----', home].join('\r\n'),
    cd: (args) => (args ? '' : home),
    'get-date': () => new Date(now).toUTCString(),
    date: () => `The current date is: ${new Date(now).toISOString().slice(0, 10)}`,
    echo: (args) => args,
    'write-output': (args) => args.replace(/^["']|["']$/g, ''),
  };
}

function unixCommands(ctx) {
  const { streamer, info, inventory, now, kind } = ctx;
  const host = streamer.hostname || streamer.name;
  const home = unixHome(info, kind);
  const kernel = kind === 'mac' ? 'Darwin' : 'Linux';
  const release = kind === 'mac' ? '23.5.0' : info.OSBuild;
  return {
    whoami: () => info.Username,
    hostname: () => host,
    id: () => `uid=1000(${info.Username}) gid=1000(${info.Username}) groups=1000(${info.Username}),27(sudo)`,
    uname: (args) => (/-a/.test(args)
      ? `${kernel} ${host} ${release} #1 SMP PREEMPT_DYNAMIC ${kind === 'mac' ? 'arm64' : 'x86_64'}`
      : /-r/.test(args) ? release : kernel),
    uptime: () => ` ${new Date(now).toISOString().slice(11, 19)} up ${Math.max(1, Math.round((now - Date.parse(info.LastBoot.replace(' UTC', 'Z').replace(' ', 'T'))) / 86400000))} days,  2 users,  load average: 0.42, 0.37, 0.31`,
    date: () => new Date(now).toUTCString(),
    pwd: () => home,
    ls: (args) => (/-l/.test(args)
      ? ['total 24', `drwxr-xr-x  4 ${info.Username} staff  128 Jun 14 09:12 Desktop`, `drwx------ 12 ${info.Username} staff  384 Jun 14 09:12 Documents`, `drwx------ 31 ${info.Username} staff  992 Jun 17 15:40 Downloads`, `-rw-r--r--  1 ${info.Username} staff 4821 May  2 11:27 notes.md`].join('\n')
      : 'Desktop\nDocuments\nDownloads\nnotes.md'),
    ps: () => ['  PID TTY          TIME CMD', ...inventory.processes.map((p) => `${String(p.Id).padStart(5)} ?        ${new Date(p.CPU * 1000).toISOString().slice(11, 19)} ${p.ProcessName}`)].join('\n'),
    df: () => ['Filesystem      Size  Used Avail Use% Mounted on', ...(info.Disks || []).map((d) => `/dev/disk${kind === 'mac' ? '3s1' : 'nvme0n1p2'}  ${pad(Math.round(d.SizeGB) + 'G', 5)} ${pad(Math.round(d.SizeGB - d.FreeGB) + 'G', 5)} ${pad(Math.round(d.FreeGB) + 'G', 5)} ${pad(Math.round(100 * (1 - d.FreeGB / d.SizeGB)) + '%', 4)} ${d.Drive.startsWith('/') ? d.Drive : '/'}`)].join('\n'),
    free: () => (kind === 'mac' ? null : ['               total        used        free', `Mem:         ${pad(Math.round(info.TotalRAMGB) + 'Gi', 11)} ${pad(Math.round(info.TotalRAMGB - info.FreeRAMGB) + 'Gi', 11)} ${Math.round(info.FreeRAMGB)}Gi`].join('\n')),
    sw_vers: () => (kind === 'mac' ? `ProductName:\t\tmacOS\nProductVersion:\t\t${info.OSVersion}\nBuildVersion:\t\t${info.OSBuild}` : null),
    ip: () => (kind === 'mac' ? null : `2: eno1: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP group default qlen 1000\n    link/ether ${(streamer.mac_addr || '').toLowerCase()} brd ff:ff:ff:ff:ff:ff\n    inet ${streamer.internal_ip}/24 brd ${String(streamer.internal_ip).replace(/\.\d+$/, '.255')} scope global dynamic eno1`),
    ifconfig: () => `en0: flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> mtu 1500\n\tether ${(streamer.mac_addr || '').toLowerCase()}\n\tinet ${streamer.internal_ip} netmask 0xffffff00 broadcast ${String(streamer.internal_ip).replace(/\.\d+$/, '.255')}\n\tstatus: active`,
    systemctl: (args) => (kind === 'mac' || !/list-units/.test(args) ? null
      : ['UNIT                          LOAD   ACTIVE   SUB     DESCRIPTION', ...inventory.services.map((s) => `${pad(s.Name, 29)} loaded ${pad(s.Status.split(' ')[0], 8)} ${pad((/\((\w+)\)/.exec(s.Status) || [, s.Status])[1], 7)} ${s.DisplayName}`)].join('\n')),
    launchctl: (args) => (kind !== 'mac' || !/^list/.test(args) ? null
      : ['PID\tStatus\tLabel', ...inventory.services.map((s, i) => `${/run/i.test(s.Status) ? 300 + i * 17 : '-'}\t0\t${s.Name}`)].join('\n')),
    echo: (args) => args.replace(/^["']|["']$/g, ''),
    true: () => '',
  };
}

function notFound(kind, shell, name) {
  if (kind === 'windows') {
    if (shell === 'cmd') return { output: `'${name}' is not recognized as an internal or external command,\r\noperable program or batch file.`, exit_code: 1 };
    return {
      output: `${name} : The term '${name}' is not recognized as the name of a cmdlet, function, script file, or operable program.\r\nCheck the spelling of the name, or if a path was included, verify that the path is correct and try again.`,
      exit_code: 1,
    };
  }
  if (kind === 'mac') return { output: `zsh: command not found: ${name}`, exit_code: 127 };
  return { output: `bash: ${name}: command not found`, exit_code: 127 };
}

/**
 * Answers one "exec_terminal" call.
 * @returns {{output: string, exit_code: number}}
 */
function runCommand({ streamer, info, inventory, shell, command, now }) {
  const kind = platformClass(streamer.platform);
  const line = command.trim();
  const space = line.search(/\s/);
  const rawName = space < 0 ? line : line.slice(0, space);
  const args = space < 0 ? '' : line.slice(space + 1).trim();
  const name = kind === 'windows' ? rawName.toLowerCase() : rawName;

  // The shell itself must exist on the host.
  if (kind === 'windows' && shell === 'sh') return notFound(kind, 'cmd', 'sh');
  if (kind !== 'windows' && shell !== 'sh') return notFound(kind, 'sh', shell === 'cmd' ? 'cmd' : 'powershell');

  const exit = /^exit(?:\s+(-?\d+))?$/i.exec(line);
  if (exit) return { output: '', exit_code: Number(exit[1] || 0) };
  if (name === 'false' && kind !== 'windows') return { output: '', exit_code: 1 };

  const table = kind === 'windows' ? windowsCommands({ streamer, info, inventory, now }) : unixCommands({ streamer, info, inventory, now, kind });
  let key = name;
  if (kind === 'windows') {
    if (shell === 'powershell' && Object.hasOwn(PS_ALIASES, name)) key = PS_ALIASES[name];
    const known = shell === 'cmd' ? CMD_COMMANDS : PS_COMMANDS;
    if (!known.has(key)) return notFound(kind, shell, rawName);
  }
  const fn = Object.hasOwn(table, key) ? table[key] : null;
  if (!fn) return notFound(kind, shell, rawName);
  const output = fn(args);
  if (output == null) return notFound(kind, shell, rawName);
  return { output, exit_code: 0 };
}

module.exports = { runCommand, MAX_COMMAND_LENGTH };
