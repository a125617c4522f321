// Processes of a process group found through /proc (Linux): the window benchmarks read the CPU
// time and memory of the WebKit web process the client's window starts.
import { readFileSync, readdirSync } from "node:fs";

/** Ids of the processes in process group `group` whose command name starts with `name`. */
export function processesNamed(group, name) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const pgrp = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[2]);
      if (pgrp === group && comm.startsWith(name)) pids.push(Number(entry));
    } catch { /* gone */ }
  }
  return pids;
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
