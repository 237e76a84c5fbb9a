# SPDX-License-Identifier: BSD-3-Clause
# What the configuration and installation checks share; sourced, never run.

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# copy_source_tree SOURCE DEST: the source tree as a fresh checkout holds it,
# without .git, deps/, build directories and what the scripts write.
copy_source_tree() {
  mkdir -p "$2"
  tar -C "$1" --exclude=./.git --exclude=./deps --exclude='./build*' --exclude=./dist --exclude=./out -cf - . |
    tar -C "$2" -xf -
}

# tree_state DIR: every name below DIR with its type, mode, size and
# modification time, sorted; two equal states mean nothing was written there.
tree_state() {
  find "$1" -printf '%P %y %m %s %T@\n' | LC_ALL=C sort
}
