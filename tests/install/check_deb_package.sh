#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The Debian packages as scripts/package-deb makes them, checked without
# installing anything into the system:
#   - their files (dpkg-deb -c): tandrel-host holds the program, its manual
#     page and completion, the module in /usr/lib/<triplet>/tandrel/ and the
#     licences; tandrel-plugin-dev the header, the .pc file, the CMake
#     package and the examples; nothing else, nothing in both;
#   - their fields (dpkg-deb -f): names, version, architecture; every
#     library each program and module needs (readelf) is of a package that
#     Depends names; the SDK depends on the tandrel-host of its version;
#   - extracted with dpkg -x into a temporary root: the program finds the
#     module there by itself and encodes a generated WAV that oggdec decodes
#     to its frame count; the C example built with the extracted .pc file
#     and the C++ example with its CMake package encode with that module.
#
#   check_deb_package.sh SOURCE_DIR C_COMPILER CXX_COMPILER CODECS [CODEC_SOURCES]
# CODECS: bundled (the default build: libogg and libvorbis linked into the
# module, built from CODEC_SOURCES) or system (TANDREL_SYSTEM_VORBIS=ON).
set -euo pipefail
source="$1" cc="$2" cxx="$3" codec_kind="$4" codecs="${5:-}"
. "$(dirname "$0")/source_tree.sh"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-deb.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
version="$(sed -n 's/^#define TANDREL_PLUGIN_VERSION_STRING "\(.*\)"$/\1/p' "$source/include/TandrelPlugIn.h")"
arch="$(dpkg --print-architecture)"
installed_before="$(dpkg-query -W -f '${Package}\n' 2>/dev/null | LC_ALL=C sort)"

echo "== scripts/package-deb"
case "$codec_kind" in
  bundled) codec_args=(-DTANDREL_SYSTEM_VORBIS=OFF -DTANDREL_CODEC_SOURCES="$codecs") ;;
  system) codec_args=(-DTANDREL_SYSTEM_VORBIS=ON) ;;
  *) fail "CODECS is '$codec_kind', not bundled or system" ;;
esac
TANDREL_DEB_BUILD_DIR="$scratch/build" "$source/scripts/package-deb" "$scratch/dist" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "${codec_args[@]}" >"$scratch/package.log" 2>&1 ||
  { cat "$scratch/package.log"; fail "scripts/package-deb"; }
host_deb="$scratch/dist/tandrel-host_${version}_${arch}.deb"
sdk_deb="$scratch/dist/tandrel-plugin-dev_${version}_${arch}.deb"
[[ "$(cd "$scratch/dist" && ls)" == "$(basename "$host_deb")"$'\n'"$(basename "$sdk_deb")" ]] ||
  fail "scripts/package-deb made $(ls "$scratch/dist" | xargs), not $(basename "$host_deb") and $(basename "$sdk_deb")"
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$scratch/build/CMakeCache.txt")"
triplet="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
[[ "$libdir" == "lib/$triplet" ]] || fail "the package build's libdir is '$libdir', not lib/$triplet"

echo "== the files of each package"
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort; }
module="usr/lib/$triplet/tandrel/libTandrelPlugIn.so"
expected_host=(usr/bin/tandrel-host "$module" usr/share/man/man1/tandrel-host.1.gz
  usr/share/bash-completion/completions/tandrel-host usr/share/doc/tandrel/LICENSE)
if [[ "$codec_kind" == bundled ]]; then
  for library in libogg libvorbis; do
    expected_host+=("usr/share/doc/tandrel/$library/COPYING" "usr/share/doc/tandrel/$library/copyright.debian")
  done
fi
expected_sdk=(usr/include/TandrelPlugIn.h "usr/lib/$triplet/pkgconfig/tandrel-plugin.pc")
for file in TandrelPlugInConfig.cmake TandrelPlugInConfigVersion.cmake TandrelPlugInTargets.cmake; do
  expected_sdk+=("usr/lib/$triplet/cmake/TandrelPlugIn/$file")
done
for example in "$source"/examples/*; do
  [[ -f "$example" ]] && expected_sdk+=("usr/share/doc/tandrel/examples/$(basename "$example")")
done
for package in host sdk; do
  deb_var="${package}_deb" expected_var="expected_${package}[@]"
  actual="$(files_of "${!deb_var}")"
  expected="$(printf '%s\n' "${!expected_var}" | LC_ALL=C sort)"
  [[ "$actual" == "$expected" ]] ||
    fail "$(basename "${!deb_var}") holds other files than expected: $(diff <(echo "$expected") <(echo "$actual") || true)"
done
echo "ok   tandrel-host: $(files_of "$host_deb" | wc -l) files, the module at /$module; tandrel-plugin-dev: $(files_of "$sdk_deb" | wc -l) files"

echo "== the fields of each package"
field() { dpkg-deb -f "$1" "$2"; }
for pair in "$host_deb tandrel-host" "$sdk_deb tandrel-plugin-dev"; do
  read -r deb name <<<"$pair"
  [[ "$(field "$deb" Package)" == "$name" && "$(field "$deb" Version)" == "$version" &&
    "$(field "$deb" Architecture)" == "$arch" ]] ||
    fail "$(basename "$deb"): Package '$(field "$deb" Package)', Version '$(field "$deb" Version)', Architecture '$(field "$deb" Architecture)'"
done
[[ "$(field "$sdk_deb" Depends)" == "tandrel-host (= $version)" ]] ||
  fail "tandrel-plugin-dev depends on '$(field "$sdk_deb" Depends)', not tandrel-host (= $version)"
mkdir "$scratch/root"
dpkg-deb -x "$host_deb" "$scratch/root"
dpkg-deb -x "$sdk_deb" "$scratch/root"
# Each library an ELF file of tandrel-host needs itself (NEEDED), found as
# the dynamic linker finds it, belongs to a package that Depends names, or
# to one that such a package depends on (libtag1v5 brings libtag.so.1 in
# libtag1v5-vanilla).
names() { sed 's/ *([^)]*)//g; s/|/,/g; s/ //g'; }
depends=",$(field "$host_deb" Depends | names),"
reached="$depends"
for package in ${depends//,/ }; do
  reached+="$(dpkg-query -W -f '${Depends},${Pre-Depends}' "$package" | names),"
done
# The package of a file, by the name the dynamic linker gave or the one it
# links to (with /lib merged into /usr/lib, dpkg knows either).
owner_of() {
  local name listing
  for name in "$1" "$(realpath "$1")"; do
    listing="$(dpkg-query -S "$name" 2>/dev/null)" || continue
    sed -n '1s/:.*//p' <<<"$listing"
    return
  done
}
for elf in usr/bin/tandrel-host "$module"; do
  resolved="$(ldd "$scratch/root/$elf")"
  for soname in $(readelf -d "$scratch/root/$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path="$(awk -v name="$soname" '$1 == name && $2 == "=>" { print $3 }' <<<"$resolved")"
    [[ -n "$path" ]] || fail "$elf needs $soname, which the dynamic linker does not find"
    owner="$(owner_of "$path")"
    [[ -n "$owner" ]] || fail "no package holds $path, which $elf needs"
    [[ "$reached" == *",$owner,"* ]] ||
      fail "$elf needs $soname of the package '$owner', which tandrel-host's Depends ($depends) does not bring"
    echo "ok   $elf needs $soname of $owner: brought by Depends"
  done
done
module_needs="$(readelf -d "$scratch/root/$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)"
case "$codec_kind" in
  bundled) [[ "$module_needs" != *vorbis* && "$module_needs" != *ogg* ]] ||
    fail "the module of the bundled build needs $module_needs" ;;
  *) [[ "$module_needs" == *libvorbisenc.so* ]] || fail "the module of the system's libraries needs $module_needs" ;;
esac
echo "ok   the module ($codec_kind libvorbis) needs: $module_needs"

echo "== the extracted program and examples"
check_frames() {
  local file="$1" frames="$2" what="$3"
  oggdec --quiet --output "$scratch/decoded.wav" "$file" || fail "$what: $file does not decode"
  local decoded
  decoded="$(soxi -s "$scratch/decoded.wav")"
  [[ "$decoded" == "$frames" ]] || fail "$what: $file decodes to $decoded frames, not $frames"
  echo "ok   $what: $(basename "$file") decodes to $decoded frames"
}
host="$scratch/root/usr/bin/tandrel-host"
info="$("$host" info)" || fail "the extracted tandrel-host info"
[[ "$(sed -n 's/^plug-in *//p' <<<"$info")" == "$scratch/root/usr/bin/../${module#usr/}" ]] ||
  fail "the extracted tandrel-host did not pick the extracted module: $(head -1 <<<"$info")"
sox -n -r 44100 -c 2 -b 16 "$scratch/tone.wav" synth 1.5 sine 440 sine 660
"$host" encode --quiet "$scratch/tone.wav" "$scratch/tone.ogg" || fail "the extracted tandrel-host encode"
check_frames "$scratch/tone.ogg" 66150 "the extracted tandrel-host"
gzip -dc "$scratch/root/usr/share/man/man1/tandrel-host.1.gz" >"$scratch/tandrel-host.1"
man_warnings="$(groff -man -ww -z "$scratch/tandrel-host.1" 2>&1)"
[[ -z "$man_warnings" ]] || fail "the packaged manual page gives warnings: $man_warnings"

examples="$scratch/root/usr/share/doc/tandrel/examples"
export PKG_CONFIG_SYSROOT_DIR="$scratch/root" PKG_CONFIG_LIBDIR="$scratch/root/usr/lib/$triplet/pkgconfig"
plugin="$(pkg-config --variable=plugin tandrel-plugin)"
[[ "$plugin" == "$scratch/root/$module" ]] || fail "the extracted .pc file's plugin is '$plugin'"
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $(pkg-config --cflags tandrel-plugin) "$examples/c_host.c" \
  -o "$scratch/c_host" -ldl -lm || fail "building the extracted c_host.c with the extracted .pc file"
"$scratch/c_host" "$plugin" "$scratch/c_host.ogg" >/dev/null || fail "the extracted C example"
# c_host.c writes two seconds: 20 buffers of 4410 frames.
check_frames "$scratch/c_host.ogg" 88200 "c_host (pkg-config)"
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR
cmake -S "$examples" -B "$scratch/examples" -DCMAKE_PREFIX_PATH="$scratch/root/usr" -DCMAKE_CXX_COMPILER="$cxx" \
  >"$scratch/examples.log" 2>&1 && cmake --build "$scratch/examples" >>"$scratch/examples.log" 2>&1 ||
  { cat "$scratch/examples.log"; fail "building the extracted C++ examples with the extracted CMake package"; }
"$scratch/examples/cpp_host" "$scratch/cpp_host.ogg" >/dev/null || fail "the extracted cpp_host"
[[ -s "$scratch/cpp_host.ogg" ]] || fail "the extracted cpp_host wrote nothing"
oggdec --quiet --output "$scratch/cpp_host.wav" "$scratch/cpp_host.ogg" || fail "cpp_host's file does not decode"
echo "ok   cpp_host (find_package) wrote a file that decodes"

[[ "$(dpkg-query -W -f '${Package}\n' 2>/dev/null | LC_ALL=C sort)" == "$installed_before" ]] ||
  fail "the system's installed packages changed"
echo "the packages hold what they should, depend on what they need and work from an extraction"
