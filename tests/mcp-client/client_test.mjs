// Drives `quillon mcp` with the official TypeScript MCP client over stdio, as
// an AI assistant would. Usage: node client_test.mjs /path/to/quillon
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node client_test.mjs /path/to/quillon');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const sdk = join(here, 'node_modules', '@modelcontextprotocol', 'sdk');
if (!existsSync(sdk)) {
  // A missing client must fail the suite, never pass it silently.
  console.error(`FAIL: ${sdk} is missing; run scripts/install-deps --test`);
  process.exit(1);
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
const { ListResourcesResultSchema, McpError } = await import('@modelcontextprotocol/sdk/types.js');

const DISCOVER_ID = 'discover-probe-1';

// Plays a newer client on the same connection: it first probes with
// "server/discover" under a string id and, on -32601, falls back to the
// ordinary initialize handshake, which the SDK's Client then carries out.
class ProbingTransport {
  constructor(inner) {
    this.inner = inner;
  }

  async probe() {
    await this.inner.start();
    const reply = new Promise((resolve, reject) => {
      this.inner.onmessage = resolve;
      this.inner.onerror = reject;
      this.inner.onclose = () => reject(new Error('server closed the connection during the probe'));
    });
    await this.inner.send({ jsonrpc: '2.0', id: DISCOVER_ID, method: 'server/discover', params: {} });
    return reply;
  }

  // The process is already running; hand its messages to the Client.
  async start() {
    this.inner.onmessage = (message, extra) => this.onmessage?.(message, extra);
    this.inner.onerror = (error) => this.onerror?.(error);
    this.inner.onclose = () => this.onclose?.();
  }

  send(message, options) {
    return this.inner.send(message, options);
  }

  close() {
    return this.inner.close();
  }

  setProtocolVersion(version) {
    this.inner.setProtocolVersion?.(version);
  }
}

const transport = new ProbingTransport(new StdioClientTransport({ command: binary, args: ['mcp'], stderr: 'inherit' }));
const client = new Client({ name: 'quillon-client-test', version: '1.0.0' });
let probeReply;

before(async () => {
  probeReply = await transport.probe();
  await client.connect(transport);
});

after(async () => {
  await client.close();
});

// The one text content item of a tool result, parsed, with the raw text.
function payloadOf(result) {
  assert.equal(result.content.length, 1, 'one content item');
  assert.equal(result.content[0].type, 'text');
  return { text: result.content[0].text, value: JSON.parse(result.content[0].text) };
}

test('server/discover probe is refused with -32601 and its string id echoed', () => {
  assert.deepEqual(probeReply, {
    jsonrpc: '2.0',
    id: DISCOVER_ID,
    error: { code: -32601, message: 'Method not found' },
  });
});

test('initialize falls back to the 2024-11-05 handshake after the probe', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'quillon', version: '1.0.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
});

test('tools/list gives the five tools in order with their schemas', async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((tool) => tool.name),
    ['tender_search', 'tender_list_auctions', 'tender_dispatch_whatsapp', 'tender_reconcile_gst', 'gst_reconcile_files'],
  );
  const limit = { type: 'integer', minimum: 1, maximum: 1000, default: 100 };
  const offset = { type: 'integer', minimum: 0, default: 0 };
  assert.deepEqual(tools[0].inputSchema, {
    type: 'object',
    properties: { min_value_inr: { type: 'number' }, query: { type: 'string' }, limit, offset },
  });
  assert.deepEqual(tools[1].inputSchema, { type: 'object', properties: { limit, offset } });
  assert.deepEqual(tools[2].inputSchema.required, ['tender_id', 'phone']);
  assert.deepEqual(tools[3].inputSchema.properties, { invoice_count: { type: 'integer' } });
  assert.deepEqual(tools[4].inputSchema.required, ['books_path', 'gstr2b_path']);
  assert.deepEqual(Object.keys(tools[4].inputSchema.properties).sort(),
    ['books_path', 'date_window', 'gstr2b_path', 'tolerance']);
});

test('gst_reconcile_files without its paths is a tool error naming the argument', async () => {
  const result = await client.callTool({ name: 'gst_reconcile_files', arguments: { gstr2b_path: '2b.json' } });
  assert.equal(result.isError, true);
  assert.match(result.content[0].text, /books_path/);
});

test('tender_search for Solar above 1,000,000 finds the solar plant tender', async () => {
  const result = await client.callTool({
    name: 'tender_search',
    arguments: { query: 'Solar', min_value_inr: 1000000 },
  });
  assert.equal(result.isError, undefined);
  const { text, value } = payloadOf(result);
  assert.deepEqual(value.map((tender) => tender.tender_id), ['GEM/2026/B/89410']);
  assert.equal(value[0].estimated_value_inr, 85000000);
  assert.match(text, /"estimated_value_inr":85000000\.0,/, 'amounts stay floats on the wire');
});

test('tender_list_auctions lists both bank auctions', async () => {
  const { value } = payloadOf(await client.callTool({ name: 'tender_list_auctions', arguments: {} }));
  assert.deepEqual(value.map((auction) => auction.property_id), ['IBAPI-SBI-DEL-9081', 'IBAPI-PNB-MUM-2214']);
});

test('two dispatches are signed with different chain hashes', async () => {
  const hashes = [];
  for (let i = 0; i < 2; i++) {
    const result = await client.callTool({
      name: 'tender_dispatch_whatsapp',
      arguments: { tender_id: 'GEM/2026/B/89410', phone: '+919876543210' },
    });
    assert.equal(result.isError, undefined);
    const { value } = payloadOf(result);
    assert.equal(value.status, 'DISPATCHED_IN_SUB_1_SECOND');
    assert.equal(value.recipient, '+919876543210');
    assert.match(value.merkle_audit_hash, /^[0-9a-f]{64}$/);
    hashes.push(value.merkle_audit_hash);
  }
  assert.notEqual(hashes[0], hashes[1]);
});

test('dispatch of an unknown tender is a failed tool call', async () => {
  const result = await client.callTool({
    name: 'tender_dispatch_whatsapp',
    arguments: { tender_id: 'GEM/0000/X/1', phone: '+919876543210' },
  });
  assert.equal(result.isError, true);
  assert.deepEqual(payloadOf(result).value, { error: "Tender ID 'GEM/0000/X/1' not found" });
});

test('tender_reconcile_gst reconciles the requested count', async () => {
  const { value } = payloadOf(await client.callTool({ name: 'tender_reconcile_gst', arguments: { invoice_count: 1000 } }));
  assert.equal(value.status, 'RECONCILIATION_COMPLETE');
  assert.equal(value.total_purchases_scanned, 1000);
  assert.equal(value.exact_matched_itc, 960);
  assert.equal(value.mismatch_count, 40);
});

test('an unknown tool is a failed tool call, not a protocol error', async () => {
  const result = await client.callTool({ name: 'x', arguments: {} });
  assert.equal(result.isError, true);
  assert.equal(payloadOf(result).text, '{"error":"Tool \'x\' not found"}');
});

test('ping is answered, so the client sees a live server', async () => {
  assert.deepEqual(await client.ping(), {});
});

test('a method outside the table reaches the client as -32601', async () => {
  await assert.rejects(client.request({ method: 'resources/list' }, ListResourcesResultSchema),
                       (error) => error instanceof McpError && error.code === -32601);
});
