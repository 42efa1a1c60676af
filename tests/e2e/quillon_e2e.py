"""Shared helpers for the end-to-end tests: run the built binary as a user would.

Each test_*.py file is run by ctest as `python3 test_x.py /path/to/quillon`.
"""
import os
import re
import subprocess
import sys
import unittest

BINARY = None

# A sanitizer build reads its settings from the environment; they pass through
# the otherwise clean one, so that a report still ends the program under test.
SANITIZER_SETTINGS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS")


def clean_environment(env_extra=None):
    """PATH, the sanitizer settings and env_extra: nothing else of ours reaches the program."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    env.update({name: os.environ[name] for name in SANITIZER_SETTINGS if name in os.environ})
    env.update(env_extra or {})
    return env


# Set by ctest when BINARY runs quillon.exe in Wine (tests/CMakeLists.txt).
WINE = os.environ.get("QUILLON_E2E_WINE") == "1"


def not_under_wine(reason):
    """Marks one case that cannot run against quillon.exe in Wine, with why;
    unittest lists it as skipped with that reason, never silently."""
    return unittest.skipIf(WINE, "cannot run under Wine: " + reason)


def run(args, env_extra=None, stdin_bytes=None, timeout=30, clean_env=True):
    """Runs quillon with args; returns CompletedProcess with bytes stdout/stderr."""
    env = clean_environment() if clean_env else dict(os.environ)
    if env_extra:
        env.update(env_extra)
    return subprocess.run([BINARY, *args], input=stdin_bytes, capture_output=True,
                          env=env, timeout=timeout)


class ExcludingLoader(unittest.TestLoader):
    """Leaves out the tests whose Class.method name matches a pattern, and says so."""

    def __init__(self, pattern):
        super().__init__()
        self.pattern = re.compile(pattern)

    def getTestCaseNames(self, testCaseClass):
        kept = []
        for name in super().getTestCaseNames(testCaseClass):
            full_name = "%s.%s" % (testCaseClass.__name__, name)
            if self.pattern.search(full_name):
                print("not run in this build (QUILLON_E2E_EXCLUDE): %s" % full_name, file=sys.stderr)
            else:
                kept.append(name)
        return kept


def main():
    """unittest main that takes the binary path as the first argument.

    QUILLON_E2E_EXCLUDE, a regular expression, names tests that cannot run in
    the build at hand (the Makefile gives the reason where it sets it).
    """
    global BINARY
    if len(sys.argv) < 2:
        sys.exit("usage: test_x.py /path/to/quillon [unittest args]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    excluded = os.environ.get("QUILLON_E2E_EXCLUDE")
    loader = ExcludingLoader(excluded) if excluded else unittest.defaultTestLoader
    unittest.main(verbosity=2, testLoader=loader)
