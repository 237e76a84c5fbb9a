#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The version is written once, in include/TandrelPlugIn.h: CHANGELOG.md has a
# section for it, and no other source file writes it itself (neither
# MAJOR.MINOR.PATCH nor "vMAJOR.MINOR"), outside the header's own macros.
#
#   check_version_written_once.sh SOURCE_DIR
set -euo pipefail
source="$1"
. "$(dirname "$0")/source_tree.sh"
. "$source/scripts/lib.sh"
version="$(project_version)"
[[ "$version" =~ ^([0-9]+)\.([0-9]+)\.[0-9]+$ ]] || fail "the header gives no version MAJOR.MINOR.PATCH ('$version')"
short="${BASH_REMATCH[1]}.${BASH_REMATCH[2]}"

changelog="$(cat "$source/CHANGELOG.md")"
grep -qE "^## \[${version//./\\.}\]" <<<"$changelog" ||
  fail "CHANGELOG.md has no section '## [$version]' for the header's version"

written="$(cd "$source" && grep -rnE "(^|[^0-9.])${version//./\\.}([^0-9]|$)|(^|[^[:alnum:]])v${short//./\\.}([^0-9.]|$)" \
  include src tools tests examples cmake scripts fuzz CMakeLists.txt CMakePresets.json |
  grep -vE '^include/TandrelPlugIn\.h:[0-9]+:#define TANDREL_PLUGIN_VERSION_' || true)"
[[ -z "$written" ]] || fail "the version is written outside include/TandrelPlugIn.h; derive it from the header:
$written"
echo "ok   version $version: written once in the header, with its CHANGELOG.md section"
