// A virtual X server of the test's own, for tests in which the client program works with the
// workstation's X clipboard. Xvfb picks a free display number and reports it on a pipe.
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";

const START_LIMIT_MS = 15000;

export async function startXServer() {
  const server = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"], detached: true });
  const exited = once(server, "exit");
  let log = "";
  server.stderr.setEncoding("utf8");
  server.stderr.on("data", (text) => { log += text; });
  const kill = () => { try { process.kill(-server.pid, "SIGKILL"); } catch { /* gone */ } };
  process.once("exit", kill);
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`Xvfb reported no display within ${START_LIMIT_MS} ms:\n${log}`)), START_LIMIT_MS);
    let text = "";
    server.stdio[3].setEncoding("utf8");
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) { clearTimeout(timer); resolve(`:${text.trim()}`); }
    });
    server.on("error", (err) => { clearTimeout(timer); reject(new Error(`cannot start Xvfb: ${err.message}`)); });
    server.on("exit", (code) => { clearTimeout(timer); reject(new Error(`Xvfb exited (${code}):\n${log}`)); });
  });
  return {
    display,
    // Runs xclip on this display; answers its standard output (or null when it fails).
    xclip(args, input) {
      const run = spawnSync("xclip", args, { env: { ...process.env, DISPLAY: display }, input, encoding: "utf8", timeout: 5000 });
      return run.status === 0 ? run.stdout : null;
    },
    async stop() {
      if (server.exitCode === null && server.signalCode === null) {
        try { process.kill(-server.pid, "SIGTERM"); } catch { /* gone */ }
        await exited.catch(() => {});
      }
      process.off("exit", kill);
    }
  };
}
