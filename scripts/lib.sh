# SPDX-License-Identifier: BSD-3-Clause
# The facts and steps the scripts share: sourced, never run.
#   . "$(dirname "$0")/lib.sh"            (from scripts/)
#   . "$(dirname "$0")/../scripts/lib.sh" (from bench/)
# Gives tandrel_root (the source tree), test_package_lists, as_root,
# build_jobs, test_jobs, preset_dir, skip_reasons, project_version,
# add_i386_architecture, add_deb_src_entry and apt_update.

tandrel_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What the tests need: the packages of building and running, and the test
# tools (scripts/install-deps "${test_package_lists[@]}").
test_package_lists=("$tandrel_root/scripts/packages-linux-run.txt" "$tandrel_root/scripts/packages-linux-test.txt")

# Runs a command as root: directly when we are root, else through sudo, which
# may not wait for a password when nobody is at a terminal (a CMake
# configuration, CI). Returns 1 without running it when neither can be had.
as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null; then
    if [[ -t 0 ]]; then sudo "$@"; else sudo -n "$@"; fi
  else
    echo "error: '$*' needs root; run this as root or install sudo" >&2
    return 1
  fi
}

# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL for builds, CTEST_PARALLEL_LEVEL
# for tests; the core count by default.
build_jobs() { echo "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"; }
test_jobs() { echo "${CTEST_PARALLEL_LEVEL:-$(nproc)}"; }

# The build directory of a configure preset of CMakePresets.json.
preset_dir() { cmake -DPRESET="$1" -P "$tandrel_root/scripts/preset_dir.cmake"; }

# The reasons of the tests a CTest run skipped, from its LastTest.log, one
# line each with its count, most first: CTest lists skipped tests without
# them, and the reasons say where such tests run. A reason is a GoogleTest
# skip's message (the line after "FILE:LINE: Skipped") or a script's line
# "skipped: REASON" or "SKIPPED: REASON" (the tests that exit with 77).
skip_reasons() {
  awk '/: Skipped$/ { if ((getline reason) > 0) count[reason]++ }
    /^(skipped|SKIPPED): / { count[substr($0, 10)]++ }
    END { for (reason in count) printf "  %3d  %s\n", count[reason], reason }' "$1" | LC_ALL=C sort -k1,1rn -k2
}

# The project's one version, as the public header gives it.
project_version() {
  sed -n 's/^#define TANDREL_PLUGIN_VERSION_STRING "\(.*\)"$/\1/p' "$tandrel_root/include/TandrelPlugIn.h"
}

# apt-get update once for a run: the scripts a run starts share the mark
# TANDREL_APT_UPDATED, and a change of the package sources clears it.
apt_update() {
  [[ "${TANDREL_APT_UPDATED:-}" == 1 ]] && return 0
  as_root apt-get update || return 1
  export TANDREL_APT_UPDATED=1
}

# wine32 comes from the i386 architecture.
add_i386_architecture() {
  local foreign
  foreign="$(dpkg --print-foreign-architectures)"
  grep -qx i386 <<<"$foreign" && return 0
  echo "Adding the i386 architecture for the 32-bit Wine" >&2
  as_root dpkg --add-architecture i386 || return 1
  export TANDREL_APT_UPDATED=0
}

# deb-src entries beside the system's own Debian entries (the same mirrors
# and suites), so that `apt-get source` finds libogg and libvorbis
# (scripts/fetch-codec-sources).
has_deb_src_entry() {
  local sources
  sources="$(apt-cache showsrc libvorbis 2>/dev/null)" || return 1
  grep -q '^Package: libvorbis' <<<"$sources"
}
add_deb_src_entry() {
  has_deb_src_entry && return 0
  local entries
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    entries="$(sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources)"
    tandrel_src_entry=/etc/apt/sources.list.d/tandrel-deb-src.sources
  else
    entries="$(grep -hs '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /')"
    tandrel_src_entry=/etc/apt/sources.list.d/tandrel-deb-src.list
  fi
  [[ -n "$entries" ]] || { echo "error: no Debian package entry to add deb-src entries beside" >&2; return 1; }
  [[ -f "$tandrel_src_entry" ]] && return 0
  echo "Adding deb-src entries beside the system's own ($tandrel_src_entry)" >&2
  as_root tee "$tandrel_src_entry" >/dev/null <<<"$entries" || return 1
  export TANDREL_APT_UPDATED=0
}
