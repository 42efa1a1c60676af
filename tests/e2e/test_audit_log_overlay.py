"""One writer of an audit log, whichever name an overlay mount gives the file: its merged folder, its
upper folder or a lower one. Needs the right to mount an overlay (root on Linux); skipped otherwise."""
import os
import subprocess
import tempfile
import time
import unittest

import quillon_e2e


def mount_overlay(root):
    for name in ("lower", "upper", "work", "merged"):
        os.mkdir(os.path.join(root, name))
    options = "lowerdir={0}/lower,upperdir={0}/upper,workdir={0}/work".format(root)
    mounted = subprocess.run(["mount", "-t", "overlay", "overlay", "-o", options, os.path.join(root, "merged")],
                             capture_output=True)
    return mounted.returncode == 0


def can_mount():
    if quillon_e2e.WINE or not hasattr(os, "geteuid") or os.geteuid() != 0:
        return False
    with tempfile.TemporaryDirectory(prefix="quillon-overlay-probe-") as root:
        if not mount_overlay(root):
            return False
        subprocess.run(["umount", os.path.join(root, "merged")], check=True)
        return True


@unittest.skipUnless(can_mount(), "needs the right to mount an overlay file system")
class OverlayNames(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quillon-overlay-")
        self.assertTrue(mount_overlay(self.root))
        self.addCleanup(self.unmount)

    def unmount(self):
        subprocess.run(["umount", os.path.join(self.root, "merged")], check=False)
        subprocess.run(["rm", "-rf", self.root], check=False)

    def path(self, folder):
        return os.path.join(self.root, folder, "spine.jsonl")

    def first_writer(self, folder):
        """`quillon mcp` holding the log under `folder` until its input ends."""
        writer = subprocess.Popen([quillon_e2e.BINARY, "mcp", "--audit-log", self.path(folder)],
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=quillon_e2e.clean_environment())
        self.addCleanup(lambda: (writer.kill(), writer.wait(timeout=20), writer.stdin.close()))
        deadline = time.monotonic() + 10
        while not os.path.exists(self.path(folder)) and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(0.2)  # the file exists before its lock is taken
        return writer

    def test_a_second_writer_under_another_name_is_refused(self):
        for first, second in (("merged", "upper"), ("upper", "merged")):
            with self.subTest(first=first, second=second):
                writer = self.first_writer(first)
                refused = quillon_e2e.run(["mcp", "--audit-log", self.path(second)], stdin_bytes=b"")
                self.assertEqual(refused.returncode, 1, refused.stderr)
                self.assertEqual(refused.stderr.decode(), "Error: %s is in use by another process\n"
                                 % self.path(second))
                writer.stdin.close()
                self.assertEqual(writer.wait(timeout=20), 0)
                # Once the first has gone, the second name opens.
                self.assertEqual(quillon_e2e.run(["mcp", "--audit-log", self.path(second)], stdin_bytes=b"")
                                 .returncode, 0)


if __name__ == "__main__":
    quillon_e2e.main()
