#!/usr/bin/env bash
# The include check against small trees of its own: a folder that includes
# one its target does not link, and a table that says otherwise than the
# link lists, are both caught; a tree where all three agree passes.
#   tools/checks/include_direction_test.sh
check=$(cd "$(dirname "$0")" && pwd)/include_direction.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# make_tree DIR LINKS_OF_B TABLE_ROW_OF_B: folders a and b, b including a.
make_tree() {
  mkdir -p "$1/a" "$1/b" "$1/docs"
  echo 'tvx_engine_library(tvx_a)' >"$1/a/CMakeLists.txt"
  echo "tvx_engine_library(tvx_b $2 PkgConfig::X)" >"$1/b/CMakeLists.txt"
  echo '#include "a/A.h"' >"$1/b/B.cpp"
  printf '| folder | may include |\n|---|---|\n| `a` | nothing else |\n| `b` | %s |\n\n' "$3" \
    >"$1/docs/architecture.md"
}

expect() {  # NAME WANT_RC WANT_TEXT TREE
  local out rc
  out=$("$check" "$4" 2>&1)
  rc=$?
  if [ "$rc" -ne "$2" ] || ! grep -q -- "$3" <<<"$out"; then
    echo "FAIL $1: exit $rc, output: $out"
    failed=1
  else
    echo "ok   $1"
  fi
}

make_tree "$tmp/agree" tvx_a '`a`'
expect "link, table and include agree" 0 "" "$tmp/agree"
make_tree "$tmp/unlinked" "" 'nothing else'
expect "an include the link list lacks" 1 "b includes a, which b may not use" "$tmp/unlinked"
make_tree "$tmp/table" tvx_a 'nothing else'
expect "a table that differs from the link list" 1 "the include table gives b" "$tmp/table"
exit "$failed"
