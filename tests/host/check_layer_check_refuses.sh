#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The layer check refuses what it is there to refuse: a copy of the host's
# sources with one include added against the order (ui/ including encode/),
# one beside it (input/ including output/) and one without its folder each
# fail it, naming the file and the header; the copy as it is passes.
#   check_layer_check_refuses.sh CHECK_SCRIPT HOST_SOURCE_DIR
set -euo pipefail
check="$1"
host="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
expect_refused() {  # FILE INCLUDE EXPECTED_TEXT
  rm -rf "$work/host"
  cp -r "$host" "$work/host"
  printf '#include "%s"\n' "$2" >>"$work/host/$1"
  local out rc=0
  out="$(python3 "$check" "$work/host")" || rc=$?
  if [[ $rc -ne 1 || "$out" != *"$3"* ]]; then
    echo "not refused as expected: $1 including $2 (exit $rc): $out"
    status=1
  fi
}
rm -rf "$work/host"
cp -r "$host" "$work/host"
python3 "$check" "$work/host" || { echo "the unchanged copy does not pass"; status=1; }
expect_refused ui/track_report.h encode/track_encoder.h 'ui/track_report.h:'
expect_refused input/audio_file.cpp output/output_path.h 'input/ may not include "output/output_path.h"'
expect_refused common/failure.cpp input/audio_file.h 'common/ may not include "input/audio_file.h"'
expect_refused output/output_path.cpp failure.h '"failure.h" is not written with its folder'
exit "$status"
