// The dashboard in a real browser: Debian's chromium, driven by playwright-core.
// Usage: node hud_browser_test.mjs /path/to/quillon /path/to/screenshot.png
// Fails (never skips) when the browser or the npm package is missing.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const CHROMIUM = '/usr/bin/chromium';
const here = dirname(fileURLToPath(import.meta.url));
const [binary, screenshotPath] = process.argv.slice(2);

const ROWS = [
  ['GEM/2026/B/89410', 'Supply, Installation & 5-Yr AMC of 2.5MW Grid-Tied Solar Power Plant', 'MNRE (Govt of India)',
   '₹8.50 Cr', '₹17.00 L', '2026-11-20 15:00', 'WhatsApp Alert'],
  ['CPPP/2026/IT/4412', 'Turnkey CCTV Surveillance & AI Edge Facial Recognition for 12 Central Prisons',
   'Ministry of Home Affairs', '₹14.20 Cr', '₹28.40 L', '2026-11-28 17:00', 'WhatsApp Alert'],
  ['GEM/2026/MED/1094', 'Annual Procurement of Hospital ICU Monitors & Automated Ventilators', 'AIIMS New Delhi',
   '₹4.50 Cr', '₹9.00 L', '2026-11-15 14:00', 'WhatsApp Alert'],
];
const CARDS = [
  ['LIVE ACTIVE TENDERS', '3 Verified', '₹27.20 Cr Total Value', 'rgb(16, 185, 129)'],
  ['BANK NPA AUCTIONS', '2 Properties', 'Up to 42% Below Market', 'rgb(229, 169, 60)'],
  ['ALERT LATENCY', '18 µs', 'Sub-1s WhatsApp Push', 'rgb(6, 182, 212)'],
  ['RAM FOOTPRINT', '11.4 MB', '100% On-Device Air-Gapped', 'rgb(255, 255, 255)'],
];
const TABS = ['🎯 GeM & CPPP Tenders', '🏛️ Bank NPA Auctions', '🚢 ICEGATE Customs', '📐 Circle Rates'];
const HEADERS = ['Tender ID', 'Title & Scope', 'Ministry / Department', 'Est. Value', 'EMD', 'Bid Deadline', 'Actions'];
const DISPATCHED = /^✅ WhatsApp Alert Dispatched in 18 microseconds!\nAudit Hash: ([0-9a-f]{16})\.\.\.$/;

function requirePrerequisites() {
  const missing = [];
  if (!binary || !screenshotPath) missing.push('usage: node hud_browser_test.mjs /path/to/quillon /path/to/shot.png');
  if (!existsSync(CHROMIUM)) missing.push(`${CHROMIUM} is missing (Debian package "chromium")`);
  if (!existsSync(join(here, 'node_modules', 'playwright-core'))) {
    missing.push(`${join(here, 'node_modules')} has no playwright-core`);
  }
  if (missing.length) {
    throw new Error(`${missing.join('; ')}. Run scripts/install-deps --test first.`);
  }
}

// Starts `quillon ui -p 0 ...extra` and resolves with the port from its start line.
function startServer(extra = []) {
  const server = spawn(binary, ['ui', '-p', '0', ...extra], { env: { PATH: process.env.PATH }, stdio: ['ignore', 'pipe', 'pipe'] });
  const port = new Promise((resolve, reject) => {
    let output = '';
    server.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /\[\+\] Quillon Web HUD live at http:\/\/127\.0\.0\.1:(\d+)/.exec(output);
      if (match) resolve(Number(match[1]));
    });
    server.on('exit', (code) => reject(new Error(`quillon ended with ${code} before serving: ${output}`)));
  });
  return { server, port };
}

async function texts(page, selector) {
  return page.locator(selector).evaluateAll((nodes) => nodes.map((n) => n.innerText));
}

async function checkLoadedPage(page, origin, requests) {
  assert.deepEqual(requests, [`GET ${origin}/`], 'loading the page must make no request but the page itself');
  assert.equal(await page.title(), 'Quillon | Marrowgate AI Labs');
  assert.equal(await page.locator('.brand').innerText(), '👑 QUILLON');
  assert.equal(await page.locator('.header .brand + div').innerText(),
    'GeM, CPPP, Bank NPA Auctions, ICEGATE & Circle Rate 24x7 Radar | 0 Cloud Bills');

  const cards = await page.locator('.card').evaluateAll((nodes) => nodes.map((n) => [
    n.querySelector('.card-label').innerText, n.querySelector('.card-val').innerText,
    n.querySelector('.card-sub').innerText, getComputedStyle(n.querySelector('.card-val')).color]));
  assert.deepEqual(cards, CARDS, 'stat cards');
  assert.deepEqual(await texts(page, '.tab-btn'), TABS, 'tabs');
  assert.deepEqual(await texts(page, 'th'), HEADERS, 'table header');
  const rows = await page.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((td) => td.innerText)));
  assert.deepEqual(rows, ROWS, 'tender rows');

  const theme = await page.evaluate(() => {
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    return {
      page: style('body').backgroundColor, text: style('body').color, card: style('.card').backgroundColor,
      id: style('tbody strong').color, button: style('.btn-alert').backgroundColor,
      activeTab: style('.tab-btn.active').color,
    };
  });
  assert.deepEqual(theme, {
    page: 'rgb(6, 9, 14)', text: 'rgb(226, 232, 240)', card: 'rgb(13, 18, 28)', id: 'rgb(6, 182, 212)',
    button: 'rgb(16, 185, 129)', activeTab: 'rgb(16, 185, 129)',
  }, 'dark theme');
}

async function checkTabsDoNothing(page, requests) {
  const before = requests.length;
  for (const tab of await page.locator('.tab-btn').all()) await tab.click();
  const active = await page.locator('.tab-btn').evaluateAll((nodes) => nodes.map((n) => n.classList.contains('active')));
  assert.deepEqual(active, [true, false, false, false], 'the first tab stays marked');
  assert.equal(requests.length, before, 'tabs send nothing');
}

// Clicks `trigger`, returns the alert dialog's text and the alert reply. The
// dialog is accepted from its event: a click does not finish while it is open.
async function alertFrom(page, trigger) {
  const dialog = new Promise((resolve) => {
    page.once('dialog', async (shown) => {
      const message = shown.message();
      await shown.accept();
      resolve(message);
    });
  });
  const reply = page.waitForResponse((r) => r.url().includes('/api/alert'));
  await trigger();
  return { message: await dialog, reply: await reply };
}

async function checkAlertButtons(page, origin) {
  const seen = new Set();
  for (const [id] of ROWS) {
    const button = page.locator('tbody tr', { hasText: id }).locator('button.btn-alert');
    const { message, reply } = await alertFrom(page, () => button.click());
    assert.equal(reply.request().method(), 'POST', id);
    assert.equal(reply.url(), `${origin}/api/alert?id=${id}`, `${id}: the id goes raw into the query`);
    assert.equal(reply.status(), 200, id);
    const result = await reply.json();
    assert.equal(result.tender_id, id, `${id}: the click must dispatch its own row's tender`);
    const shown = DISPATCHED.exec(message);
    assert.ok(shown, `${id}: dialog reads ${JSON.stringify(message)}`);
    assert.equal(shown[1], result.merkle_audit_hash.slice(0, 16), `${id}: dialog shows the reply's hash`);
    seen.add(result.merkle_audit_hash);
  }
  assert.equal(seen.size, ROWS.length, 'each dispatch extends the chain with a new hash');

  // A failed dispatch has no hash to show: the page reports the error instead.
  const { message, reply } = await alertFrom(page, () => page.evaluate(() => { testAlert('NOPE/1'); }));
  assert.equal(reply.status(), 500);
  assert.match(message, /^Error: /, 'a 500 reply shows the error dialog');
}

// A catalogue written to attack the page: an id that would close the
// onclick's string and the page's script, a title that is markup.
const HOSTILE_ID = "X/1'); window.pwned = 1; ('</script><script>window.pwned = 2</script>\"&amp;+%2F";
const HOSTILE_TITLE = '<img src=x onerror="window.pwned = 3"> Solar & "Pumps"';
const HOSTILE_ROWS = [
  { tender_id: 'T/1', title: 'Road Works', ministry_dept: 'NHAI', estimated_value_inr: 50000000, emd_amount_inr: 1000000,
    bid_end_date: '2027-01-01 10:00 IST', category: 'Roads', location: 'Pune', portal: 'CPPP', verified_hash: 'ab' },
  { tender_id: HOSTILE_ID, title: HOSTILE_TITLE, ministry_dept: '<b>Dept</b>', estimated_value_inr: 12345678,
    emd_amount_inr: 246913, bid_end_date: "2027'01", category: 'Solar', location: 'Jaipur', portal: 'GeM',
    verified_hash: 'cd' },
];

async function checkHostileCatalogue(context) {
  const folder = mkdtempSync(join(tmpdir(), 'quillon-browser-catalogue-'));
  const file = join(folder, 'hostile.jsonl');
  writeFileSync(file, HOSTILE_ROWS.map((r) => JSON.stringify(r)).join('\n') + '\n');
  const { server, port: portPromise } = startServer(['--catalogue', file]);
  try {
    const origin = `http://127.0.0.1:${await portPromise}`;
    const page = await context.newPage();
    const dialogs = [];
    page.on('dialog', (d) => { dialogs.push(d.message()); });
    await page.goto(`${origin}/`, { waitUntil: 'networkidle' });
    assert.equal(await page.evaluate(() => window.pwned), undefined, 'no catalogue text runs as script');
    assert.deepEqual(dialogs, [], 'loading the page opens no dialog');
    assert.equal(await page.locator('tbody img, tbody b').count(), 0, 'catalogue markup stays text');
    const rows = await page.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((td) => td.innerText)));
    assert.deepEqual(rows, [
      ['T/1', 'Road Works', 'NHAI', '₹5.00 Cr', '₹10.00 L', '2027-01-01 10:00 IST', 'WhatsApp Alert'],
      [HOSTILE_ID, HOSTILE_TITLE, '<b>Dept</b>', '₹1.23 Cr', '₹2.47 L', "2027'01", 'WhatsApp Alert'],
    ], 'the stored fields, as text');
    assert.equal(await page.locator('#matches').innerText(), '2 tenders match');
    assert.deepEqual((await texts(page, '.card-val')).slice(0, 2), ['2 Tenders', '0 Properties']);
    page.removeAllListeners('dialog');

    const button = page.locator('tbody tr').nth(1).locator('button.btn-alert');
    const { message, reply } = await alertFrom(page, () => button.click());
    // The browser may escape more of the URL (quotes), never less.
    const sent = new URL(reply.url());
    assert.equal(sent.pathname + sent.search.slice(0, 4), '/api/alert?id=');
    assert.equal(decodeURIComponent(sent.search.slice(4)), HOSTILE_ID, 'the id is sent encoded, whole');
    assert.equal(reply.status(), 200, message);
    assert.equal((await reply.json()).tender_id, HOSTILE_ID, 'the click dispatches exactly the row\'s id');
    assert.match(message, DISPATCHED);
    assert.equal(await page.evaluate(() => window.pwned), undefined, 'clicking runs nothing of the id');

    // The search form renders its matches on the server and shows its text back.
    await page.locator('input[name="q"]').fill('zz"<b>');
    await Promise.all([page.waitForURL(/\?q=/), page.locator('form button').click()]);
    assert.equal(await page.locator('#matches').innerText(), '0 tenders match');
    assert.equal(await page.locator('input[name="q"]').inputValue(), 'zz"<b>');
    await page.locator('input[name="q"]').fill('pumps');
    await Promise.all([page.waitForURL(/q=pumps/), page.locator('form button').click()]);
    assert.equal(await page.locator('#matches').innerText(), '1 tender matches');
    assert.deepEqual(await texts(page, 'tbody tr td:first-child'), [HOSTILE_ID]);
    await page.close();
  } finally {
    server.kill('SIGKILL');
    rmSync(folder, { recursive: true, force: true });
  }
}

async function main() {
  requirePrerequisites();
  const { chromium } = await import('playwright-core');
  const { server, port: portPromise } = startServer();
  const userDataDir = mkdtempSync(join(tmpdir(), 'quillon-browser-'));
  let context;
  try {
    const port = await portPromise;
    const origin = `http://127.0.0.1:${port}`;
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--no-first-run'],
      viewport: { width: 1280, height: 800 },
    });
    context.setDefaultTimeout(20000);
    const requests = [];
    context.on('request', (r) => requests.push(`${r.method()} ${r.url()}`));
    const page = context.pages()[0] ?? await context.newPage();

    await page.goto(`${origin}/`, { waitUntil: 'networkidle' });
    await checkLoadedPage(page, origin, requests);
    await page.screenshot({ path: screenshotPath });
    await checkTabsDoNothing(page, requests);
    await checkAlertButtons(page, origin);
    assert.deepEqual(requests.slice(1), [...ROWS.map(([id]) => `POST ${origin}/api/alert?id=${id}`),
      `POST ${origin}/api/alert?id=NOPE/1`], 'only the alert buttons reach the server');
    await checkHostileCatalogue(context);
    console.log(`browser: dashboard checked, screenshot at ${screenshotPath}`);
  } finally {
    if (context) await context.close().catch(() => {});
    server.kill('SIGKILL');
    rmSync(userDataDir, { recursive: true, force: true });
  }
}

// A hung browser must fail the test, not stall the suite.
const guard = setTimeout(() => { console.error('browser test: timed out'); process.exit(1); }, 150000);
main().then(() => clearTimeout(guard), (error) => {
  console.error(`browser test FAILED: ${error.stack ?? error}`);
  process.exitCode = 1;
  clearTimeout(guard);
});
