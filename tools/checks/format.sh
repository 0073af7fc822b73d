#!/usr/bin/env bash
# Every C++ source of the project is as .clang-format lays it out. Prints the
# places that differ and exits 1 when there is one.
#   tools/checks/format.sh [ROOT]
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" || exit 2
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 2; }
folders=(app widgets cli core input dsplib effects chain output render tempo spectrum version
  tests bench fuzz tools)
mapfile -d '' files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null)
[ ${#files[@]} -gt 0 ] || { echo "no sources found under $root" >&2; exit 2; }
clang-format --dry-run --Werror "${files[@]}"
