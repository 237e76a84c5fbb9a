#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# scripts/install-deps on a system that is not Debian-like: on a PATH with
# every program of this one but dpkg*, apt* and sudo (a stand-in sudo records
# its calls), it must install nothing, say that the system is not Debian-like
# and print exactly the packages of the lists it was given, each once, in
# their order, then exit 0 so that the build can say what it misses.
#   - no list: scripts/packages-linux-run.txt, with the note that the bundled
#     libogg and libvorbis cannot be had; the same with dpkg-query but no
#     apt-get;
#   - both Linux lists: the run list's packages, then the test list's;
#   - the test list alone: no note on the codec sources;
#   - the test and benchmark lists: the packages they share listed once.
#
#   check_install_deps_not_debian.sh SOURCE_DIR
set -euo pipefail
source="$1"
. "$(dirname "$0")/source_tree.sh"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-not-debian.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
bin="$scratch/bin"
mkdir "$bin"
for dir in /usr/local/bin /usr/bin /bin; do
  [[ -d "$dir" ]] || continue
  for program in "$dir"/*; do
    name="${program##*/}"
    [[ "$name" =~ ^(dpkg|apt|sudo) || -e "$bin/$name" || ! -x "$program" ]] && continue
    ln -s "$program" "$bin/$name"
  done
done
calls="$scratch/calls.log"
printf '#!/bin/sh\necho "sudo $*" >>"%s"\nexit 1\n' "$calls" >"$bin/sudo"
chmod +x "$bin/sudo"
for hidden in dpkg-query apt-get; do
  PATH="$bin" command -v "$hidden" >/dev/null && fail "the stripped PATH still finds $hidden"
done

run_list="$source/scripts/packages-linux-run.txt"
test_list="$source/scripts/packages-linux-test.txt"

# The packages of the lists as a reader of them finds them: no comments, no
# blank lines, each once.
listed_packages() {
  cat "$@" | sed -e '/^#/d' -e '/^[[:space:]]*$/d' | awk '!seen[$0]++' | sed 's/^/  /'
}

expected_report() {
  local with_codecs="$1"
  shift
  echo "note: this is not a Debian-like system (no dpkg-query or apt-get): nothing is installed here."
  echo "Install by hand what these Debian packages give, under your distribution's names:"
  listed_packages "$@"
  if [[ "$with_codecs" == yes ]]; then
    echo "The bundled libogg and libvorbis are built from Debian's source packages, which cannot be fetched here:"
    echo "the build links the system's libogg and libvorbis instead."
  fi
  echo "Going on: the build says which library it cannot find."
}

check_case() {
  local what="$1" with_codecs="$2"
  shift 2
  local codecs="$scratch/codec-sources" out="$scratch/out" err="$scratch/err" status=0
  (cd "$scratch" && PATH="$bin" TANDREL_CODEC_SOURCES="$codecs" "$source/scripts/install-deps" "$@") \
    >"$out" 2>"$err" || status=$?
  [[ $status -eq 0 ]] || { cat "$err"; fail "$what: install-deps exited with $status"; }
  [[ ! -s "$out" ]] || fail "$what: install-deps wrote to standard output: $(cat "$out")"
  local expected
  expected="$(expected_report "$with_codecs" "${@:-$run_list}")"
  [[ "$(cat "$err")" == "$expected" ]] ||
    fail "$what: install-deps said:
$(cat "$err")
expected:
$expected"
  [[ ! -e "$calls" ]] || fail "$what: install-deps tried to become root: $(cat "$calls")"
  [[ ! -e "$codecs" ]] || fail "$what: install-deps wrote codec sources into $codecs"
  echo "ok   $what: says the system is not Debian-like, lists $(listed_packages "${@:-$run_list}" | wc -l) packages, installs nothing"
}

check_case "no list (the run list)" yes
# dpkg without apt is no more Debian-like for installing.
ln -s "$(command -v dpkg-query)" "$bin/dpkg-query"
check_case "dpkg-query without apt-get" yes
rm "$bin/dpkg-query"
check_case "the run and test lists" yes "$run_list" "$test_list"
check_case "the test list alone" no "$test_list"
check_case "the test and benchmark lists, which share packages" no "$test_list" "$source/bench/packages.txt"
