"""The console front ends as a user runs them: exact bytes, colour, exit statuses."""
import os
import pty
import re
import subprocess
import unittest

import quillon_e2e
from quillon_e2e import run

ESC = b"\x1b"
BANNER = (
    "=" * 73 + "\n"
    + "      MARROWGATE LABS - QUILLON" + " " * 41 + "\n"
    + "      GeM, CPPP, Bank NPA Auctions & Customs Radar | 0 Cloud Bills      \n"
    + "=" * 73 + "\n"
).encode()

LINE_SOLAR = ("    -> [GEM/2026/B/89410] Supply, Installation & 5-Yr AMC of 2.5MW Grid-Tied Solar Power Plant"
              " | ₹850.00 Lakhs | EMD: ₹17.00 Lakhs | Ends: 2026-11-20 15:00 IST\n")
LINE_CCTV = ("    -> [CPPP/2026/IT/4412] Turnkey CCTV Surveillance & AI Edge Facial Recognition for 12 Central Prisons"
             " | ₹1420.00 Lakhs | EMD: ₹28.40 Lakhs | Ends: 2026-11-28 17:00 IST\n")
LINE_ICU = ("    -> [GEM/2026/MED/1094] Annual Procurement of Hospital ICU Monitors & Automated Ventilators"
            " | ₹450.00 Lakhs | EMD: ₹9.00 Lakhs | Ends: 2026-11-15 14:00 IST\n")


class ScanReport(unittest.TestCase):
    def assert_scan(self, args, expected_after_banner):
        result = run(["scan", *args])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout, BANNER + expected_after_banner.encode())

    def test_default_query(self):
        self.assert_scan([], "[*] Scanning GeM & CPPP Tenders for 'Solar' (Min Value: ₹0.00)...\n"
                             "[+] Found 1 Matching Tenders in 0.08ms:\n" + LINE_SOLAR)

    def test_empty_query_lists_all_in_catalogue_order(self):
        self.assert_scan(["-q", ""], "[*] Scanning GeM & CPPP Tenders for '' (Min Value: ₹0.00)...\n"
                                     "[+] Found 3 Matching Tenders in 0.08ms:\n" + LINE_SOLAR + LINE_CCTV + LINE_ICU)

    def test_no_match_ends_with_the_count_line(self):
        self.assert_scan(["--query", "it's nothing"],
                         "[*] Scanning GeM & CPPP Tenders for 'it's nothing' (Min Value: ₹0.00)...\n"
                         "[+] Found 0 Matching Tenders in 0.08ms:\n")

    def test_minimum_in_rupees_without_grouping(self):
        self.assert_scan(["-q", "", "-m", "100000000"],
                         "[*] Scanning GeM & CPPP Tenders for '' (Min Value: ₹100000000.00)...\n"
                         "[+] Found 1 Matching Tenders in 0.08ms:\n" + LINE_CCTV)

    def test_delhi_above_ten_million(self):
        self.assert_scan(["-q", "delhi", "-m", "1e7"],
                         "[*] Scanning GeM & CPPP Tenders for 'delhi' (Min Value: ₹10000000.00)...\n"
                         "[+] Found 2 Matching Tenders in 0.08ms:\n" + LINE_CCTV + LINE_ICU)


class Colour(unittest.TestCase):
    def test_environment_table_on_a_pipe(self):
        cases = [
            ({}, False),
            ({"CLICOLOR_FORCE": "1"}, True),
            ({"CLICOLOR_FORCE": "1", "NO_COLOR": "1"}, True),
            ({"CLICOLOR_FORCE": "0"}, False),
            ({"NO_COLOR": ""}, False),
            ({"CLICOLOR": "0"}, False),
            ({"CLICOLOR": "1"}, False),
        ]
        for env, coloured in cases:
            with self.subTest(env=env):
                out = run(["scan"], env_extra=env).stdout
                self.assertEqual(ESC in out, coloured)

    def test_forced_colour_sequences(self):
        out = run(["scan"], env_extra={"CLICOLOR_FORCE": "1"}).stdout
        lines = out.split(b"\n")
        self.assertEqual(lines[0], b"\x1b[1;36m" + b"=" * 73 + b"\x1b[0m")
        self.assertEqual(lines[1], b"\x1b[1;33m      MARROWGATE LABS - QUILLON" + b" " * 41 + b"\x1b[0m")
        self.assertEqual(lines[2], b"\x1b[1;37m      GeM, CPPP, Bank NPA Auctions & Customs Radar | 0 Cloud Bills      \x1b[0m")
        self.assertEqual(lines[4], "\x1b[1;36m[*] Scanning GeM & CPPP Tenders for 'Solar' (Min Value: ₹0.00)...\x1b[0m".encode())
        self.assertEqual(lines[5], b"\x1b[1;32m[+] Found 1 Matching Tenders in 0.08ms:\x1b[0m")
        self.assertEqual(lines[6], (
            "    -> [\x1b[1;33mGEM/2026/B/89410\x1b[0m] "
            "\x1b[1;37mSupply, Installation & 5-Yr AMC of 2.5MW Grid-Tied Solar Power Plant\x1b[0m"
            " | ₹850.00 Lakhs | EMD: ₹17.00 Lakhs | Ends: \x1b[36m2026-11-20 15:00 IST\x1b[0m").encode())
        self.assertEqual(out[-1:], b"\n")

    def read_through_terminal(self, env):
        """Runs `scan` with standard output on a pseudo-terminal."""
        main_fd, child_fd = pty.openpty()
        full_env = quillon_e2e.clean_environment(env)
        proc = subprocess.Popen([quillon_e2e.BINARY, "scan"], stdout=child_fd, stderr=subprocess.DEVNULL, env=full_env)
        os.close(child_fd)
        chunks = []
        while True:
            try:
                data = os.read(main_fd, 4096)
            except OSError:
                break
            if not data:
                break
            chunks.append(data)
        os.close(main_fd)
        self.assertEqual(proc.wait(timeout=30), 0)
        return b"".join(chunks)

    def test_terminal_is_coloured_unless_told_otherwise(self):
        self.assertIn(b"\x1b[1;36m", self.read_through_terminal({}))
        for env in ({"NO_COLOR": "1"}, {"CLICOLOR": "0"}):
            out = self.read_through_terminal(env)
            if quillon_e2e.WINE:
                # Wine's console draws on the pseudo-terminal with sequences of
                # its own (cursor, erase line): there, no colour sequence is the test.
                self.assertIsNone(re.search(rb"\x1b\[[0-9;]*m", out), env)
            else:
                self.assertNotIn(ESC, out, env)


class ExitStatuses(unittest.TestCase):
    REJECTED = [
        ["ui", "--port", "65536"], ["ui", "--port", "-1"], ["ui", "--port", "abc"], ["ui", "--port", "0x10"],
        ["ui", "--port", " 80"], ["ui", "--port"], ["daemon", "-p", "99999"],
        ["scan", "--min-value", "abc"], ["scan", "Solar"], ["scan", "--bogus"], ["frobnicate"],
        ["--port", "7575"], ["help", "nope"], ["test", "now"],
    ]

    def test_rejected_lines_exit_two_with_nothing_on_standard_output(self):
        for args in self.REJECTED:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                err = result.stderr.decode()
                self.assertTrue(err.startswith("error: "), err)
                self.assertRegex(err, r"\n\nUsage: quillon[^\n]*\n\nFor more information, try '--help'\.\n$")

    def test_offending_option_is_named_in_usage_form(self):
        self.assertIn("'--port <PORT>'", run(["ui", "--port", "65536"]).stderr.decode())
        self.assertIn("'--min-value <MIN_VALUE>'", run(["scan", "-m", "x"]).stderr.decode())

    def test_help_and_version_exit_zero_without_banner(self):
        for args in (["--help"], ["-h"], ["help"], ["help", "scan"], ["scan", "--help"], ["--version"], ["-V"]):
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")
                self.assertNotIn(b"MARROWGATE", result.stdout)
                self.assertNotEqual(result.stdout, b"")
        self.assertEqual(run(["--version"]).stdout, b"quillon 1.0.0\n")

    def test_help_lists_subcommands_in_order(self):
        out = run(["--help"]).stdout.decode()
        positions = [out.index("\n  " + name + " ") for name in ("ui", "scan", "daemon", "mcp", "test")]
        self.assertEqual(positions, sorted(positions))


class ClosedOutput(unittest.TestCase):
    def test_reader_gone_before_the_first_byte(self):
        for args in (["scan", "-q", ""], ["test"], ["--help"]):
            with self.subTest(args=args):
                read_end, write_end = os.pipe()
                os.close(read_end)
                proc = subprocess.run([quillon_e2e.BINARY, *args], stdout=write_end, stderr=subprocess.PIPE,
                                      timeout=30)
                os.close(write_end)
                self.assertEqual(proc.returncode, 0, proc.stderr)

    def test_head_takes_ten_bytes(self):
        shell = subprocess.run(["sh", "-c", '"$0" scan -q "" | head -c 10; echo " status=$?"', quillon_e2e.BINARY],
                               capture_output=True, timeout=30)
        self.assertEqual(shell.stdout, b"=" * 10 + b" status=0\n")


class Verification(unittest.TestCase):
    def test_report(self):
        result = run(["test"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        text = result.stdout.decode()
        self.assertTrue(text.startswith(BANNER.decode()))
        lines = text[len(BANNER.decode()):].split("\n")
        self.assertEqual(lines[0], "[*] Running Comprehensive 8-in-1 Quillon Verification...")
        match = re.fullmatch(r"\[SUCCESS\] All 8 Services Verified in (\d+) µs \(([0-9.]+) ms\)\.", lines[1])
        self.assertIsNotNone(match, lines[1])
        micros, millis = match.groups()
        self.assertEqual(float(millis), int(micros) / 1000.0)
        self.assertFalse(millis.endswith(".0"))
        self.assertEqual(lines[2:], [
            "    - GeM Tender Radar (B9): PASSED",
            "    - Bank NPA Auction Radar (B14.2): PASSED",
            "    - ICEGATE Shipping Radar (B13.3): PASSED",
            "    - Circle Rate Watcher (B14.1): PASSED",
            "    - Regulatory Gazette Sentinel (B13.1): PASSED",
            "    - Sub-1s WhatsApp Alert Dispatcher: PASSED",
            "    - GST 2B Reconciler (B16.5): PASSED",
            "    - 25-Year Merkle Audit Spine (B11): PASSED",
            "",
        ])

    def test_coloured_report_lines(self):
        out = run(["test"], env_extra={"CLICOLOR_FORCE": "1"}).stdout.decode()
        self.assertIn("\x1b[1;36m[*] Running Comprehensive 8-in-1 Quillon Verification...\x1b[0m\n", out)
        self.assertRegex(out, "\x1b\\[1;32m\\[SUCCESS\\] All 8 Services Verified in \\d+ µs \\([0-9.]+ ms\\)\\.\x1b\\[0m\n")


if __name__ == "__main__":
    quillon_e2e.main()
