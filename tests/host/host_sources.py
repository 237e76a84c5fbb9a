# SPDX-License-Identifier: BSD-3-Clause
"""tandrel-host's sources as its source checks read them: the .h and .cpp
files of each of its folders, named from the host's directory
("input/audio_file.cpp"), and where a pattern matches in them."""
import pathlib


def sources(root, folder="*"):
    """(name, text) of each source file of the folder (every folder for *), in name order."""
    root = pathlib.Path(root)
    for path in sorted(root.glob(f"{folder}/*")):
        if path.suffix in (".h", ".cpp"):
            yield path.relative_to(root).as_posix(), path.read_text(encoding="utf-8")


def matches(root, pattern, skipped=(), folder="*"):
    """(name, line, match) of every match of pattern in the sources, but in the files skipped."""
    for name, text in sources(root, folder):
        if name in skipped:
            continue
        for match in pattern.finditer(text):
            yield name, text.count("\n", 0, match.start()) + 1, match
