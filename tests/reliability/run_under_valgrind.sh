#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Runs the tests of PROGRAM that match the GoogleTest patterns under
# valgrind's leak check, in one process. Fails when valgrind finds an error,
# and when a pattern selects no test: a renamed test must fail this run, not
# drop out of it.
#   run_under_valgrind.sh VALGRIND PROGRAM PATTERN...
set -eu
valgrind="$1"
program="$2"
shift 2
filter=""
for pattern in "$@"; do
  listed="$("$program" --gtest_list_tests --gtest_filter="$pattern")"
  if ! printf '%s\n' "$listed" | grep '^  ' >/dev/null; then
    echo "error: no test of $program matches $pattern" >&2
    exit 1
  fi
  filter="${filter:+$filter:}$pattern"
done
exec "$valgrind" -q --leak-check=full --error-exitcode=1 "$program" --gtest_filter="$filter"
