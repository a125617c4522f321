// The deployment tab's install commands in Node: which address they carry (the gateway as the
// page reaches it, or the address the gateway reports when the page reaches it as this machine),
// the scheme, and the three command lines.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const rules = loadScripts(["install-commands.js"]);

test("install host: the gateway's LAN address wins, this machine's names give way to server_ip", async (t) => {
  const cases = [
    // name, host the page reaches, server_ip, server_port, install host
    ["native client on a LAN address", "10.20.0.5:9080", "127.0.0.1", 9080, "10.20.0.5:9080"],
    ["LAN address whatever server_ip says", "192.168.1.40:8443", "10.9.9.9", 7000, "192.168.1.40:8443"],
    ["gateway name without port", "gw.corp.example", "10.0.0.2", 9080, "gw.corp.example"],
    ["page on the gateway's machine as 127.0.0.1", "127.0.0.1:9080", "10.20.0.5", 9080, "10.20.0.5:9080"],
    ["page on the gateway's machine as localhost", "localhost:9080", "10.20.0.5", 9444, "10.20.0.5:9444"],
    ["localhost without port", "localhost", "10.20.0.5", 9080, "10.20.0.5:9080"],
    ["no host at all", "", "10.20.0.5", 9080, "10.20.0.5:9080"],
    ["server_port missing: 9080", "127.0.0.1:40123", "10.20.0.5", undefined, "10.20.0.5:9080"],
    ["server_port null: 9080", "127.0.0.1:40123", "10.20.0.5", null, "10.20.0.5:9080"],
    ["server_ip empty keeps localhost", "127.0.0.1:40123", "", 9080, "127.0.0.1:40123"],
    ["server_ip missing keeps localhost", "localhost:9080", undefined, undefined, "localhost:9080"],
    // The rule looks at how the text begins, not at what the address means.
    ["another loopback address is not this machine's name", "127.0.0.2:9080", "10.20.0.5", 9080, "127.0.0.2:9080"],
    ["IPv6 loopback is not one of the names", "[::1]:9080", "10.20.0.5", 9080, "[::1]:9080"]
  ];
  for (const [name, hostPort, ip, port, expected] of cases) {
    await t.test(name, () => assert.equal(rules.installHostFor(hostPort, ip, port), expected));
  }
});

test("the three commands for a scheme and host", () => {
  const cases = [
    ["http:", "10.20.0.5:9080", {
      mac: "curl -fsSL http://10.20.0.5:9080/scripts/install-agent-mac.sh | bash",
      windows: "irm http://10.20.0.5:9080/scripts/install-agent-win.ps1 | iex",
      linux: "curl -fsSL http://10.20.0.5:9080/scripts/install-agent-linux.sh | bash"
    }],
    ["https:", "gw.corp.example", {
      mac: "curl -fsSL https://gw.corp.example/scripts/install-agent-mac.sh | bash",
      windows: "irm https://gw.corp.example/scripts/install-agent-win.ps1 | iex",
      linux: "curl -fsSL https://gw.corp.example/scripts/install-agent-linux.sh | bash"
    }],
    ["file:", "127.0.0.1:9080", {
      mac: "curl -fsSL http://127.0.0.1:9080/scripts/install-agent-mac.sh | bash",
      windows: "irm http://127.0.0.1:9080/scripts/install-agent-win.ps1 | iex",
      linux: "curl -fsSL http://127.0.0.1:9080/scripts/install-agent-linux.sh | bash"
    }]
  ];
  for (const [protocol, host, commands] of cases) {
    assert.deepEqual({ ...rules.installCommandsFor(rules.installSchemeFor(protocol), host) }, commands, protocol);
  }
});
