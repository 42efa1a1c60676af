"""The MCP peer must stay a fair opponent: for every tool and its failure
path it answers what `quillon mcp` answers (same payload, same hash chain;
only wall-clock timestamps may differ). When quillon's tools change, this
fails until bench/peers/mcp_server.mjs follows.
Usage: python3 bench/tests/test_mcp_peer.py /path/to/quillon"""

import subprocess
import sys
import unittest
from pathlib import Path

BENCH = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(BENCH))
import bench_report as report  # noqa: E402

PEER = BENCH / "peers" / "mcp_server.mjs"
SDK = BENCH / "peers" / "node_modules" / "@modelcontextprotocol" / "sdk"
QUILLON = sys.argv.pop(1) if len(sys.argv) > 1 else None


def answers(argv):
    text = "\n".join(report.MCP_PARITY_REQUESTS) + "\n"
    done = subprocess.run(argv, input=text, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"{argv} exited with {done.returncode}: {done.stderr}")
    return done.stdout.splitlines()


class McpPeerTest(unittest.TestCase):
    def test_peer_answers_as_quillon_does(self):
        # A missing peer must fail the suite, never pass it silently.
        self.assertIsNotNone(QUILLON, "usage: test_mcp_peer.py /path/to/quillon")
        self.assertTrue(SDK.exists(), f"{SDK} is missing; run scripts/install-deps --test")
        ours, theirs = answers([QUILLON, "mcp"]), answers(["node", str(PEER)])
        self.assertEqual(len(ours), len(report.MCP_PARITY_REQUESTS))
        self.assertEqual(report.mcp_differences(ours, theirs), [])


if __name__ == "__main__":
    unittest.main()
