#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs the build into a fresh temporary prefix, one with a space in its
# name, and uses it as a host developer would:
#   - the files: header (with the project version), module (in its private
#     directory LIBDIR/tandrel/), tandrel-host, its manual page (read by
#     man, no groff warning) and bash completion (read by bash), LICENSE, the Linux examples (not the Windows ones), pkg-config file and
#     CMake package;
#   - pkg-config: plain normalised paths, the C example (C99 and C11) and
#     the test's C host built with them, run against the installed module;
#   - find_package(TandrelPlugIn CONFIG): TandrelPlugIn::Headers and
#     TandrelPlugIn::Module; the test's C host and the installed C++
#     examples (C++11; cpp_host also as C++17) built and run; the version
#     file refuses a project of another pointer size;
#   - the installed tandrel-host, run without --plugin, with no path into
#     the build tree in it.
# Every host is built with -pedantic -Wall -Wextra -Werror. Everything
# happens below one temporary directory.
#
#   check_install.sh BUILD_DIR SOURCE_DIR LIBDIR C_COMPILER VERSION [C_FLAGS]
# (the C++ compiler is the build's, from its CMakeCache.txt; C_FLAGS go to
# every host, e.g. the sanitizer flags of the build)
set -euo pipefail
build="$1" source="$2" libdir="$3" cc="$4" version="$5" cflags="${6:-}"
cxx="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
warnings=(-pedantic -Wall -Wextra -Werror)

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-install.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/pre fix"
docdir="$prefix/share/doc/tandrel"
# The module's private directory, where the installed tandrel-host looks.
module_file="$prefix/$libdir/tandrel/libTandrelPlugIn.so"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# An Ogg Vorbis file that decodes, and its number of frames.
check_ogg() {
  local file="$1" what="$2" wav="$scratch/decoded.wav"
  [[ -s "$file" && "$(head -c 4 "$file")" == OggS ]] || fail "$what wrote no Ogg file at $file"
  oggdec --quiet --output "$wav" "$file" || fail "$what: $file does not decode"
  echo "ok   $what: $(basename "$file") decodes to $((($(stat -c %s "$wav") - 44) / 4)) frames"
}

echo "== cmake --install into '$prefix'"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }
for file in include/TandrelPlugIn.h "$libdir/tandrel/libTandrelPlugIn.so" bin/tandrel-host \
  share/man/man1/tandrel-host.1.gz share/bash-completion/completions/tandrel-host \
  "$libdir/pkgconfig/tandrel-plugin.pc" "$libdir/cmake/TandrelPlugIn/TandrelPlugInConfig.cmake" \
  "$libdir/cmake/TandrelPlugIn/TandrelPlugInConfigVersion.cmake" share/doc/tandrel/LICENSE; do
  [[ -f "$prefix/$file" ]] || fail "the installation has no $file"
done
# The Linux examples, and only those: the Windows ones go into the zip.
for example in "$source"/examples/*; do
  [[ -f "$example" ]] || continue
  cmp -s "$example" "$docdir/examples/$(basename "$example")" ||
    fail "the example $(basename "$example") is not installed in $docdir/examples"
done
[[ "$(LC_ALL=C ls "$docdir/examples")" == "$(find "$source/examples" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)" ]] ||
  fail "$docdir/examples holds $(ls "$docdir/examples" | xargs), not just the Linux examples"
grep -q 'BSD 3-Clause' "$docdir/LICENSE" || fail "the installed LICENSE is not the BSD-3-Clause text"
# A module with libogg and libvorbis built in carries their notices.
dynamic="$(readelf -d "$module_file")"
if ! grep -q 'NEEDED.*libvorbis' <<<"$dynamic"; then
  for library in libogg libvorbis; do
    grep -qi 'Copyright.*Xiph' "$docdir/$library/COPYING" ||
      fail "the module has $library built in, but $docdir/$library/COPYING is not its notice"
  done
  echo "ok   the notices of the built-in libogg and libvorbis are in $docdir"
fi
IFS=. read -r major minor patch <<<"$version"
for part in "MAJOR $major" "MINOR $minor" "PATCH $patch" "STRING \"$version\""; do
  grep -qx "#define TANDREL_PLUGIN_VERSION_${part}" "$prefix/include/TandrelPlugIn.h" ||
    fail "the installed header lacks '#define TANDREL_PLUGIN_VERSION_${part}'"
done
echo "ok   header $version, module, tandrel-host, LICENSE, $(find "$docdir/examples" -type f | wc -l) example files"
# The manual page as man reads it, without a warning from groff; the
# completion as bash reads it, for the program's name.
gzip -dc "$prefix/share/man/man1/tandrel-host.1.gz" >"$scratch/tandrel-host.1" || fail "the manual page does not unpack"
man_warnings="$(groff -man -ww -z "$scratch/tandrel-host.1" 2>&1)"
[[ -z "$man_warnings" ]] || fail "the installed manual page gives warnings: $man_warnings"
page="$(MANWIDTH=80 man -l "$prefix/share/man/man1/tandrel-host.1.gz" 2>&1)" || fail "man -l the installed page: $page"
grep -q "^TANDREL-HOST(1)" <<<"$page" || fail "man -l does not show tandrel-host(1): $page"
completion="$(bash -c 'source "$1" && complete -p tandrel-host' _ "$prefix/share/bash-completion/completions/tandrel-host" 2>&1)" ||
  fail "bash does not read the installed completion: $completion"
[[ "$completion" == "complete -F _tandrel_host tandrel-host" ]] || fail "the completion registers '$completion'"
echo "ok   the manual page tandrel-host(1) and the bash completion"

echo "== pkg-config"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[[ "$(pkg-config --modversion tandrel-plugin)" == "$version" ]] ||
  fail "pkg-config reports version $(pkg-config --modversion tandrel-plugin), the project is $version"
module="$(pkg-config --variable=plugin tandrel-plugin)"
[[ "$module" == "$module_file" ]] || fail "pkg-config's plugin variable is '$module', not '$module_file'"
includedir="$(pkg-config --variable=includedir tandrel-plugin)"
[[ "$includedir" == "$prefix/include" ]] || fail "pkg-config's includedir is '$includedir', not '$prefix/include'"
pc_cflags="$(pkg-config --cflags tandrel-plugin)"
[[ "${pc_cflags% }" == "-I${prefix// /\\ }/include" ]] ||
  fail "pkg-config --cflags gives '$pc_cflags', not -I and the include directory with its space escaped"
echo "ok   plain paths: plugin=$module, $pc_cflags"
# The example's own build line, read by the shell as a Makefile's would be.
for std in c99 c11; do
  eval "\"\$cc\" -std=$std \"\${warnings[@]}\" $cflags $pc_cflags \"\$docdir/examples/c_host.c\" \
    -o \"\$scratch/c_host-$std\" -ldl -lm" || fail "building the installed c_host.c as $std with pkg-config"
done
report="$("$scratch/c_host-c99" "$module" "$scratch/c_host.ogg")" || fail "the C example against the installed module"
grep -q "built against header $version" <<<"$report" || fail "the C example does not print header $version: $report"
check_ogg "$scratch/c_host.ogg" "c_host (C99, pkg-config)"
"$scratch/c_host-c11" "$module" "$scratch/c_host-c11.ogg" >/dev/null || fail "the C example built as C11"
eval "\"\$cc\" -std=c99 \"\${warnings[@]}\" $cflags $pc_cflags \"\$source/tests/install/c_host.c\" \
  -o \"\$scratch/c-host-pkg-config\" -ldl -lm"
"$scratch/c-host-pkg-config" "$scratch/pkg-config.ogg" "$module" >/dev/null || fail "the test's C host built with pkg-config"

echo "== find_package(TandrelPlugIn CONFIG)"
configure_and_build() {
  local what="$1" src="$2" dir="$3"
  shift 3
  cmake -S "$src" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$dir.log" 2>&1 ||
    { cat "$dir.log"; fail "configuring $what with find_package(TandrelPlugIn CONFIG)"; }
  cmake --build "$dir" >>"$dir.log" 2>&1 || { cat "$dir.log"; fail "building $what"; }
}
configure_and_build "the test's C host" "$source/tests/install/consumer" "$scratch/consumer" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DEXPECTED_MODULE="$module_file"
"$scratch/consumer/tandrel-c-host" "$scratch/find-package.ogg" >/dev/null || fail "the C host built with find_package"
configure_and_build "the installed C++ examples" "$docdir/examples" "$scratch/examples" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${warnings[*]} $cflags"
"$scratch/examples/cpp_host" "$scratch/cpp_host.ogg" >/dev/null || fail "cpp_host with the module of TandrelPlugIn::Module"
check_ogg "$scratch/cpp_host.ogg" "cpp_host (C++11, find_package)"
mkdir "$scratch/threads"
"$scratch/examples/threaded_host" "$scratch/threads" 4 >/dev/null || fail "threaded_host with four streams"
for n in 1 2 3 4; do check_ogg "$scratch/threads/track-$n.ogg" "threaded_host, stream $n of 4"; done
"$cxx" -std=c++17 "${warnings[@]}" $cflags -I"$prefix/include" "$docdir/examples/cpp_host.cpp" \
  -o "$scratch/cpp_host-17" -ldl || fail "building the installed cpp_host.cpp as C++17"

# The version file, asked as find_package asks it (with a project's
# policies), by projects of both pointer sizes: only the module's own size
# is suitable.
version_file="$prefix/$libdir/cmake/TandrelPlugIn/TandrelPlugInConfigVersion.cmake"
# The module's pointer size from its ELF class (byte 4: 1 for 32-bit, 2 for 64-bit).
own_size=$((4 * $(od -An -tu1 -j4 -N1 "$module_file")))
cat >"$scratch/ask-version.cmake" <<'ASK'
cmake_minimum_required(VERSION 3.20)
include("${VERSION_FILE}")
message("compatible=${PACKAGE_VERSION_COMPATIBLE} unsuitable=${PACKAGE_VERSION_UNSUITABLE}")
ASK
for size in 4 8; do
  answer="$(cmake -DPACKAGE_FIND_VERSION=1 -DPACKAGE_FIND_VERSION_MAJOR=1 -DCMAKE_SIZEOF_VOID_P="$size" \
    -DVERSION_FILE="$version_file" -P "$scratch/ask-version.cmake" 2>&1)"
  if [[ "$size" == "$own_size" ]]; then
    grep -Eq 'compatible=TRUE unsuitable=(FALSE)?$' <<<"$answer" ||
      fail "the version file refuses a project of the module's own pointer size $size: $answer"
  else
    grep -q 'unsuitable=TRUE' <<<"$answer" ||
      fail "the version file accepts a project with $size-byte pointers for a $own_size-byte module: $answer"
  fi
done
echo "ok   the version file takes $own_size-byte pointers only"

echo "== the installed tandrel-host, without --plugin"
info="$("$prefix/bin/tandrel-host" info)" || fail "tandrel-host info"
[[ "$(sed -n 's/^plug-in *//p' <<<"$info")" == "$prefix/bin/../$libdir/tandrel/libTandrelPlugIn.so" ]] ||
  fail "tandrel-host did not pick the installed module: $(head -1 <<<"$info")"
"$prefix/bin/tandrel-host" demo --quiet "$scratch/demo.ogg" || fail "tandrel-host demo"
# Nothing in the program points into the build tree (its debug information,
# which names the directories it was compiled in, aside).
objcopy --strip-debug "$prefix/bin/tandrel-host" "$scratch/tandrel-host.nodebug"
build_abs="$(realpath "$build")"
if strings -a "$scratch/tandrel-host.nodebug" | grep -F "$build_abs"; then
  fail "the installed tandrel-host holds a path into the build tree $build_abs (above)"
fi
echo "ok   the installed tandrel-host holds no path into the build tree"
[[ -s "$scratch/demo.ogg" ]] || fail "tandrel-host demo wrote nothing"
echo "the installation works with pkg-config, find_package, its examples and tandrel-host"
