// Steps of the computer list and management window tests: a fleet set up on the demo gateway,
// the list as a user sees it, and the console page served the way a gateway serves it.
import { once } from "node:events";
import http from "node:http";

// Replaces the demo gateway's computers with `records` (in this order). A key set to null is
// left out of the record.
export function setFleet(gateway, records) {
  gateway.control.seedFleet(0);
  return records.map((r) => gateway.control.addStreamer(r));
}

// The list as shown: counts, rows in order and the selected row's detail bar (which lies beside
// the list box, over its row).
export function readList(page) {
  return page.evaluate(() => {
    const list = document.getElementById("orvaComputerList");
    const selected = list.querySelector(".st-computer-row.selected");
    const bar = document.getElementById("orvaComputerDetail");
    return {
      banner: document.getElementById("stGroupCountLabel").textContent,
      footer: document.getElementById("statusFooterComputers").textContent,
      names: [...list.querySelectorAll(".st-row-name")].map((el) => el.textContent),
      empty: list.querySelector(".st-empty-view") ? list.querySelector(".st-empty-view").innerText : null,
      selected: selected ? selected.querySelector(".st-row-name").textContent : null,
      facts: selected ? [...bar.querySelectorAll(".st-fact")].map((f) => [f.children[0].textContent, f.children[1].textContent]) : null,
      buttons: selected ? [...bar.querySelectorAll(".st-detail-actions button")].map((b) => [b.textContent, b.disabled, b.title]) : null
    };
  });
}

// Waits until the list shows exactly these names (in this order).
export async function waitForNames(page, names) {
  await page.waitForFunction((wanted) => {
    const shown = [...document.querySelectorAll("#orvaComputerList .st-row-name")].map((el) => el.textContent);
    return JSON.stringify(shown) === JSON.stringify(wanted);
  }, names, { polling: 50 });
}

// The row of a computer by its name as shown.
export function rowOf(page, name) {
  return page.locator("#orvaComputerList .st-computer-row").filter({ has: page.locator(".st-row-name", { hasText: name }) }).first();
}

// Serves the console the way a gateway serves it: the page bytes at "/" and every other path from
// the gateway, in a plain browser without the desktop client's local bridge.
export async function startGatewayServedPage(html, gatewayUrl) {
  const gateway = new URL(gatewayUrl);
  const server = http.createServer((req, res) => {
    if (req.url === "/" || req.url.startsWith("/?")) {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(html);
      return;
    }
    const upstream = http.request({ host: gateway.hostname, port: gateway.port, method: req.method, path: req.url, headers: { ...req.headers, host: gateway.host } }, (reply) => {
      res.writeHead(reply.statusCode, reply.headers);
      reply.pipe(res);
    });
    upstream.on("error", () => { res.writeHead(502); res.end(); });
    req.pipe(upstream);
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); })
  };
}
