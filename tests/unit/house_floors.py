#!/usr/bin/env python3
"""The floors of src/ and who may include whom (docs/internal.md, "The floors"): a file includes
only its own floor and the floors below it, and the optional components never include each other.
A program of its own (a folder named tools/) is a top floor and may use any floor.

    house_floors.py SRC_DIR        exit status 1 and one line a wrong include when the rule is broken
"""

import os
import re
import sys

# Lowest first; folders on one floor may not include each other.
FLOORS = [
    {"core"},
    {"platform"},
    {"components"},
    {"ocr", "faq", "feedback"},
    {"webview"},
    {"html_app"},
    {"tools"},
]
FLOOR_OF = {folder: level for level, folders in enumerate(FLOORS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def is_program(relative):
    return "tools" in relative.split(os.sep)[:-1]


def wrong_includes(src):
    found = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src)
            own = relative.split(os.sep)[0]
            if own not in FLOOR_OF or is_program(relative):
                continue
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match or match.group(1) not in FLOOR_OF:
                        continue
                    target = match.group(1)
                    if target == own:
                        continue
                    if FLOOR_OF[target] >= FLOOR_OF[own]:
                        found.append(f"{relative}:{number}: {own}/ includes {target}/ ({line.strip()})")
    return found


def main():
    found = wrong_includes(sys.argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
