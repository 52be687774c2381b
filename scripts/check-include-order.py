#!/usr/bin/python3
"""Fails on an include that points up the folders of compose/.

Usage: check-include-order.py [SOURCE_ROOT]

The folders stand in FLOORS, lowest first: a file may include headers of its
own folder and of the floors below it, never of its floor's neighbours or of
those above (docs/architecture.md). A folder of compose/ that is not listed
is an error too, so a new folder must be given its place. Each finding is a
line "path:line: ...", and the exit status is 1 when there is any.
"""

import pathlib
import re
import sys

# Each floor may use every floor before it; folders on one floor may not use
# each other.
FLOORS = [
    ["base"],
    ["intake", "imaging", "decode"],
    ["colour"],
    ["codecs"],
    ["load"],
    ["render"],
    ["page"],
    ["check"],
    ["app"],
]
# Resources only: no sources to check.
OTHER_FOLDERS = {"windows"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"compose/([^/"]+)/[^"]*"')


def floor_of(folder):
    for level, folders in enumerate(FLOORS):
        if folder in folders:
            return level
    return None


def findings(root):
    compose = root / "compose"
    for path in sorted(compose.rglob("*")):
        if not path.is_file() or path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(root)
        folder = path.relative_to(compose).parts[0]
        own = floor_of(folder)
        if own is None:
            if folder not in OTHER_FOLDERS:
                yield (f"{relative}:1: compose/{folder}/ has no place in the floors of "
                       f"scripts/check-include-order.py: add it there and to docs/architecture.md")
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) == folder:
                continue
            used = match.group(1)
            level = floor_of(used)
            if level is None:
                yield f"{relative}:{number}: includes compose/{used}/, a folder with no floor"
            elif level >= own:
                where = "above" if level > own else "beside"
                yield (f"{relative}:{number}: compose/{folder}/ includes compose/{used}/, "
                       f"which stands {where} it: move the code it needs down, or this file up")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    if not (root / "compose").is_dir():
        print(f"check-include-order: no compose/ folder in {root}", file=sys.stderr)
        return 2
    found = list(findings(root))
    for finding in found:
        print(finding)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
