"""Shared helpers for the end-to-end tests: run the built binary as a user would.

Each test_*.py file is run by ctest as `python3 test_x.py /path/to/quillon`.
"""
import os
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


def main():
    """unittest main that takes the binary path as the first argument."""
    global BINARY
    if len(sys.argv) < 2:
        sys.exit("usage: test_x.py /path/to/quillon [unittest args]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
