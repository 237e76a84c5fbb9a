#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Configuring only reads. A fresh copy of the source tree is configured with
# apt-get, apt and sudo replaced by programs that record their calls and fail
# (first on PATH; the real ones never run):
#   - without codec sources: a warning with the command that fetches them, the
#     system's libraries, no call recorded, nothing written into the source
#     tree (no deps/), /etc/apt unchanged;
#   - with CODEC_SOURCES (the build's own, when it has the bundled libraries):
#     the bundled build from there, no call recorded, nothing written there.
#
#   check_configure_reads_only.sh SOURCE_DIR C_COMPILER CXX_COMPILER [CODEC_SOURCES]
set -euo pipefail
source="$1" cc="$2" cxx="$3" codecs="${4:-}"
. "$(dirname "$0")/source_tree.sh"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-configure.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/source"
copy_source_tree "$source" "$copy"
calls="$scratch/calls.log"
mkdir "$scratch/shims"
for program in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$program" "$calls" >"$scratch/shims/$program"
  chmod +x "$scratch/shims/$program"
done

configure() {
  local dir="$1"
  shift
  PATH="$scratch/shims:$PATH" cmake -S "$copy" -B "$dir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DTANDREL_BUILD_TESTS=OFF -DTANDREL_BUILD_TOOLS=OFF "$@" >"$dir.log" 2>&1 ||
    { cat "$dir.log"; fail "configuring the copy in $dir"; }
}

expect_no_calls() {
  [[ ! -s "$calls" ]] || fail "configuring $1 ran: $(cat "$calls")"
}

apt_before="$(tree_state /etc/apt; find /etc/apt -type f -exec sha256sum {} + | LC_ALL=C sort)"
source_before="$(tree_state "$copy")"

echo "== a fresh copy without the codec sources"
configure "$scratch/fresh"
expect_no_calls "a fresh copy"
grep -q "CMake Warning" "$scratch/fresh.log" || { cat "$scratch/fresh.log"; fail "no warning that the sources are missing"; }
# CMake wraps the warning's lines: the command is looked for in its words.
words="$(tr -s ' \n' '  ' <"$scratch/fresh.log")"
grep -qF "run $copy/scripts/install-deps once" <<<"$words" ||
  { cat "$scratch/fresh.log"; fail "the warning does not give the command that fetches the sources"; }
! grep -q "Encoder libraries: built here" "$scratch/fresh.log" || fail "a bundled build without sources"
[[ "$(tree_state "$copy")" == "$source_before" ]] || fail "configuring wrote into the source tree: $(
  diff <(echo "$source_before") <(tree_state "$copy") || true)"
echo "ok   warned with the command to run, linked the system's libraries, wrote nothing, ran no apt-get or sudo"

if [[ -n "$codecs" ]]; then
  echo "== the same copy with the codec sources in $codecs"
  codecs_before="$(tree_state "$codecs")"
  configure "$scratch/bundled" -DTANDREL_CODEC_SOURCES="$codecs"
  expect_no_calls "with the codec sources"
  grep -qF "Encoder libraries: built here from $codecs/libogg_" "$scratch/bundled.log" ||
    { cat "$scratch/bundled.log"; fail "the sources in $codecs did not give the bundled build"; }
  [[ "$(tree_state "$codecs")" == "$codecs_before" ]] || fail "configuring wrote into $codecs: $(
    diff <(echo "$codecs_before") <(tree_state "$codecs") || true)"
  echo "ok   the bundled build from $codecs, nothing written there, no apt-get or sudo"
fi

[[ "$(tree_state /etc/apt; find /etc/apt -type f -exec sha256sum {} + | LC_ALL=C sort)" == "$apt_before" ]] ||
  fail "/etc/apt changed while configuring"
echo "ok   /etc/apt unchanged"
