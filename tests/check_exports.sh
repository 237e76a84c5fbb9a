#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Fails unless the module's dynamic symbol table defines exactly the entry
# points named in the list (one name a line, made from the header's table).
#   check_exports.sh MODULE NAMES_FILE
set -euo pipefail
module="$1"
list="$2"
expected=$(grep -oE '^BRW_[A-Za-z0-9_]+$' "$list" | sort)
[[ -n "$expected" ]] || { echo "no entry-point names in $list"; exit 1; }
actual=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
if [[ "$expected" != "$actual" ]]; then
  echo "exported symbols differ from the entry points:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "exports: $(echo "$actual" | wc -l) entry points, nothing else"
