#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""tandrel-host makes a failure's text only where it prints the line.

A failure travels up as a Failure (common/failure.h), one inside another
when a step's failure causes the next; RenderFailure turns it into text, and
is called only by the printers below (and by itself, for the failure
inside). Prints every other call and exits 1; exits 0 when there is none.
  check_failure_printers.py HOST_SOURCE_DIR
"""
import pathlib
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from host_sources import matches  # noqa: E402

PRINTERS = {"common/failure.cpp", "commands/command_support.cpp", "ui/progress_board.cpp"}
CALL = re.compile(r"\bRenderFailure\s*\(")


def main():
    root = pathlib.Path(sys.argv[1])
    found = [f"{name}:{line}: RenderFailure outside the printers; hand the Failure up "
             "(as the inner failure of the next, if it causes one)"
             for name, line, _ in matches(root, CALL, PRINTERS | {"common/failure.h"})]
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
