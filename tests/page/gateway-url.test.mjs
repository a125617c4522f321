// getGatewayHostPort, getGatewayWsBase and the gateway label rule, run in Node from the page's
// own script file with the globals the page would hold.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const pageOrigin = { protocol: "http:", host: "127.0.0.1:41234" };

function page({ native, gateway, location = pageOrigin }) {
  return loadScripts(["gateway-url.js"], { isNativeClient: native, currentGatewayUrl: gateway, location });
}

test("gateway host and WebSocket base", async (t) => {
  const cases = [
    {
      name: "native client with a loopback gateway",
      native: true, gateway: "http://127.0.0.1:9080",
      hostPort: "127.0.0.1:9080", wsBase: "ws://127.0.0.1:9080"
    },
    {
      name: "https gateway with a base path: wss, host only",
      native: true, gateway: "https://gw.corp.example:8443/orva/",
      hostPort: "gw.corp.example:8443", wsBase: "wss://gw.corp.example:8443"
    },
    {
      name: "default https port left out",
      native: true, gateway: "https://gw.corp.example:443",
      hostPort: "gw.corp.example", wsBase: "wss://gw.corp.example"
    },
    {
      name: "default http port left out",
      native: true, gateway: "http://10.0.0.5:80",
      hostPort: "10.0.0.5", wsBase: "ws://10.0.0.5"
    },
    {
      name: "IPv6 gateway keeps its brackets",
      native: true, gateway: "http://[::1]:9080",
      hostPort: "[::1]:9080", wsBase: "ws://[::1]:9080"
    },
    {
      name: "scheme in capitals still parses",
      native: true, gateway: "HTTPS://GW.EXAMPLE:9443",
      hostPort: "gw.example:9443", wsBase: "wss://gw.example:9443"
    },
    {
      name: "native client without a known gateway uses the page's origin",
      native: true, gateway: "",
      hostPort: "127.0.0.1:41234", wsBase: "ws://127.0.0.1:41234"
    },
    {
      name: "gateway text that does not parse uses the page's origin",
      native: true, gateway: "http://",
      hostPort: "127.0.0.1:41234", wsBase: "ws://127.0.0.1:41234"
    },
    {
      name: "URL without a host uses the page's origin",
      native: true, gateway: "localhost:9080",
      hostPort: "127.0.0.1:41234", wsBase: "ws://127.0.0.1:41234"
    },
    {
      name: "plain browser page ignores the gateway variable",
      native: false, gateway: "http://10.9.9.9:9080",
      hostPort: "127.0.0.1:41234", wsBase: "ws://127.0.0.1:41234"
    },
    {
      name: "plain browser page served over https",
      native: false, gateway: "",
      location: { protocol: "https:", host: "console.corp.example" },
      hostPort: "console.corp.example", wsBase: "wss://console.corp.example"
    }
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const ctx = page(c);
      assert.equal(ctx.getGatewayHostPort(), c.hostPort);
      assert.equal(ctx.getGatewayWsBase(), c.wsBase);
    });
  }
});

test("gateway label: host and port, else the whole text", async (t) => {
  const { gatewayLabelOf } = page({ native: true, gateway: "" });
  const cases = [
    ["URL with path", "http://10.0.0.5:9080/base", "10.0.0.5:9080"],
    ["https default port", "https://gw.example", "gw.example"],
    ["not a URL", "gateway.local:9080", "gateway.local:9080"],
    ["empty", "", ""]
  ];
  for (const [name, input, expected] of cases) {
    await t.test(name, () => assert.equal(gatewayLabelOf(input), expected));
  }
});
