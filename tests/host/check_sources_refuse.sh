#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The host's source checks refuse what they are there to refuse, in a copy
# of the host's sources with one line added: the layer check an include
# against the order (ui/ including encode/), one beside it (input/ including
# output/) and one without its folder; the printer check a failure rendered
# to text outside the printers; the owner check a descriptor closed outside
# its owner (beside the owner's source, in a header, all at once) and a tree
# without the owner's source, but not a stream's own close. Each names the
# file; the copy as it is passes.
#   check_sources_refuse.sh LAYER_CHECK PRINTER_CHECK OWNER_CHECK HOST_SOURCE_DIR
set -euo pipefail
layers="$1"
printers="$2"
owners="$3"
host="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
expect_refused() {  # CHECK FILE LINE EXPECTED_TEXT
  rm -rf "$work/host"
  cp -r "$host" "$work/host"
  printf '%s\n' "$3" >>"$work/host/$2"
  local out rc=0
  out="$(python3 "$1" "$work/host")" || rc=$?
  if [[ $rc -ne 1 || "$out" != *"$4"* ]]; then
    echo "not refused as expected: $2 with '$3' (exit $rc): $out"
    status=1
  fi
}
for check in "$layers" "$printers" "$owners"; do
  rm -rf "$work/host"
  cp -r "$host" "$work/host"
  python3 "$check" "$work/host" || { echo "the unchanged copy does not pass $check"; status=1; }
done
expect_refused "$layers" ui/track_report.h '#include "encode/track_encoder.h"' 'ui/track_report.h:'
expect_refused "$layers" input/audio_file.cpp '#include "output/output_path.h"' \
  'input/ may not include "output/output_path.h"'
expect_refused "$layers" common/failure.cpp '#include "input/audio_file.h"' \
  'common/ may not include "input/audio_file.h"'
expect_refused "$layers" output/output_path.cpp '#include "failure.h"' '"failure.h" is not written with its folder'
expect_refused "$printers" output/output_target.cpp 'const std::string text = RenderFailure(Failure{});' \
  'output/output_target.cpp:'
expect_refused "$owners" common/descriptor_copy.cpp 'void Drop(int fd) { ::close(fd); }' \
  "common/descriptor_copy.cpp:$(($(wc -l <"$host/common/descriptor_copy.cpp") + 1)): close()"
expect_refused "$owners" output/temporary_file.h 'inline void Drop(int fd) { if (fd >= 0) close (fd); }' \
  'output/temporary_file.h:'
expect_refused "$owners" commands/batch_plan.cpp 'void DropAll() { (void)close_range(3, ~0U, 0); }' \
  'commands/batch_plan.cpp:'
rm -rf "$work/host"
cp -r "$host" "$work/host"
printf '%s\n' 'void Done(std::ofstream& out) { out.close(); }' >>"$work/host/ui/track_report.cpp"
python3 "$owners" "$work/host" || { echo "a stream's own close() was refused as a descriptor's"; status=1; }
# Without the owner's source the check looks at the wrong tree, or the owner moved.
rm "$work/host/common/owned_descriptor.cpp"
if python3 "$owners" "$work/host" >/dev/null; then
  echo "a tree without common/owned_descriptor.cpp passed the owner check"
  status=1
fi
exit "$status"
