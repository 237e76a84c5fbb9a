#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Runs the tests of PROGRAM that match PATTERN with LeakSanitizer's check on
# (ASan build): fails when a block of theirs is left at exit, when PATTERN
# selects no test, and when LeakSanitizer does not find the block CANARY
# loses on purpose (a check that cannot see a leak must not pass).
#   run_under_leak_check.sh CANARY PROGRAM PATTERN
set -eu
canary="$1"
program="$2"
pattern="$3"
leak_options="detect_leaks=1:exitcode=23"
status=0
canary_output="$(ASAN_OPTIONS="$leak_options" "$canary" 2>&1)" || status=$?
case "$status:$canary_output" in
  23:*"LeakSanitizer: detected memory leaks"*) ;;
  *)
    echo "error: LeakSanitizer did not report the canary's lost block (status $status):" >&2
    printf '%s\n' "$canary_output" >&2
    exit 1
    ;;
esac
listed="$("$program" --gtest_list_tests --gtest_filter="$pattern")"
if ! printf '%s\n' "$listed" | grep '^  ' >/dev/null; then
  echo "error: no test of $program matches $pattern" >&2
  exit 1
fi
ASAN_OPTIONS="$leak_options" exec "$program" --gtest_filter="$pattern"
