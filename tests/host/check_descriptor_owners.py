#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""tandrel-host closes a descriptor only through its owner.

Every descriptor the host opens is held by an OwnedDescriptor
(common/owned_descriptor.h), which closes it exactly once; its source is the
one file that calls close. A close anywhere else (::close, close,
close_range, closefrom; a stream's own .close() is no descriptor's) is
ownership written in a comment instead of a type. Prints every such call
and exits 1; exits 0 when there is none.
  check_descriptor_owners.py HOST_SOURCE_DIR
"""
import pathlib
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from host_sources import matches  # noqa: E402

OWNER = "common/owned_descriptor.cpp"
CALL = re.compile(r"(?<![\w.>])(?:::\s*)?(close(?:_range|from)?)\s*\(")


def main():
    root = pathlib.Path(sys.argv[1])
    found = [f"{name}:{line}: {match.group(1)}() outside the descriptor's owner; hold the descriptor "
             "in an OwnedDescriptor (common/owned_descriptor.h), and Release() it to a library "
             "that closes it" for name, line, match in matches(root, CALL, {OWNER})]
    for line in found:
        print(line)
    if not (root / OWNER).is_file():
        print(f"{root / OWNER}: no such file")
        return 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
