'use strict';
// What a streamer agent knows about its computer: hardware and OS inventory, running processes,
// services and installed software, per platform. Each computer gets its own mutable copy, so that
// ending a process or stopping a service shows in the next listing.

const { platformClass } = require('./platform');

const WINDOWS_PROCESSES = [
  { Id: 4, ProcessName: 'System', MainWindowTitle: '', MemoryMB: 0.1, CPU: 1843.2 },
  { Id: 112, ProcessName: 'Registry', MainWindowTitle: '', MemoryMB: 45.3, CPU: 12.4 },
  { Id: 588, ProcessName: 'smss', MainWindowTitle: '', MemoryMB: 1.1, CPU: 0.2 },
  { Id: 812, ProcessName: 'csrss', MainWindowTitle: '', MemoryMB: 6.2, CPU: 38.9 },
  { Id: 904, ProcessName: 'wininit', MainWindowTitle: '', MemoryMB: 7.0, CPU: 0.4 },
  { Id: 988, ProcessName: 'services', MainWindowTitle: '', MemoryMB: 12.8, CPU: 61.7 },
  { Id: 1004, ProcessName: 'lsass', MainWindowTitle: '', MemoryMB: 24.6, CPU: 48.1 },
  { Id: 1212, ProcessName: 'svchost', MainWindowTitle: '', MemoryMB: 32.5, CPU: 120.3 },
  { Id: 1568, ProcessName: 'svchost', MainWindowTitle: '', MemoryMB: 18.7, CPU: 22.9 },
  { Id: 2440, ProcessName: 'spoolsv', MainWindowTitle: '', MemoryMB: 14.2, CPU: 3.1 },
  { Id: 4120, ProcessName: 'explorer', MainWindowTitle: 'Program Manager', MemoryMB: 148.6, CPU: 402.7 },
  { Id: 5236, ProcessName: 'MsMpEng', MainWindowTitle: '', MemoryMB: 212.4, CPU: 955.0 },
  { Id: 6604, ProcessName: 'OUTLOOK', MainWindowTitle: 'Inbox - Outlook', MemoryMB: 386.2, CPU: 611.8 },
  { Id: 7312, ProcessName: 'EXCEL', MainWindowTitle: 'Q3 Forecast.xlsx - Excel', MemoryMB: 298.5, CPU: 143.0 },
  { Id: 7820, ProcessName: 'msedge', MainWindowTitle: 'Intranet - Work - Microsoft Edge', MemoryMB: 421.9, CPU: 287.6 },
  { Id: 8016, ProcessName: 'ms-teams', MainWindowTitle: 'Chat | Microsoft Teams', MemoryMB: 512.3, CPU: 344.1 },
  { Id: 9144, ProcessName: 'orva-streamer', MainWindowTitle: '', MemoryMB: 86.4, CPU: 71.2 },
  { Id: 9960, ProcessName: 'OneDrive', MainWindowTitle: '', MemoryMB: 64.0, CPU: 19.5 },
];

const MAC_PROCESSES = [
  { Id: 0, ProcessName: 'kernel_task', MainWindowTitle: '', MemoryMB: 18.2, CPU: 9311.4 },
  { Id: 1, ProcessName: 'launchd', MainWindowTitle: '', MemoryMB: 24.9, CPU: 402.8 },
  { Id: 153, ProcessName: 'WindowServer', MainWindowTitle: '', MemoryMB: 611.3, CPU: 5120.6 },
  { Id: 388, ProcessName: 'mds_stores', MainWindowTitle: '', MemoryMB: 143.7, CPU: 812.0 },
  { Id: 612, ProcessName: 'Dock', MainWindowTitle: '', MemoryMB: 98.1, CPU: 44.3 },
  { Id: 640, ProcessName: 'Finder', MainWindowTitle: 'Downloads', MemoryMB: 211.5, CPU: 130.2 },
  { Id: 1422, ProcessName: 'Safari', MainWindowTitle: 'Start Page', MemoryMB: 356.0, CPU: 201.7 },
  { Id: 1788, ProcessName: 'Slack', MainWindowTitle: 'general - Slack', MemoryMB: 472.8, CPU: 388.5 },
  { Id: 2051, ProcessName: 'Figma', MainWindowTitle: 'Website Redesign – Figma', MemoryMB: 1204.6, CPU: 1733.9 },
  { Id: 2230, ProcessName: 'Terminal', MainWindowTitle: '~ — -zsh — 80×24', MemoryMB: 88.4, CPU: 12.6 },
  { Id: 3107, ProcessName: 'orva-streamer', MainWindowTitle: '', MemoryMB: 92.7, CPU: 66.1 },
];

const LINUX_PROCESSES = [
  { Id: 1, ProcessName: 'systemd', MainWindowTitle: '', MemoryMB: 13.5, CPU: 118.2 },
  { Id: 2, ProcessName: 'kthreadd', MainWindowTitle: '', MemoryMB: 0, CPU: 0.9 },
  { Id: 642, ProcessName: 'systemd-journald', MainWindowTitle: '', MemoryMB: 48.2, CPU: 61.4 },
  { Id: 911, ProcessName: 'NetworkManager', MainWindowTitle: '', MemoryMB: 19.7, CPU: 22.8 },
  { Id: 1034, ProcessName: 'sshd', MainWindowTitle: '', MemoryMB: 9.1, CPU: 1.7 },
  { Id: 1290, ProcessName: 'dockerd', MainWindowTitle: '', MemoryMB: 121.4, CPU: 903.5 },
  { Id: 1312, ProcessName: 'containerd', MainWindowTitle: '', MemoryMB: 58.3, CPU: 412.0 },
  { Id: 2205, ProcessName: 'gnome-shell', MainWindowTitle: '', MemoryMB: 402.6, CPU: 1410.3 },
  { Id: 2741, ProcessName: 'firefox', MainWindowTitle: 'Pipelines · GitLab — Mozilla Firefox', MemoryMB: 812.9, CPU: 977.2 },
  { Id: 3380, ProcessName: 'code', MainWindowTitle: 'main.cpp - client - Visual Studio Code', MemoryMB: 655.1, CPU: 540.8 },
  { Id: 4012, ProcessName: 'orva-streamer', MainWindowTitle: '', MemoryMB: 78.5, CPU: 58.3 },
];

const WINDOWS_SERVICES = [
  { Name: 'Audiosrv', DisplayName: 'Windows Audio', Status: 'Running', StartType: 'Automatic' },
  { Name: 'BITS', DisplayName: 'Background Intelligent Transfer Service', Status: 'Running', StartType: 'Manual' },
  { Name: 'Dnscache', DisplayName: 'DNS Client', Status: 'Running', StartType: 'Automatic' },
  { Name: 'LanmanServer', DisplayName: 'Server', Status: 'Running', StartType: 'Automatic' },
  { Name: 'MSSQL$SQLEXPRESS', DisplayName: 'SQL Server (SQLEXPRESS)', Status: 'Paused', StartType: 'Automatic' },
  { Name: 'OrvaStreamer', DisplayName: 'ORVA Streamer Agent', Status: 'Running', StartType: 'Automatic' },
  { Name: 'Spooler', DisplayName: 'Print Spooler', Status: 'Running', StartType: 'Automatic' },
  { Name: 'TermService', DisplayName: 'Remote Desktop Services', Status: 'Stopped', StartType: 'Manual' },
  { Name: 'W32Time', DisplayName: 'Windows Time', Status: 'Stopped', StartType: 'Manual' },
  { Name: 'WinDefend', DisplayName: 'Microsoft Defender Antivirus Service', Status: 'Running', StartType: 'Automatic' },
  { Name: 'WSearch', DisplayName: 'Windows Search', Status: 'Running', StartType: 'Automatic' },
  { Name: 'wuauserv', DisplayName: 'Windows Update', Status: 'Stopped', StartType: 'Manual' },
];

const MAC_SERVICES = [
  { Name: 'com.apple.bluetoothd', DisplayName: 'Bluetooth', Status: 'Running', StartType: 'RunAtLoad' },
  { Name: 'com.apple.metadata.mds', DisplayName: 'Spotlight Metadata Server', Status: 'Running', StartType: 'RunAtLoad' },
  { Name: 'com.apple.screensharing', DisplayName: 'Screen Sharing', Status: 'Stopped', StartType: 'OnDemand' },
  { Name: 'com.apple.smbd', DisplayName: 'SMB File Sharing', Status: 'Stopped', StartType: 'OnDemand' },
  { Name: 'com.apple.softwareupdated', DisplayName: 'Software Update', Status: 'Running', StartType: 'OnDemand' },
  { Name: 'com.openssh.sshd', DisplayName: 'Remote Login (SSH)', Status: 'Stopped', StartType: 'OnDemand' },
  { Name: 'com.orva.streamer', DisplayName: 'ORVA Streamer Agent', Status: 'Running', StartType: 'RunAtLoad' },
  { Name: 'org.cups.cupsd', DisplayName: 'CUPS Print Scheduler', Status: 'Running', StartType: 'OnDemand' },
];

const LINUX_SERVICES = [
  { Name: 'bluetooth.service', DisplayName: 'Bluetooth service', Status: 'inactive (dead)', StartType: 'disabled' },
  { Name: 'cron.service', DisplayName: 'Regular background program processing daemon', Status: 'active (running)', StartType: 'enabled' },
  { Name: 'cups.service', DisplayName: 'CUPS Scheduler', Status: 'failed', StartType: 'enabled' },
  { Name: 'docker.service', DisplayName: 'Docker Application Container Engine', Status: 'active (running)', StartType: 'enabled' },
  { Name: 'NetworkManager.service', DisplayName: 'Network Manager', Status: 'active (running)', StartType: 'enabled' },
  { Name: 'orva-agent.service', DisplayName: 'ORVA Streamer Agent', Status: 'active (running)', StartType: 'enabled' },
  { Name: 'ssh.service', DisplayName: 'OpenBSD Secure Shell server', Status: 'active (running)', StartType: 'enabled' },
  { Name: 'unattended-upgrades.service', DisplayName: 'Unattended Upgrades Shutdown', Status: 'active (running)', StartType: 'enabled' },
];

const WINDOWS_SOFTWARE = [
  { DisplayName: '7-Zip 23.01 (x64)', DisplayVersion: '23.01', Publisher: 'Igor Pavlov', QuietUninstallString: '', UninstallString: '"C:\\Program Files\\7-Zip\\Uninstall.exe"' },
  { DisplayName: 'Adobe Acrobat (64-bit)', DisplayVersion: '24.002.20857', Publisher: 'Adobe', QuietUninstallString: '', UninstallString: 'MsiExec.exe /I{AC76BA86-1033-FFFF-7760-BC15014EA700}' },
  { DisplayName: 'Google Chrome', DisplayVersion: '126.0.6478.127', Publisher: 'Google LLC', QuietUninstallString: '', UninstallString: '"C:\\Program Files\\Google\\Chrome\\Application\\126.0.6478.127\\Installer\\setup.exe" --uninstall --channel=stable --system-level' },
  { DisplayName: 'Microsoft 365 Apps for enterprise - en-us', DisplayVersion: '16.0.17726.20160', Publisher: 'Microsoft Corporation', QuietUninstallString: '', UninstallString: '"C:\\Program Files\\Common Files\\Microsoft Shared\\ClickToRun\\OfficeClickToRun.exe" scenario=install scenariosubtype=ARP productstoremove=O365ProPlusRetail.16_en-us_x-none' },
  { DisplayName: 'Microsoft Edge WebView2 Runtime', DisplayVersion: '126.0.2592.87', Publisher: 'Microsoft Corporation', QuietUninstallString: '', UninstallString: '' },
  { DisplayName: 'Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.40.33810', DisplayVersion: '14.40.33810.0', Publisher: 'Microsoft Corporation', QuietUninstallString: '', UninstallString: '' },
  { DisplayName: 'Notepad++ (64-bit x64)', DisplayVersion: '8.6.8', Publisher: 'Notepad++ Team', QuietUninstallString: '"C:\\Program Files\\Notepad++\\uninstall.exe" /S', UninstallString: '"C:\\Program Files\\Notepad++\\uninstall.exe"' },
  { DisplayName: 'ORVA Streamer Agent', DisplayVersion: '3.7.4', Publisher: 'ORVA', QuietUninstallString: 'MsiExec.exe /X{5E1C7A2B-3D4F-4A60-9B8C-0D1E2F3A4B5C} /qn', UninstallString: 'MsiExec.exe /X{5E1C7A2B-3D4F-4A60-9B8C-0D1E2F3A4B5C}' },
  { DisplayName: 'Slack (Machine - MSI)', DisplayVersion: '4.39.95', Publisher: 'Slack Technologies Inc.', QuietUninstallString: 'MsiExec.exe /X{3A1F8C52-9E07-4B6D-8C21-5D4E7F90A1B3} /qn', UninstallString: '' },
  { DisplayName: 'Zoom Workplace (64-bit)', DisplayVersion: '6.1.1', Publisher: 'Zoom Video Communications, Inc.', QuietUninstallString: '', UninstallString: 'MsiExec.exe /X{8E4D2A1C-7B3F-4C9E-A0D5-6F2B1E8C3A79}' },
];

const MAC_SOFTWARE = [
  { DisplayName: 'Figma', DisplayVersion: '124.2.8', Publisher: 'Figma, Inc.', QuietUninstallString: '', UninstallString: 'rm -rf "/Applications/Figma.app"' },
  { DisplayName: 'Google Chrome', DisplayVersion: '126.0.6478.127', Publisher: 'Google LLC', QuietUninstallString: '', UninstallString: 'rm -rf "/Applications/Google Chrome.app"' },
  { DisplayName: 'ORVA Streamer', DisplayVersion: '3.7.4', Publisher: 'ORVA', QuietUninstallString: '"$HOME/Library/Application Support/ORVA/Streamer/uninstall.sh" --quiet', UninstallString: '"$HOME/Library/Application Support/ORVA/Streamer/uninstall.sh"' },
  { DisplayName: 'Safari', DisplayVersion: '17.5', Publisher: 'Apple Inc.', QuietUninstallString: '', UninstallString: '' },
  { DisplayName: 'Microsoft AutoUpdate', DisplayVersion: '4.73', Publisher: 'Microsoft Corporation', QuietUninstallString: '"/Library/Application Support/Microsoft/MAU2.0/uninstall.sh" --silent', UninstallString: '' },
  { DisplayName: 'Slack', DisplayVersion: '4.39.90', Publisher: 'Slack Technologies, LLC', QuietUninstallString: '', UninstallString: 'rm -rf "/Applications/Slack.app"' },
  { DisplayName: 'Visual Studio Code', DisplayVersion: '1.90.2', Publisher: 'Microsoft Corporation', QuietUninstallString: '', UninstallString: 'rm -rf "/Applications/Visual Studio Code.app"' },
  { DisplayName: 'zoom.us', DisplayVersion: '6.1.1', Publisher: 'Zoom Video Communications, Inc.', QuietUninstallString: '', UninstallString: 'rm -rf "/Applications/zoom.us.app"' },
];

function linuxSoftware(osVersion) {
  const dnf = /fedora|red hat|rhel|rocky|alma/i.test(osVersion || '');
  const remove = (pkg) => (dnf ? `dnf remove ${pkg}` : `apt-get remove ${pkg}`);
  const quiet = (pkg) => (dnf ? `dnf -y remove ${pkg}` : `apt-get -y -qq remove ${pkg}`);
  const pkg = (DisplayName, DisplayVersion, Publisher, name, removable = true) => ({
    DisplayName, DisplayVersion, Publisher,
    QuietUninstallString: removable ? quiet(name) : '',
    UninstallString: removable ? remove(name) : '',
  });
  return [
    pkg('code', '1.90.2-1718751586', 'Microsoft Corporation', 'code'),
    pkg('docker-ce', '26.1.4', 'Docker Inc.', 'docker-ce'),
    pkg('firefox', '127.0.2', 'Mozilla', 'firefox'),
    pkg('gitlab-runner', '17.1.0', 'GitLab Inc.', 'gitlab-runner'),
    pkg(dnf ? 'glibc' : 'libc6', dnf ? '2.39-15.fc40' : '2.35-0ubuntu3.8', dnf ? 'Fedora Project' : 'Ubuntu Developers', 'libc', false),
    pkg('orva-agent', '3.7.4', 'ORVA', 'orva-agent'),
    // Installed from a vendor script that only knows its unattended removal.
    { DisplayName: 'tailscale', DisplayVersion: '1.68.2', Publisher: 'Tailscale Inc.', QuietUninstallString: '/usr/sbin/tailscale-uninstall --yes', UninstallString: '' },
    pkg('systemd', dnf ? '255.8-1.fc40' : '249.11-0ubuntu3.12', dnf ? 'Fedora Project' : 'Ubuntu Developers', 'systemd', false),
  ];
}

// Hardware of a computer whose agent reported nothing special (one added at run time).
const DEFAULT_PROFILES = {
  windows: {
    OSName: 'Microsoft Windows 11 Pro', OSVersion: '10.0.22631', OSBuild: '22631.3737', Username: 'CORP\\operator',
    CPUName: 'Intel(R) Core(TM) i5-12500 @ 3.00GHz', CPUCores: 6, cpus: 12, CPULoad: 12.0, GPUName: 'Intel(R) UHD Graphics 770',
    Manufacturer: 'Lenovo', Model: 'ThinkCentre M70q Gen 3', Serial: 'PC2KX9QW', TotalRAMGB: 16, FreeRAMGB: 9.5,
    Disks: [{ Drive: 'C:', FreeGB: 301.9, SizeGB: 476.3 }],
  },
  mac: {
    OSName: 'macOS Sonoma', OSVersion: '14.5', OSBuild: '23F79', Username: 'operator',
    CPUName: 'Apple M2', CPUCores: 8, cpus: 8, CPULoad: 7.5, GPUName: 'Apple M2 (10-core GPU)',
    Manufacturer: 'Apple Inc.', Model: 'Mac mini (2023)', Serial: 'H4WQ9T2LXN', TotalRAMGB: 16, FreeRAMGB: 6.2,
    Disks: [{ Drive: 'Macintosh HD', FreeGB: 190.4, SizeGB: 494.4 }],
  },
  linux: {
    OSName: 'Ubuntu 24.04 LTS', OSVersion: '24.04', OSBuild: '6.8.0-36-generic', Username: 'operator',
    CPUName: 'AMD Ryzen 7 7700 8-Core Processor', CPUCores: 8, cpus: 16, CPULoad: 10.3, GPUName: 'AMD Radeon Graphics',
    Manufacturer: 'ASUS', Model: 'PN53', Serial: 'N3PN53K0042', TotalRAMGB: 32, FreeRAMGB: 22.7,
    Disks: [{ Drive: '/', FreeGB: 402.2, SizeGB: 915.8 }],
  },
};

const BY_CLASS = {
  windows: { processes: WINDOWS_PROCESSES, services: WINDOWS_SERVICES, software: () => WINDOWS_SOFTWARE },
  mac: { processes: MAC_PROCESSES, services: MAC_SERVICES, software: () => MAC_SOFTWARE },
  linux: { processes: LINUX_PROCESSES, services: LINUX_SERVICES, software: linuxSoftware },
};

/** A fresh inventory of one computer: processes, services and software that actions can change. */
function createInventory(streamer) {
  const set = BY_CLASS[platformClass(streamer.platform)];
  return {
    processes: structuredClone(set.processes),
    services: structuredClone(set.services),
    software: structuredClone(set.software(streamer.os_version)),
  };
}

/** The "sysinfo" answer: detailed capitalised keys and the basic lower-case ones. */
function systemInfo(streamer, profile, now) {
  const kind = platformClass(streamer.platform);
  const p = profile || { ...structuredClone(DEFAULT_PROFILES[kind]), LastBoot: new Date(now - 6 * 3600 * 1000).toISOString() };
  return {
    ...structuredClone(p),
    LastBoot: p.LastBoot.replace('T', ' ').replace(/\.\d+Z$/, ' UTC'),
    hostname: streamer.hostname || streamer.name || '',
    displays: streamer.displays ?? 1,
    internal_ip: streamer.internal_ip || '',
    os: kind === 'mac' ? 'darwin' : kind,
    arch: kind === 'mac' && /apple/i.test(p.CPUName) ? 'arm64' : 'amd64',
  };
}

module.exports = { createInventory, systemInfo };
