#!/usr/bin/env node
'use strict';
// Entry of the demo gateway: a stand-in for the real gateway server, for tests and demos.
//   node tools/demo-gateway/main.js [--port N] [--host 127.0.0.1] [--password TEXT]
// In-process: const { startDemoGateway } = require('./tools/demo-gateway/main.js').

const { parseArgs } = require('node:util');
const { startDemoGateway, DEFAULT_PASSWORD } = require('./server');

const USAGE = `usage: node tools/demo-gateway/main.js [--port N] [--host ADDRESS] [--password TEXT]
  --port N          port to listen on (default 9080; 0 picks a free port)
  --host ADDRESS    loopback address to listen on (default 127.0.0.1)
  --password TEXT   password of the demo account "admin" (default: $ORVA_DEMO_PASSWORD,
                    else "${DEFAULT_PASSWORD}"); prefer the environment variable, which other
                    users of this computer cannot read from the process list
`;

function parseCommandLine(argv) {
  const { values } = parseArgs({
    args: argv,
    options: {
      port: { type: 'string', default: '9080' },
      host: { type: 'string', default: '127.0.0.1' },
      password: { type: 'string' },
      help: { type: 'boolean', short: 'h' },
    },
    strict: true,
  });
  if (!/^\d{1,5}$/.test(values.port) || Number(values.port) > 65535) throw new Error(`invalid port: ${values.port}`);
  return { port: Number(values.port), host: values.host, password: values.password, help: values.help === true };
}

async function runCli() {
  let options;
  try {
    options = parseCommandLine(process.argv.slice(2));
  } catch (err) {
    process.stderr.write(`demo gateway: ${err.message}\n${USAGE}`);
    process.exit(2);
  }
  if (options.help) {
    process.stdout.write(USAGE);
    return;
  }
  const passwordSource = options.password !== undefined ? 'option' : process.env.ORVA_DEMO_PASSWORD !== undefined ? 'env' : 'default';
  let gateway;
  try {
    gateway = await startDemoGateway({ port: options.port, host: options.host, password: options.password });
  } catch (err) {
    process.stderr.write(`demo gateway: cannot start on ${options.host}:${options.port}: ${err.message}\n`);
    process.exit(err.code === 'EADDRINUSE' || err.code === 'EACCES' ? 1 : 2);
  }
  process.stdout.write(`demo gateway listening on ${gateway.url}\n`);
  // Only the well-known default is shown; a password chosen by the operator is not echoed.
  process.stdout.write(passwordSource === 'default'
    ? `demo credentials: user "admin", password "${DEFAULT_PASSWORD}"\n`
    : `demo credentials: user "admin", password as given by ${passwordSource === 'option' ? '--password' : 'ORVA_DEMO_PASSWORD'}\n`);

  const stop = () => {
    gateway.close().then(() => process.exit(0));
  };
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
}

if (require.main === module) runCli();

module.exports = { startDemoGateway };
