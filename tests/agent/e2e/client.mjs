// The end-to-end client: connects with the official MCP SDK, over HTTP to Quorl's agent server
// (`node client.mjs http`) or through the quorl-mcp bridge over stdio (`node client.mjs stdio`),
// and runs the scenario.
//
// Environment: QUORL_PORT (the agent server's port), QUORL_MCP_BINARY (stdio only),
// E2E_WORK_DIR (a writable folder for saved files).

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { patience, runScenario } from './scenario.mjs';

const mode = process.argv[2];
const port = process.env.QUORL_PORT;
const workDir = process.env.E2E_WORK_DIR;
if (!['http', 'stdio'].includes(mode) || !port || !workDir) {
  console.error('usage: QUORL_PORT=... E2E_WORK_DIR=... [QUORL_MCP_BINARY=...] node client.mjs http|stdio');
  process.exit(2);
}

function transportFor(mode) {
  if (mode === 'http')
    return new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`));
  const command = process.env.QUORL_MCP_BINARY;
  if (!command)
    throw new Error('QUORL_MCP_BINARY is not set');
  return new StdioClientTransport({
    command,
    args: [],
    env: { ...process.env, QUORL_MCP_PORT: port },
    stderr: 'inherit',
  });
}

const client = new Client({ name: 'quorl-e2e', version: '1.0.0' });
const transport = transportFor(mode);
let failed = false;
try {
  await client.connect(transport, patience);
  console.log(`ok - connected over ${mode} (protocol ${transport.protocolVersion ?? 'negotiated'})`);
  await runScenario({ client, workDir, mode, state: {} });
} catch (error) {
  failed = true;
  console.error(`not ok - ${error?.stack ?? error}`);
} finally {
  await client.close().catch(() => {});
}
process.exit(failed ? 1 : 0);
