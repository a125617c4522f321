// Processes found through /proc (Linux): the benchmarks read the CPU time and memory of the
// processes they start.
import { readFileSync, readdirSync } from "node:fs";

// Every process now: id, parent, process group and command name (from /proc/<pid>/stat).
export function processTable() {
  const table = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      table.push({ pid: Number(entry), ppid: Number(fields[1]), pgrp: Number(fields[2]), comm });
    } catch { /* gone meanwhile */ }
  }
  return table;
}

/** Ids of the processes in process group `group` whose command name starts with `name`. */
export function processesNamed(group, name) {
  return processTable().filter((p) => p.pgrp === group && p.comm.startsWith(name)).map((p) => p.pid);
}

// Clock ticks per second of /proc's CPU times (USER_HZ, 100 on Linux).
const TICKS_PER_SECOND = 100;

/** User + system CPU seconds of process `pid` so far, or 0 once it is gone. */
export function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
  } catch {
    return 0;
  }
}

/** The resident memory of process `pid` in bytes (VmRSS), or NaN once it is gone. */
export function residentBytes(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
    return line ? Number(line.split(/\s+/)[1]) * 1024 : NaN;
  } catch {
    return NaN;
  }
}
