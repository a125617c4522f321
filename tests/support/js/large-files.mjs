// What the 64 MiB transfer tests share beside the file-transfer steps: the size, waits long
// enough for a shared machine, where a remote path lies on disk, and the speed they report.
import path from "node:path";

export * from "./file-transfer.mjs";

export const SIZE = 64 * 1024 * 1024;
export const LONG = { timeout: 600000 };

// Big files take a while on a shared machine; every wait of these tests may take longer.
export const slowPage = (page) => page.setDefaultTimeout(LONG.timeout);

export const remoteDisk = (remote, remotePath) => path.join(remote.root, remotePath);
export const mibPerSecond = (ms) => (SIZE / 1048576 / (ms / 1000)).toFixed(1);
