#!/usr/bin/env python3
"""check-layers on small trees: each kind of wrong include is found, a sound tree passes."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check-layers")

SOUND = {
    "src/base/error.hpp": "",
    "src/text/utf8.hpp": '#include "base/error.hpp"\n',
    "src/engine/core/engine.hpp": '#include "text/utf8.hpp"\n#include <vector>\n',
    "src/engine/search/search.hpp": '#include "engine/core/engine.hpp"\n',
    "src/engine/search/index.hpp": '#include "engine/search/search.hpp"\n',
    "src/engine/audit/dispatch.hpp": '#include "engine/core/engine.hpp"\n',
    "src/engine/verification.cpp": '#include "engine/audit/dispatch.hpp"\n#include "engine/search/search.hpp"\n',
    "src/ui/hud.cpp": '#include "engine/verification.hpp"\n#include "unicode_tables.inc"\n',
    "src/engine/verification.hpp": "",
    "src/main/main.cpp": '#include "ui/hud.hpp"\n',
    "src/ui/hud.hpp": "",
}

# (file, its text, what the fault line says); src/main/cli.hpp is added
# beside each, for the include from below it.
FAULTS = [
    ("src/engine/audit/spine.cpp", '#include "engine/search/search.hpp"\n', "a sibling of src/engine/audit"),
    ("src/text/json.cpp", '#include "engine/core/engine.hpp"\n', "not below src/text"),
    ("src/engine/core/seed.cpp", '#include "engine/search/index.hpp"\n', "not below src/engine/core"),
    ("src/ui/page.cpp", '#include "main/cli.hpp"\n', "not below src/ui"),
    ("src/engine/search/rank.cpp", '#include "utf8.hpp"\n', "without its folder (text/utf8.hpp)"),
    ("src/tools/x.cpp", "", "no layer given for src/tools"),
]


def run(tree: dict, *options: str) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as root:
        for name, text in tree.items():
            path = pathlib.Path(root) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return subprocess.run([sys.executable, CHECK, *options, root], capture_output=True, text=True)


def main() -> int:
    failures = []
    sound = run(SOUND)
    if sound.returncode != 0 or sound.stdout:
        failures.append(f"a sound tree failed: {sound.stdout}")
    graph = run(SOUND, "--graph")
    if "src/engine -> src/engine/audit: 1" not in graph.stdout or graph.returncode != 0:
        failures.append(f"--graph did not list the top's include of audit: {graph.stdout}")
    for name, text, said in FAULTS:
        tree = dict(SOUND, **{name: text, "src/main/cli.hpp": ""})
        done = run(tree)
        if done.returncode != 1 or said not in done.stdout:
            failures.append(f"{name} with {text.strip()!r}: status {done.returncode}, said {done.stdout!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
