"""The program as installed: `cmake --install` into a prefix and under DESTDIR,
the man page as `man` shows it, and the Debian package that CPack makes.

Run by ctest as `python3 test_install.py BUILD_DIR CMAKE CPACK`.
"""
import gzip
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

BUILD = CMAKE = CPACK = None
VERSION = "1.0.0"
# What an installation holds, below its prefix.
FILES = ["bin/quillon", "share/doc/quillon/README.md", "share/man/man1/quillon.1.gz"]


def run(args, env_extra=None, **kwargs):
    env = dict(os.environ)
    env.update(env_extra or {})
    return subprocess.run(args, capture_output=True, text=True, check=True, env=env, **kwargs)


def files_under(root):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, name), root) for name in names]
    return sorted(found)


def render(page):
    """The page as `man` shows it on a pipe: plain text, 80 columns."""
    return run(["man", "-l", page], {"MANWIDTH": "80", "LC_ALL": "C.UTF-8"}).stdout


def commands_and_options(program):
    """Each subcommand of the program's help, with the option pairs (`-p, --port`)
    of its own help."""
    top = run([program, "--help"]).stdout
    listed = top.split("Subcommands:\n", 1)[1].split("\n\n", 1)[0]
    commands = [line.split()[0] for line in listed.splitlines() if line.strip()]
    options = {}
    for command in commands:
        text = run([program, "help", command]).stdout
        options[command] = [f"{short}, {long}" for short, long in re.findall(r"^\s+(-\w),(--[\w-]+)", text, re.M)]
    return commands, options


class Install(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)

    def test_prefix_holds_the_program_its_man_page_and_readme(self):
        prefix = os.path.join(self.scratch.name, "usr", "local")
        run([CMAKE, "--install", BUILD, "--prefix", prefix])
        self.assertEqual(files_under(prefix), FILES)
        program = os.path.join(prefix, "bin", "quillon")
        self.assertTrue(os.stat(program).st_mode & stat.S_IXOTH)
        # From another folder, as any installed program is run.
        self.assertEqual(run([program, "--version"], cwd=self.scratch.name).stdout, f"quillon {VERSION}\n")

    def test_destdir_stages_the_prefix(self):
        stage = os.path.join(self.scratch.name, "stage")
        run([CMAKE, "--install", BUILD, "--prefix", "/opt/quillon"], {"DESTDIR": stage})
        self.assertEqual(files_under(stage), ["opt/quillon/" + f for f in FILES])


class ManPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.page = os.path.join(BUILD, "quillon.1.gz")
        cls.text = render(cls.page)

    def test_sections(self):
        headings = re.findall(r"^([A-Z][A-Z ]+)$", self.text, re.M)
        self.assertEqual(headings, ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "WEB DASHBOARD",
                                    "MCP SERVER", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "AUTHOR",
                                    "SEE ALSO"])
        self.assertIn("quillon - tender and auction radar with web dashboard and MCP server", self.text)
        self.assertRegex(self.text, rf"\nquillon {re.escape(VERSION)} .*QUILLON\(1\)\n$")

    def test_names_every_command_and_option_of_the_help(self):
        commands, options = commands_and_options(os.path.join(BUILD, "quillon"))
        self.assertEqual(commands, ["ui", "scan", "daemon", "mcp", "test", "audit", "gst", "help"])
        described = self.text.split("\nCOMMANDS\n", 1)[1].split("\nWEB DASHBOARD\n", 1)[0]
        for command in commands:
            with self.subTest(command=command):
                self.assertIn(f"quillon {command}", described)
                for pair in options[command]:
                    self.assertIn(pair, described)

    def test_what_the_help_cannot_show(self):
        for words in ["/api/status", "/api/tenders", "/api/auctions", "/api/alert", "tender_search",
                      "tender_list_auctions", "tender_dispatch_whatsapp", "tender_reconcile_gst", "gst_reconcile_files",
                      "CLICOLOR_FORCE", "NO_COLOR", "CLICOLOR"]:
            self.assertIn(words, self.text)
        statuses = self.text.split("\nEXIT STATUS\n", 1)[1].split("\nENVIRONMENT\n", 1)[0]
        self.assertEqual(re.findall(r"^ {7}(\d) ", statuses, re.M), ["0", "1", "2", "3"])

    def test_page_is_compressed_without_a_time_stamp(self):
        with open(self.page, "rb") as f:
            header = f.read(10)
        self.assertEqual(header[:2], b"\x1f\x8b")
        self.assertEqual(header[4:8], b"\0\0\0\0")
        with gzip.open(self.page, "rt", encoding="utf-8") as f:
            self.assertTrue(f.read().startswith(".\\\" DO NOT MODIFY THIS FILE!"))


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        # gzip in place of xz: the package's layout is the point here, and xz
        # over the program would be most of this test's time.
        run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.scratch.name,
             "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"])
        cls.deb = os.path.join(cls.scratch.name, f"quillon_{VERSION}_amd64.deb")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_fields(self):
        fields = run(["dpkg-deb", "--field", self.deb]).stdout
        parsed = dict(re.findall(r"^(\S+): (.*)$", fields, re.M))
        self.assertEqual(parsed["Package"], "quillon")
        self.assertEqual(parsed["Version"], VERSION)
        self.assertEqual(parsed["Architecture"], "amd64")
        self.assertEqual(parsed["Section"], "utils")
        self.assertEqual(parsed["Priority"], "optional")
        self.assertRegex(parsed["Maintainer"], r"^[^<>]+ <[^<>@]+@[^<>@]+>$")
        self.assertEqual(parsed["Description"], "tender and auction radar with web dashboard and MCP server")
        # The long description: lines of at most 80 columns, each after one space.
        long = fields.split("\nDescription: ", 1)[1].split("\n", 1)[1]
        lines = re.findall(r"^ .*$", long, re.M)
        self.assertGreater(len(lines), 1)
        self.assertTrue(all(len(line) <= 80 and ";" not in line for line in lines), lines)
        # A static program depends on nothing.
        self.assertNotIn("Depends", parsed)

    def test_contents_owned_by_root_under_usr(self):
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout.splitlines()
        files = sorted(line.split()[-1] for line in listing if line.startswith("-"))
        self.assertEqual(files, ["./usr/" + f for f in FILES])
        for line in listing:
            mode, owner = line.split()[:2]
            with self.subTest(line=line):
                self.assertEqual(owner, "root/root")
                self.assertIn(mode, ["drwxr-xr-x", "-rwxr-xr-x", "-rw-r--r--"])


if __name__ == "__main__":
    BUILD, CMAKE, CPACK = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
