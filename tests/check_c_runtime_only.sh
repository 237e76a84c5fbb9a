#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Fails unless the module needs the C library alone: its NEEDED entries are
# libc and libm (and the sanitizer runtimes in a sanitizer build), every
# versioned symbol it uses is the C library's (no GLIBCXX_, CXXABI_ or GCC_
# version), and it refers to no C++ symbol at all.
#   check_c_runtime_only.sh MODULE [ALSO_ALLOWED_REGEX]
set -euo pipefail
module="$1"
also="${2:-}"
allowed='^(libc\.so\.6|libm\.so\.6)$'
status=0
needed="$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
[[ -n "$needed" ]] || { echo "$module: no NEEDED entries found"; exit 1; }
while read -r library; do
  if ! grep -Eq "$allowed" <<<"$library" && ! { [[ -n "$also" ]] && grep -Eq "$also" <<<"$library"; }; then
    echo "$module needs $library"
    status=1
  fi
done <<<"$needed"
versions="$(objdump -T "$module" | grep -oE '\((GLIBC|GLIBCXX|CXXABI|GCC)_[0-9A-Z_.]+\)' | tr -d '()' | sort -u)"
foreign="$(grep -v '^GLIBC_' <<<"$versions" || true)"
if [[ -n "$foreign" ]]; then
  echo "$module uses symbol versions of another runtime: $(xargs <<<"$foreign")"
  status=1
fi
# (__cxa_finalize@GLIBC_ is the C library's, in every shared object.)
cxx="$(nm -D --undefined-only "$module" | awk '{print $2}' | grep -E '^(_Z|__cxa_|__gxx_)' | grep -v '@GLIBC_' || true)"
if [[ -n "$cxx" ]]; then
  echo "$module refers to C++ runtime symbols: $(xargs <<<"$cxx")"
  status=1
fi
[[ $status -eq 0 ]] && echo "needs $(xargs <<<"$needed"); symbol versions $(xargs <<<"$versions")"
exit $status
