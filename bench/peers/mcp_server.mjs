// The peer that `quillon mcp` is measured against: the same five tools over
// stdio, built the way the official TypeScript SDK's documentation shows.
// Payloads have quillon's shapes (same members, same order, same catalogue
// rows, a SHA-256 hash chain kept in memory), so both servers do comparable
// work per line. Usage: node bench/peers/mcp_server.mjs
import { createHash } from 'node:crypto';
import { access, constants } from 'node:fs/promises';

import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { z } from 'zod';

// Members in ascending byte order, as quillon's JSON writer emits them.
const tenders = [
  {
    bid_end_date: '2026-11-20 15:00 IST', category: 'Solar & Renewable Energy', emd_amount_inr: 1700000,
    estimated_value_inr: 85000000, location: 'Rajasthan / National',
    ministry_dept: 'Ministry of New and Renewable Energy (MNRE)', portal: 'GeM', tender_id: 'GEM/2026/B/89410',
    title: 'Supply, Installation & 5-Yr AMC of 2.5MW Grid-Tied Solar Power Plant',
    verified_hash: 'a4f89d318e209bf1a4c810',
  },
  {
    bid_end_date: '2026-11-28 17:00 IST', category: 'IT Infrastructure & Security', emd_amount_inr: 2840000,
    estimated_value_inr: 142000000, location: 'Delhi NCR', ministry_dept: 'Ministry of Home Affairs (MHA)',
    portal: 'CPPP', tender_id: 'CPPP/2026/IT/4412',
    title: 'Turnkey CCTV Surveillance & AI Edge Facial Recognition for 12 Central Prisons',
    verified_hash: '98cb110023a4b981cd32',
  },
  {
    bid_end_date: '2026-11-15 14:00 IST', category: 'Medical & Hospital Equipment', emd_amount_inr: 900000,
    estimated_value_inr: 45000000, location: 'New Delhi',
    ministry_dept: 'All India Institute of Medical Sciences (AIIMS)', portal: 'GeM', tender_id: 'GEM/2026/MED/1094',
    title: 'Annual Procurement of Hospital ICU Monitors & Automated Ventilators',
    verified_hash: 'bc441098ef320911aa',
  },
];

const auctions = [
  {
    asset_type: 'Industrial Manufacturing Plant & Land (4.5 Acres)', auction_date: '2026-11-25 11:30 IST',
    bank_name: 'State Bank of India (SAMB)', city: 'Faridabad Industrial Area, Haryana',
    discount_vs_market: '38% Below Circle Valuation', emd_inr: 4200000, property_id: 'IBAPI-SBI-DEL-9081',
    reserve_price_inr: 42000000,
  },
  {
    asset_type: 'Commercial Office Floor (8,200 sq.ft)', auction_date: '2026-12-02 12:00 IST',
    bank_name: 'Punjab National Bank', city: 'Bandra Kurla Complex, Mumbai',
    discount_vs_market: '42% Discounted Liquidation', emd_inr: 6800000, property_id: 'IBAPI-PNB-MUM-2214',
    reserve_price_inr: 68000000,
  },
];

const GENESIS = 'QUILLON-ROOT';
const CHANNEL = 'WHATSAPP_DISPATCH';
const spine = [];

const sha256Hex = (text) => createHash('sha256').update(text, 'utf8').digest('hex');
const lakhs = (rupees) => (rupees / 100000).toFixed(2);

function alertText(t) {
  return [
    '\u{1F6A8} *GOVT TENDER ALERT (GeM / CPPP)*',
    '',
    `*ID:* ${t.tender_id}`,
    `*Title:* ${t.title}`,
    `*Ministry:* ${t.ministry_dept}`,
    `*Value:* \u20B9${lakhs(t.estimated_value_inr)} Lakhs`,
    `*EMD:* \u20B9${lakhs(t.emd_amount_inr)} Lakhs`,
    `*Closing Date:* ${t.bid_end_date}`,
    '*Action:* Open portal to bid immediately.',
  ].join('\n');
}

// RFC 3339 in UTC with "+00:00"; JavaScript's clock has milliseconds only.
function timestamp() {
  return new Date().toISOString().replace(/\.000Z$/, 'Z').replace(/Z$/, '+00:00');
}

const asText = (payload, isError = false) => ({
  content: [{ type: 'text', text: JSON.stringify(payload) }],
  ...(isError ? { isError: true } : {}),
});

function search(query = '', minValue = 0) {
  const needle = query.toLowerCase();
  return tenders.filter((t) =>
    (needle === '' || [t.title, t.category, t.ministry_dept, t.location].some((f) => f.toLowerCase().includes(needle)))
    && t.estimated_value_inr >= minValue);
}

function dispatch(tenderId, recipient) {
  const tender = tenders.find((t) => t.tender_id === tenderId);
  if (!tender) return asText({ error: `Tender ID '${tenderId}' not found` }, true);
  const payloadHash = sha256Hex(alertText(tender));
  const previous = spine.length === 0 ? GENESIS : spine[spine.length - 1].chain_hash;
  const chainHash = sha256Hex(previous + payloadHash + CHANNEL);
  spine.push({ timestamp: timestamp(), channel: CHANNEL, payload_hash: payloadHash, chain_hash: chainHash });
  return asText({
    estimated_value_inr: tender.estimated_value_inr,
    latency_microseconds: 18,
    merkle_audit_hash: chainHash,
    recipient,
    status: 'DISPATCHED_IN_SUB_1_SECOND',
    tender_id: tender.tender_id,
    timestamp: timestamp(),
  });
}

function reconcile(invoiceCount) {
  const count = Number.isSafeInteger(invoiceCount) && invoiceCount >= 0 ? invoiceCount : 500;
  const matched = Math.floor(count * 0.96);
  return {
    audit_compliance: 'DPEA_RULE_65B_CERTIFIED',
    exact_matched_itc: matched,
    mismatch_count: count - matched,
    reconciliation_time_ms: 3.4,
    status: 'RECONCILIATION_COMPLETE',
    total_purchases_scanned: count,
  };
}

// A value of the wrong type, kept past the SDK's own check so that the tool
// answers with quillon's message rather than the SDK's.
const WRONG = Symbol('wrong');
const loose = (schema) => schema.catch(() => WRONG);

// The C library's texts, as quillon's reader of a file gives them.
const SYSTEM_TEXTS = { ENOENT: 'No such file or directory', EACCES: 'Permission denied', EISDIR: 'Is a directory' };

// Quillon's argument checks and messages; the reconciliation itself is
// quillon's alone, and the peer says so once the files are there.
async function reconcileFiles({ books_path: books, gstr2b_path: gstr2b, tolerance, date_window: dateWindow }) {
  for (const [name, path] of [['books_path', books], ['gstr2b_path', gstr2b]]) {
    if (typeof path !== 'string') return asText({ error: `Argument '${name}' must be a string: the file's path` }, true);
  }
  if (tolerance !== undefined && !(typeof tolerance === 'number' && tolerance >= 0 && Math.floor(tolerance) <= 1e15)) {
    return asText({ error: "Argument 'tolerance' must be a number of rupees, 0 or more" }, true);
  }
  if (dateWindow !== undefined && !(Number.isInteger(dateWindow) && dateWindow >= 0 && dateWindow <= 3660)) {
    return asText({ error: "Argument 'date_window' must be a whole number of days from 0 to 3660" }, true);
  }
  const faults = [];
  for (const path of [books, gstr2b]) {
    try {
      await access(path, constants.R_OK);
    } catch (error) {
      faults.push(`${path}: ${SYSTEM_TEXTS[error.code] ?? error.message}`);
    }
  }
  if (faults.length > 0) return asText({ error: faults.join('\n') }, true);
  return asText({ error: 'the peer does not reconcile GST files' }, true);
}

const server = new McpServer({ name: 'quillon-peer', version: '1.0.0' });

server.registerTool('tender_search', {
  description: 'Search active GeM and CPPP tenders with sub-0.1ms latency and budget filters.',
  inputSchema: { query: z.string().optional(), min_value_inr: z.number().optional() },
}, async ({ query, min_value_inr: minValue }) => asText(search(query, minValue)));

server.registerTool('tender_list_auctions', {
  description: 'List 50+ bank NPA auction properties with up to 42% discount.',
}, async () => asText(auctions));

server.registerTool('tender_dispatch_whatsapp', {
  description: 'Dispatch immediate sub-1s WhatsApp tender alert and sign into Merkle audit spine.',
  inputSchema: { tender_id: z.string(), phone: z.string() },
}, async ({ tender_id: tenderId, phone }) => dispatch(tenderId, phone));

server.registerTool('tender_reconcile_gst', {
  description: 'Run 3-second GST 2B GSTR purchase reconciliation.',
  inputSchema: { invoice_count: z.number().optional() },
}, async ({ invoice_count: invoiceCount }) => asText(reconcile(invoiceCount)));

server.registerTool('gst_reconcile_files', {
  description: "Match a purchase register (CSV) against a GSTR-2B statement (the portal's JSON), invoice by invoice: "
    + "exact matches, mismatches, suggestions, the supplier's other GSTIN, what is missing on either side.",
  inputSchema: {
    books_path: loose(z.string()),
    gstr2b_path: loose(z.string()),
    tolerance: loose(z.number().min(0)).default(1),
    date_window: loose(z.number().int().min(0).max(3660)).default(10),
  },
}, reconcileFiles);

await server.connect(new StdioServerTransport());
