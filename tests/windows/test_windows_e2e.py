"""quillon.exe in Wine, on what only Windows does differently: console input
in UTF-16, Unicode arguments, and standard streams that must stay binary.

Run by ctest as `python3 test_windows_e2e.py /path/to/quillon-wine`.
"""
import os
import pty
import select
import subprocess
import sys
import time
import tty
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import quillon_e2e  # noqa: E402

PING = '{"jsonrpc":"2.0","id":"%s","method":"ping"}'
CTRL_Z = b"\x1a"


def pong(request_id):
    return ('{"id":"%s","jsonrpc":"2.0","result":{}}\n' % request_id).encode()


def env():
    # Wine converts the Unix command line and terminal text with the locale's charset.
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}


class Console(unittest.TestCase):
    """`quillon mcp` with a console as standard input, as in a Windows terminal:
    Wine turns a pseudo-terminal into one, so input goes through ReadConsoleW."""

    def start(self):
        self.main_fd, child_fd = pty.openpty()
        tty.setraw(child_fd)  # Wine's console, not the terminal, edits the line
        self.proc = subprocess.Popen([quillon_e2e.BINARY, "mcp"], stdin=child_fd, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env())
        os.close(child_fd)
        self.addCleanup(self.stop)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        if self.main_fd is not None:
            os.close(self.main_fd)

    def type_line(self, text):
        os.write(self.main_fd, text.encode() + b"\r")

    def answer(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        self.assertTrue(ready, "no answer from the console")
        return self.proc.stdout.readline()

    def test_typed_unicode_arrives_as_utf8_and_ctrl_z_ends_the_input(self):
        self.start()
        # A character outside the BMP arrives as a surrogate pair.
        for request_id in ["\u03a3\u20b9", "\U0001F600 ok", "x"]:
            self.type_line(PING % request_id)
            self.assertEqual(self.answer(), pong(request_id))
        os.write(self.main_fd, CTRL_Z + b"\r")
        self.assertEqual(self.proc.wait(timeout=30), 0)
        self.assertEqual(self.proc.stdout.read() + self.proc.stderr.read(), b"")

    def test_a_console_that_goes_away_is_the_end_of_input(self):
        self.start()
        self.type_line(PING % "1")
        self.assertEqual(self.answer(), pong("1"))
        os.close(self.main_fd)
        self.main_fd = None
        self.assertEqual(self.proc.wait(timeout=30), 0)
        self.assertEqual(self.proc.stderr.read(), b"")


class BinaryStreams(unittest.TestCase):
    def test_output_lines_end_in_lf_alone(self):
        done = quillon_e2e.run(["scan", "-q", ""], env_extra=env())
        self.assertEqual(done.returncode, 0)
        self.assertNotIn(b"\r", done.stdout)
        self.assertTrue(done.stdout.endswith(b"\n"))

    def test_ctrl_z_and_cr_lf_in_piped_input_are_plain_bytes(self):
        # In text mode the C runtime would stop reading at Ctrl+Z: the request
        # after it would go unanswered.
        stdin = (PING % "a").encode() + b"\r\n" + CTRL_Z + b"\n" + (PING % "b").encode() + b"\n"
        done = quillon_e2e.run(["mcp"], stdin_bytes=stdin, env_extra=env())
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, pong("a") + pong("b"), b""))


class Arguments(unittest.TestCase):
    def test_arguments_are_unicode_and_the_program_is_called_quillon(self):
        cases = [
            # The ANSI command line would turn each of these into "?" or a look-alike.
            ("Greek", ["scan", "-q", "\u03a3\u03bf\u03bb"], 0, "for '\u03a3\u03bf\u03bb'", "stdout"),
            ("emoji", ["scan", "-q", "\u2705 solar"], 0, "for '\u2705 solar'", "stdout"),
            ("usage names the program", ["scan", "--bogus"], 2, "quillon scan", "stderr"),
        ]
        for name, args, status, expected, stream in cases:
            with self.subTest(name):
                done = quillon_e2e.run(args, env_extra=env())
                self.assertEqual(done.returncode, status, name)
                text = getattr(done, stream).decode()
                self.assertIn(expected, text, name)
                self.assertNotIn(".exe", text, name)
                self.assertNotIn("\\", text, name)


class CatalogueFiles(unittest.TestCase):
    def test_a_catalogue_file_with_a_unicode_name_is_opened_by_that_name(self):
        # The ANSI file calls would look for "?.jsonl"; the path goes to the system as UTF-16.
        import shutil
        import tempfile
        folder = tempfile.mkdtemp(prefix="quillon-windows-")
        self.addCleanup(shutil.rmtree, folder)
        record = ('{"tender_id":"W-1","title":"\u0938\u094c\u0930 pumps","ministry_dept":"m","estimated_value_inr":1,'
                  '"emd_amount_inr":0,"bid_end_date":"d","category":"c","location":"l","portal":"p","verified_hash":"h"}')
        with open(os.path.join(folder, "\u0938\u094c\u0930 \u03a3.jsonl"), "w", encoding="utf-8") as f:
            f.write(record + "\r\n")
        done = subprocess.run([quillon_e2e.BINARY, "scan", "--catalogue", "\u0938\u094c\u0930 \u03a3.jsonl", "-q", "",
                               "--format", "csv"], capture_output=True, cwd=folder, env=env(), timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertTrue(done.stdout.endswith("W-1,\u0938\u094c\u0930 pumps,m,1.0,0.0,d,c,l,p,h\n".encode()))
        missing = subprocess.run([quillon_e2e.BINARY, "scan", "--catalogue", "\u03a3-missing.csv"], capture_output=True,
                                 cwd=folder, env=env(), timeout=60)
        self.assertEqual((missing.returncode, missing.stdout), (1, b""))
        self.assertTrue(missing.stderr.decode().startswith("Error: \u03a3-missing.csv: "), missing.stderr)


if __name__ == "__main__":
    quillon_e2e.main()
