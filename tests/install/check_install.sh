#!/usr/bin/env bash
# Installs the build into a fresh temporary prefix and uses it as a host
# project would: the C host built against the installed header once with
# pkg-config and once with find_package(TandrelPlugIn CONFIG), each run
# against the installed module, and the installed tandrel-host run without
# --plugin. Everything happens below one temporary directory.
#
#   check_install.sh BUILD_DIR SOURCE_DIR LIBDIR C_COMPILER VERSION [C_FLAGS]
set -euo pipefail
build="$1" source="$2" libdir="$3" cc="$4" version="$5" cflags="${6:-}"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-install.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

echo "== cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }
for file in include/TandrelPlugIn.h "$libdir/libTandrelPlugIn.so" bin/tandrel-host \
  "$libdir/pkgconfig/tandrel-plugin.pc" "$libdir/cmake/TandrelPlugIn/TandrelPlugInConfig.cmake"; do
  [[ -f "$prefix/$file" ]] || fail "the installation has no $file"
done

echo "== pkg-config"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[[ "$(pkg-config --modversion tandrel-plugin)" == "$version" ]] ||
  fail "pkg-config reports version $(pkg-config --modversion tandrel-plugin), the project is $version"
module="$(pkg-config --variable=plugin tandrel-plugin)"
[[ "$(realpath "$module")" == "$(realpath "$prefix/$libdir/libTandrelPlugIn.so")" ]] ||
  fail "pkg-config's plugin variable is $module, not the installed module"
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $cflags $(pkg-config --cflags tandrel-plugin) \
  "$source/tests/install/c_host.c" -o "$scratch/c-host-pkg-config" -ldl -lm
"$scratch/c-host-pkg-config" "$scratch/pkg-config.ogg" "$module" || fail "the C host built with pkg-config"

echo "== find_package(TandrelPlugIn CONFIG)"
cmake -S "$source/tests/install/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" >"$scratch/consumer.log" ||
  { cat "$scratch/consumer.log"; fail "configuring a project with find_package(TandrelPlugIn CONFIG)"; }
cmake --build "$scratch/consumer" >>"$scratch/consumer.log" || { cat "$scratch/consumer.log"; fail "building it"; }
"$scratch/consumer/tandrel-c-host" "$scratch/find-package.ogg" || fail "the C host built with find_package"

echo "== the installed tandrel-host, without --plugin"
info="$("$prefix/bin/tandrel-host" info)" || fail "tandrel-host info"
grep -q "^plug-in *$prefix/bin/../$libdir/libTandrelPlugIn.so\$" <<<"$info" ||
  fail "tandrel-host did not pick the installed module: $(head -1 <<<"$info")"
"$prefix/bin/tandrel-host" demo --quiet "$scratch/demo.ogg" || fail "tandrel-host demo"
[[ -s "$scratch/demo.ogg" ]] || fail "tandrel-host demo wrote nothing"
echo "the installation works with pkg-config, find_package and tandrel-host"
