#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The Linux examples against a module that refuses all audio (BRW_WriteBuffer
# answers 1): each must exit with 1, say so on standard error, and report no
# track as written.
#
#   check_examples_refused.sh MODULE C_HOST CPP_HOST THREADED_HOST
set -euo pipefail
module="$1" c_host="$2" cpp_host="$3" threaded_host="$4"
. "$(dirname "$0")/source_tree.sh"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-refused.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# expect_refused NAME WRITTEN_PATTERN COMMAND...: exit 1, an error, no line matching WRITTEN_PATTERN.
expect_refused() {
  local name="$1" written="$2" status=0
  shift 2
  "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" || status=$?
  [[ $status -eq 1 ]] || fail "$name exits with $status, not 1, when the plug-in refuses the audio: $(cat "$scratch/$name.out" "$scratch/$name.err")"
  grep -q '^error: ' "$scratch/$name.err" || fail "$name says nothing about the refused audio"
  ! grep -Eq "$written" "$scratch/$name.out" || fail "$name reports a refused track as written: $(cat "$scratch/$name.out")"
  echo "ok   $name: exit 1, $(head -1 "$scratch/$name.err")"
}
expect_refused c_host '^wrote' "$c_host" "$module" "$scratch/c.ogg"
expect_refused cpp_host '^wrote' "$cpp_host" "$scratch/cpp.ogg" "$module"
mkdir "$scratch/threads"
expect_refused threaded_host '^[1-9][0-9]* of 4 tracks written' "$threaded_host" "$scratch/threads" 4 "$module"
grep -qx "0 of 4 tracks written to $scratch/threads" "$scratch/threaded_host.out" ||
  fail "threaded_host does not report 0 of 4 tracks written: $(cat "$scratch/threaded_host.out")"
