#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""tandrel-host's layers include only downward.

    commands -> encode -> input, output, ui -> common

Each file of a folder includes the host's headers with their folder
("input/audio_file.h"), and only from its own folder or one below it; input,
output and ui never include each other. Prints every include that breaks
this and exits 1; exits 0 when there is none.
  check_layer_includes.py HOST_SOURCE_DIR
"""
import pathlib
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from host_sources import matches  # noqa: E402

BELOW = {
    "common": set(),
    "input": {"common"},
    "output": {"common"},
    "ui": {"common"},
    "encode": {"input", "output", "ui", "common"},
    "commands": {"encode", "input", "output", "ui", "common"},
}
# Headers from outside the host: the plug-in's contract, the loader, the
# generated version.
OUTSIDE = {"TandrelPlugIn.h", "plugin_loader.h", "tandrel_version.h", "text/utf8.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def offences(root):
    for folder, allowed in BELOW.items():
        for source, line, match in matches(root, INCLUDE, folder=folder):
            name = match.group(1)
            where = f"{source}:{line}"
            if name in OUTSIDE:
                continue
            layer = name.split("/")[0] if "/" in name else None
            if layer not in BELOW:
                yield f'{where}: "{name}" is not written with its folder (e.g. "common/{name}")'
            elif layer != folder and layer not in allowed:
                yield f'{where}: {folder}/ may not include "{name}" ({layer}/ is not below {folder}/)'


def main():
    root = pathlib.Path(sys.argv[1])
    found = list(offences(root))
    for line in found:
        print(line)
    missing = [folder for folder in BELOW if not (root / folder).is_dir()]
    for folder in missing:
        print(f"{root / folder}: no such folder")
    return 1 if found or missing else 0


if __name__ == "__main__":
    sys.exit(main())
