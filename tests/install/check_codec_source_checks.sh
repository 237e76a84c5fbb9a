#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# What scripts/fetch-codec-sources checks before it unpacks Debian's libogg
# and libvorbis. The files are the ones the build fetched (CODEC_SOURCES):
#   - scripts/check-dsc-signature on each .dsc: a good signature with
#     debian-keyring; a changed .dsc is refused (bad signature), an unsigned
#     one too; a key the keyrings lack, or no keyring, only warns;
#   - fetch-codec-sources into a fresh directory, with a stand-in apt-get that
#     hands over those files (changed for some cases): they are unpacked when
#     untouched; a changed .dsc, or a tarball other than the .dsc's, is
#     refused and nothing is unpacked.
# Skipped (77) without the build's codec sources or without debian-keyring.
#
#   check_codec_source_checks.sh SOURCE_DIR [CODEC_SOURCES]
set -euo pipefail
source="$1" codecs="${2:-}"
. "$(dirname "$0")/source_tree.sh"
debian_keyring=/usr/share/keyrings/debian-keyring.gpg
dscs=()
[[ -n "$codecs" ]] && dscs=("$codecs"/lib{ogg,vorbis}_*/*.dsc)
if [[ ${#dscs[@]} -ne 2 || ! -f "${dscs[0]}" || ! -f "${dscs[1]}" ]]; then
  echo "skipped: this build has no fetched codec sources (.dsc files) to check"
  exit 77
fi
[[ -r "$debian_keyring" ]] || { echo "skipped: debian-keyring is not installed"; exit 77; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-codec-checks.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
check="$source/scripts/check-dsc-signature"

# expect_check WHAT STATUS MESSAGE DSC [KEYRINGS]: the exit status and the one
# line the check prints (a fixed part of it).
expect_check() {
  local what="$1" want="$2" message="$3" dsc="$4" status=0 said
  if [[ $# -ge 5 ]]; then
    said="$(TANDREL_UPLOADER_KEYRINGS="$5" "$check" "$dsc" 2>&1)" || status=$?
  else
    said="$("$check" "$dsc" 2>&1)" || status=$?
  fi
  [[ $status -eq $want ]] || fail "$what: exit status $status, expected $want ($said)"
  [[ "$(wc -l <<<"$said")" -eq 1 && "$said" == *"$message"* ]] ||
    fail "$what: said '$said', expected one line with '$message'"
  echo "ok   $what: $status, $said"
}

# A field added to the signed text: the signature no longer fits it.
changed_dsc() { sed '0,/^Source: /s/^Source: .*$/&\nX-Changed: yes/' "$1"; }
# The text of the .dsc without its signature.
unsigned_dsc() { sed -n '/^Format: /,/^$/p' "$1"; }

for dsc in "${dscs[@]}"; do
  name="$(basename "$dsc")"
  expect_check "$name" 0 "$name: good signature by " "$dsc"
  changed_dsc "$dsc" >"$scratch/$name"
  expect_check "$name changed" 1 "$name: BAD signature by " "$scratch/$name"
  unsigned_dsc "$dsc" >"$scratch/$name"
  expect_check "$name unsigned" 1 "$name: no signature that gpgv can check" "$scratch/$name"
  expect_check "$name, key not in the keyrings" 0 "which the installed debian-keyring does not hold" "$dsc" \
    /usr/share/keyrings/debian-archive-keyring.gpg
  expect_check "$name, no keyring" 0 "debian-keyring is not installed" "$dsc" "$scratch/no-such-keyring.gpg"
done

# A stand-in apt-get whose `source --download-only PACKAGE=VERSION` copies the
# build's files of that package, changed as CHANGE says (dsc; tarball: a
# sound tarball with one more file); and
# an apt-cache that knows a deb-src entry. dpkg-source and gpgv are the real ones.
shims="$scratch/shims"
mkdir "$shims"
cat >"$shims/apt-get" <<SHIM
#!/usr/bin/env bash
set -euo pipefail
[[ "\$1 \$2" == "source --download-only" ]] || { echo "unexpected apt-get \$*" >&2; exit 1; }
spec="\${!#}"
from="$codecs/\${spec%%=*}_\${spec#*=}"
cp "\$from"/*.dsc "\$from"/*.tar.* .
case "\${CHANGE:-}" in
  dsc) f=(*.dsc); sed -i '0,/^Source: /s/^Source: .*\$/&\nX-Changed: yes/' "\${f[0]}" ;;
  tarball) f=(*.orig.tar.*); mkdir unpacked; tar -xf "\${f[0]}" -C unpacked; d=(unpacked/*); touch "\${d[0]}/CHANGED"
    tar -caf "\${f[0]}" -C unpacked .; rm -rf unpacked ;;
esac
SHIM
printf '#!/bin/sh\necho "Package: libvorbis"\n' >"$shims/apt-cache"
chmod +x "$shims/apt-get" "$shims/apt-cache"

# expect_fetch WHAT CHANGE STATUS MESSAGE
expect_fetch() {
  local what="$1" change="$2" want="$3" message="$4" dest="$scratch/fetch-$2" status=0 out
  out="$(CHANGE="$change" PATH="$shims:$PATH" "$source/scripts/fetch-codec-sources" "$dest" 2>"$dest.err")" ||
    status=$?
  [[ $status -eq $want ]] || { cat "$dest.err"; fail "fetching, $what: exit status $status, expected $want"; }
  grep -qF -- "$message" "$dest.err" || { cat "$dest.err"; fail "fetching, $what: no '$message'"; }
  if [[ $want -eq 0 ]]; then
    [[ -f "$(awk '$1 == "libvorbis" {print $2}' <<<"$out")/lib/vorbisenc.c" ]] ||
      fail "fetching, $what: nothing unpacked ($out)"
  else
    [[ -z "$out" && -z "$(find "$dest" -name done)" ]] || fail "fetching, $what: unpacked all the same"
  fi
  echo "ok   fetching, $what: exit status $status, '$message'"
}
ogg="$(basename "${dscs[0]}")"
expect_fetch "the files as signed" none 0 "$ogg: good signature by "
expect_fetch "a changed .dsc" dsc 1 "error: the .dsc of libogg"
expect_fetch "a tarball the .dsc does not list" tarball 1 "error: the sources of libogg"
