#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The reasons scripts/test prints after CTest's summary (skip_reasons of
# scripts/lib.sh), read from a LastTest.log written here: GoogleTest skips
# with two reasons, one of them three times, a script that skipped with each
# spelling of its line, and a passing test whose output mentions skipping.
# Each reason once, with its count, most first; nothing of the passing test.
#
#   check_skip_reasons.sh SOURCE_DIR
set -euo pipefail
source="$1"
. "$(dirname "$0")/source_tree.sh"
. "$source/scripts/lib.sh"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-skip-reasons.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
log="$scratch/LastTest.log"

gtest_skip() {
  printf '%s\n' "1/9 Test: $1" "Output:" "[ RUN      ] $1" "/src/tests/x_test.cpp:12: Skipped" "$2" \
    "[  SKIPPED ] $1 (0 ms)" "<end of output>"
}
{
  for arch in i686 x86_64 arm; do gtest_skip "Wine.Case/$arch" "TANDREL_WINE_BUILD_DIR is not set (scripts/test-windows runs these cases)"; done
  gtest_skip "Output.Device" "making a device node needs root"
  printf '%s\n' "5/9 Test: configure_check" "Output:" "SKIPPED: runuser is not installed" "<end of output>"
  printf '%s\n' "6/9 Test: codec_check" "Output:" "skipped: debian-keyring is not installed" "<end of output>"
  printf '%s\n' "7/9 Test: Passing.One" "Output:" "[ RUN      ] Passing.One" "nothing here was skipped: all ran" \
    "[       OK ] Passing.One (1 ms)" "<end of output>"
} >"$log"

said="$(skip_reasons "$log")"
expected="$(printf '  %3d  %s\n' 3 "TANDREL_WINE_BUILD_DIR is not set (scripts/test-windows runs these cases)" \
  1 "debian-keyring is not installed" 1 "making a device node needs root" 1 "runuser is not installed")"
[[ "$said" == "$expected" ]] || fail "skip_reasons said:
$said
expected:
$expected"
echo "ok   skip_reasons: $(wc -l <<<"$said") reasons with their counts, most first"
