#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer that its own does not link.

The layers come from the build: cmake/layers.cmake writes, for every layer library and every
program built on the layers, the folders its sources lie in and the layer libraries it links. A
folder belongs to the one layer whose sources lie in it; a file may include headers of its own
layer and of the layers its layer links, directly or through others. So layers side by side,
which do not link each other, cannot include each other either; and since a folder of headers
alone would belong to no layer and open a way around that, a header of the source tree in a
folder of no layer is refused too. Tests (*_test.cpp) link everything and are not checked.

Usage: check_layers.py LAYERS_JSON SOURCE_ROOT
"""

import json
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
CHECKED_SUFFIXES = {".h", ".cpp"}


def reachable(layers, name):
    """The layers `name` may include: itself and everything it links, directly or not."""
    seen, pending = set(), [name]
    while pending:
        layer = pending.pop()
        if layer in seen or layer not in layers:
            continue
        seen.add(layer)
        pending.extend(layers[layer]["links"])
    return seen


def folder_owners(layers):
    """Folder (relative to the source root) -> the layer whose sources lie in it."""
    owners, clashes = {}, []
    for name, layer in layers.items():
        for folder in layer["folders"]:
            if owners.get(folder, name) != name:
                clashes.append(f"{folder} holds sources of both {owners[folder]} and {name}")
            owners[folder] = name
    return owners, clashes


def violations(layers, root):
    owners, problems = folder_owners(layers)
    for folder, owner in sorted(owners.items()):
        allowed = reachable(layers, owner)
        for file in sorted((root / folder).iterdir()):
            if file.suffix not in CHECKED_SUFFIXES or file.stem.endswith("_test"):
                continue
            for included in INCLUDE.findall(file.read_text(encoding="utf-8")):
                target_owner = owners.get(str(pathlib.PurePosixPath(included).parent))
                if target_owner is None and (root / included).is_file():
                    problems.append(f"{folder}/{file.name} ({owner}) includes {included} (no layer)")
                elif target_owner is not None and target_owner not in allowed:
                    problems.append(f"{folder}/{file.name} ({owner}) includes {included} ({target_owner})")
    return problems


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    layers = json.loads(pathlib.Path(arguments[0]).read_text(encoding="utf-8"))
    problems = violations(layers, pathlib.Path(arguments[1]))
    for problem in problems:
        print(problem)
    if problems:
        print("Includes go downward only: see ARCHITECTURE.md.")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
