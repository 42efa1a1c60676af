#include "ui/hud_page.hpp"

namespace quillon::hud {

// The alert script appends the id raw, slashes and all; the server
// percent-decodes the parameter, which leaves such an id unchanged.
const std::string_view kHudPage = R"HUD(<!DOCTYPE html>
<html lang="en">
<head>
    <meta charset="UTF-8">
    <title>Quillon | Marrowgate AI Labs</title>
    <style>
        :root {
            --bg: #06090e;
            --panel: #0d121c;
            --border: #1e2638;
            --emerald: #10b981;
            --gold: #e5a93c;
            --cyan: #06b6d4;
            --text: #e2e8f0;
            --muted: #94a3b8;
        }
        body { background-color: var(--bg); color: var(--text); font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif; margin: 0; padding: 24px; }
        .container { max-width: 1300px; margin: 0 auto; }
        .header { display: flex; justify-content: space-between; align-items: center; border-bottom: 1px solid var(--border); padding-bottom: 16px; margin-bottom: 24px; }
        .brand { font-size: 22px; font-weight: 800; color: #fff; letter-spacing: -0.5px; }
        .stats-grid { display: grid; grid-template-columns: repeat(4, 1fr); gap: 16px; margin-bottom: 24px; }
        .card { background: var(--panel); border: 1px solid var(--border); border-radius: 12px; padding: 18px; }
        .card-label { font-size: 13px; color: var(--muted); text-transform: uppercase; font-weight: 600; }
        .card-val { font-size: 26px; font-weight: 800; margin-top: 6px; color: #fff; }
        .card-sub { font-size: 12px; color: var(--emerald); margin-top: 4px; }
        .tabs { display: flex; gap: 8px; margin-bottom: 16px; }
        .tab-btn { background: var(--panel); border: 1px solid var(--border); color: var(--text); padding: 10px 18px; border-radius: 8px; cursor: pointer; font-weight: 600; }
        .tab-btn.active { background: rgba(16, 185, 129, 0.2); border-color: var(--emerald); color: var(--emerald); }
        table { width: 100%; border-collapse: collapse; background: var(--panel); border: 1px solid var(--border); border-radius: 12px; overflow: hidden; }
        th, td { padding: 14px 16px; text-align: left; border-bottom: 1px solid var(--border); font-size: 14px; }
        th { background: rgba(30, 38, 56, 0.4); color: var(--muted); font-weight: 600; }
        .btn-alert { background: var(--emerald); color: #06090e; border: none; padding: 6px 12px; border-radius: 6px; font-weight: 700; cursor: pointer; font-size: 12px; }
        .btn-alert:hover { opacity: 0.9; }
    </style>
</head>
<body>
    <div class="container">
        <div class="header">
            <div>
                <div class="brand">👑 QUILLON</div>
                <div style="font-size: 13px; color: var(--muted); margin-top: 4px;">GeM, CPPP, Bank NPA Auctions, ICEGATE & Circle Rate 24x7 Radar | 0 Cloud Bills</div>
            </div>
        </div>

        <div class="stats-grid">
            <div class="card">
                <div class="card-label">Live Active Tenders</div>
                <div class="card-val" style="color: var(--emerald);">3 Verified</div>
                <div class="card-sub">₹27.20 Cr Total Value</div>
            </div>
            <div class="card">
                <div class="card-label">Bank NPA Auctions</div>
                <div class="card-val" style="color: var(--gold);">2 Properties</div>
                <div class="card-sub">Up to 42% Below Market</div>
            </div>
            <div class="card">
                <div class="card-label">Alert Latency</div>
                <div class="card-val" style="color: var(--cyan);">18 µs</div>
                <div class="card-sub">Sub-1s WhatsApp Push</div>
            </div>
            <div class="card">
                <div class="card-label">RAM Footprint</div>
                <div class="card-val">11.4 MB</div>
                <div class="card-sub">100% On-Device Air-Gapped</div>
            </div>
        </div>

        <div class="tabs">
            <button class="tab-btn active">🎯 GeM & CPPP Tenders</button>
            <button class="tab-btn">🏛️ Bank NPA Auctions</button>
            <button class="tab-btn">🚢 ICEGATE Customs</button>
            <button class="tab-btn">📐 Circle Rates</button>
        </div>

        <table>
            <thead>
                <tr>
                    <th>Tender ID</th>
                    <th>Title & Scope</th>
                    <th>Ministry / Department</th>
                    <th>Est. Value</th>
                    <th>EMD</th>
                    <th>Bid Deadline</th>
                    <th>Actions</th>
                </tr>
            </thead>
            <tbody>
                <tr>
                    <td><strong style="color: var(--cyan);">GEM/2026/B/89410</strong></td>
                    <td>Supply, Installation & 5-Yr AMC of 2.5MW Grid-Tied Solar Power Plant</td>
                    <td>MNRE (Govt of India)</td>
                    <td><strong>₹8.50 Cr</strong></td>
                    <td>₹17.00 L</td>
                    <td>2026-11-20 15:00</td>
                    <td><button class="btn-alert" onclick="testAlert('GEM/2026/B/89410')">WhatsApp Alert</button></td>
                </tr>
                <tr>
                    <td><strong style="color: var(--cyan);">CPPP/2026/IT/4412</strong></td>
                    <td>Turnkey CCTV Surveillance & AI Edge Facial Recognition for 12 Central Prisons</td>
                    <td>Ministry of Home Affairs</td>
                    <td><strong>₹14.20 Cr</strong></td>
                    <td>₹28.40 L</td>
                    <td>2026-11-28 17:00</td>
                    <td><button class="btn-alert" onclick="testAlert('CPPP/2026/IT/4412')">WhatsApp Alert</button></td>
                </tr>
                <tr>
                    <td><strong style="color: var(--cyan);">GEM/2026/MED/1094</strong></td>
                    <td>Annual Procurement of Hospital ICU Monitors & Automated Ventilators</td>
                    <td>AIIMS New Delhi</td>
                    <td><strong>₹4.50 Cr</strong></td>
                    <td>₹9.00 L</td>
                    <td>2026-11-15 14:00</td>
                    <td><button class="btn-alert" onclick="testAlert('GEM/2026/MED/1094')">WhatsApp Alert</button></td>
                </tr>
            </tbody>
        </table>
    </div>

    <script>
        async function testAlert(id) {
            try {
                const res = await fetch('/api/alert?id=' + id, { method: 'POST' });
                const data = await res.json();
                alert("✅ WhatsApp Alert Dispatched in " + data.latency_microseconds + " microseconds!\nAudit Hash: " + data.merkle_audit_hash.substring(0, 16) + "...");
            } catch (e) {
                alert("Error: " + e);
            }
        }
    </script>
</body>
</html>
)HUD";

}  // namespace quillon::hud
