#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Another user builds on and installs from what root prepared. Root copies the
# source tree with CODEC_SOURCES as its deps/ and builds the module in a build
# tree of its own; then, as nobody:
#   - configuring root's tree (with its readable deps/) gives the bundled
#     build, and writes nothing into root's tree; over sources in deps/
#     that nobody may not read, a warning that says so and the system's
#     libraries;
#   - cmake --install from root's build tree into a prefix of nobody's (with a
#     space in it), and with DESTDIR, installs every file, the .pc file
#     included, succeeds, and writes nothing into root's build tree;
# and root's own installation still writes its list of installed files.
# Needs root and the user nobody (exits 77, skipped, otherwise).
#
#   check_other_user_install.sh SOURCE_DIR C_COMPILER CXX_COMPILER CODEC_SOURCES
set -euo pipefail
source="$1" cc="$2" cxx="$3" codecs="$4"
. "$(dirname "$0")/source_tree.sh"
skip() {
  echo "SKIPPED: $*"
  exit 77
}
[[ $(id -u) -eq 0 ]] && id nobody >/dev/null 2>&1 || skip "needs root and the user nobody"
[[ -n "$codecs" && -r "$codecs" ]] || skip "the build has no codec sources to give nobody"
umask 022

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-other-user.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
runuser -u nobody -- test -x "$scratch" || skip "nobody cannot enter $scratch (set TMPDIR to a directory anyone may pass)"
tree="$scratch/root-source"
copy_source_tree "$source" "$tree"
cp -R "$codecs" "$tree/deps"
home="$scratch/nobody"
mkdir "$home"
chown nobody "$home"
as_nobody() { runuser -u nobody -- env HOME="$home" "$@"; }
options=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DTANDREL_BUILD_TESTS=OFF -DTANDREL_BUILD_TOOLS=OFF)

echo "== nobody configures root's tree with its deps/"
tree_before="$(tree_state "$tree")"
as_nobody cmake -S "$tree" -B "$home/build" "${options[@]}" >"$home/configure.log" 2>&1 ||
  { cat "$home/configure.log"; fail "nobody could not configure root's tree"; }
grep -qF "Encoder libraries: built here from $tree/deps/libogg_" "$home/configure.log" ||
  { cat "$home/configure.log"; fail "nobody did not get the bundled build from root's deps/"; }
! grep -q "CMake Warning" "$home/configure.log" || { cat "$home/configure.log"; fail "a warning for nobody"; }
[[ "$(tree_state "$tree")" == "$tree_before" ]] || fail "nobody's configuration wrote into root's tree: $(
  diff <(echo "$tree_before") <(tree_state "$tree") || true)"
echo "ok   the bundled build, nothing written into root's tree"
# Sources nobody may not read (their done mark in sight): the system's
# libraries, with a warning that says so.
unreadable=("$tree"/deps/libvorbis_*/libvorbis-*)
chmod 0700 "${unreadable[@]}"
as_nobody cmake -S "$tree" -B "$home/build-unreadable" "${options[@]}" >"$home/unreadable.log" 2>&1 ||
  { cat "$home/unreadable.log"; fail "nobody could not configure root's tree over sources they may not read"; }
chmod 0755 "${unreadable[@]}"
words="$(tr -s ' \n' '  ' <"$home/unreadable.log")"
grep -qF "are not unpacked in $tree/deps, or cannot be read" <<<"$words" ||
  { cat "$home/unreadable.log"; fail "no warning that the sources in root's deps/ cannot be read"; }
! grep -q "Encoder libraries: built here" "$home/unreadable.log" || fail "a bundled build from sources that cannot be read"
echo "ok   over sources in deps/ that nobody may not read: a warning saying so, the system's libraries"

echo "== nobody installs from root's build tree"
build="$scratch/root-build"
cmake -S "$tree" -B "$build" "${options[@]}" -DTANDREL_SYSTEM_VORBIS=ON >"$build.log" 2>&1 &&
  cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" >>"$build.log" 2>&1 ||
  { cat "$build.log"; fail "root's build"; }
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")"
files=(include/TandrelPlugIn.h "$libdir/tandrel/libTandrelPlugIn.so" "$libdir/pkgconfig/tandrel-plugin.pc"
  "$libdir/cmake/TandrelPlugIn/TandrelPlugInConfig.cmake" "$libdir/cmake/TandrelPlugIn/TandrelPlugInConfigVersion.cmake"
  "$libdir/cmake/TandrelPlugIn/TandrelPlugInTargets.cmake" share/doc/tandrel/LICENSE share/doc/tandrel/examples/c_host.c)
build_before="$(tree_state "$build")"
expect_installed() {
  local root="$1" prefix="$2" file
  for file in "${files[@]}"; do
    [[ -f "$root$prefix/$file" ]] || fail "nobody's installation into '$root$prefix' has no $file"
  done
  grep -qxF "prefix=$prefix" "$root$prefix/$libdir/pkgconfig/tandrel-plugin.pc" ||
    fail "the .pc file does not name the prefix $prefix: $(cat "$root$prefix/$libdir/pkgconfig/tandrel-plugin.pc")"
}
prefix="$home/pre fix"
as_nobody cmake --install "$build" --prefix "$prefix" >"$home/install.log" 2>&1 ||
  { cat "$home/install.log"; fail "cmake --install as nobody"; }
expect_installed "" "$prefix"
as_nobody env DESTDIR="$home/stage" cmake --install "$build" --prefix /opt/tandrel >"$home/stage.log" 2>&1 ||
  { cat "$home/stage.log"; fail "cmake --install as nobody with DESTDIR"; }
expect_installed "$home/stage" /opt/tandrel
[[ "$(tree_state "$build")" == "$build_before" ]] || fail "nobody's installation wrote into root's build tree: $(
  diff <(echo "$build_before") <(tree_state "$build") || true)"
echo "ok   every file, the .pc file included, into nobody's prefix and below DESTDIR; root's build tree untouched"

cmake --install "$build" --prefix "$scratch/root-prefix" >"$scratch/root-install.log" 2>&1 ||
  { cat "$scratch/root-install.log"; fail "cmake --install as root"; }
grep -qxF "$scratch/root-prefix/$libdir/pkgconfig/tandrel-plugin.pc" "$build/install_manifest.txt" ||
  fail "root's installation did not list the .pc file in $build/install_manifest.txt"
echo "ok   root's installation lists every file, the .pc file included"
