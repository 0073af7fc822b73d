#!/usr/bin/env bash
# The engine's folders include each other only in the direction the
# architecture draws; nothing in the engine includes Qt or a front end.
# Prints every include that goes the wrong way and exits 1 when there is one.
#   tools/checks/include_direction.sh [ROOT]
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" || exit 2

# The front ends, the GUI's compiled-in skin and what only builds or tests.
front="app widgets assets cli tests bench tools fuzz"

# folder: the engine folders it may include besides itself, read off its
# CMake target's link list (tvx_<folder> entries), so that what a folder links
# and what it may include are one list. An engine folder is a top-level one
# whose CMakeLists.txt makes the target tvx_<folder>.
declare -A may=()
for cm in */CMakeLists.txt; do
  dir=${cm%%/*}
  case " $front " in *" $dir "*) continue ;; esac
  text=$(tr '\n' ' ' <"$cm")
  makes="(tvx_engine_library|add_library)\\([[:space:]]*tvx_${dir}[[:space:])]"
  [[ $text =~ $makes ]] || continue
  deps=""
  # The library's own call and any target_link_libraries(tvx_<dir> ...).
  while IFS= read -r call; do
    for dep in $(grep -o -E 'tvx_[a-z]+' <<<"$call" | tail -n +2); do
      d=${dep#tvx_}
      [ "$d" != "$dir" ] && [ -f "$d/CMakeLists.txt" ] && deps+=" $d"
    done
  done < <(grep -o -E "(tvx_engine_library|target_link_libraries)\([[:space:]]*tvx_${dir}[[:space:]][^)]*\)" <<<"$text")
  may[$dir]=$(tr ' ' '\n' <<<"$deps" | sed '/^$/d' | sort -u | tr '\n' ' ')
done

if [ ${#may[@]} -eq 0 ]; then
  echo "no engine folder found under $root"
  exit 2
fi

bad=0
# The table in docs/architecture.md says the same.
declare -A doc=()
while IFS='|' read -r _ folders allowed _; do
  allowed=$(sed 's/nothing else//; s/[`,]/ /g' <<<"$allowed" | tr -s ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ')
  for f in $(sed 's/[`,]/ /g' <<<"$folders"); do doc[$f]=$allowed; done
done < <(sed -n '/^| folder | may include |$/,/^$/p' docs/architecture.md | tail -n +3)
for dir in "${!may[@]}"; do
  if [ "${doc[$dir]-unset}" != "${may[$dir]}" ]; then
    echo "docs/architecture.md: the include table gives $dir '${doc[$dir]-no row}', its CMake target links '${may[$dir]}'"
    bad=1
  fi
done
for dir in "${!doc[@]}"; do
  [ -n "${may[$dir]+set}" ] || { echo "docs/architecture.md: the include table names $dir, which is no engine folder"; bad=1; }
done

for dir in "${!may[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    num=${rest%%:*}
    text=${rest#*:}
    if [[ $text =~ \#include[[:space:]]*\<(Q[A-Za-z]*|qt[A-Za-z]*)[/\>] ]]; then
      echo "$file:$num: the engine includes Qt: $text"
      bad=1
      continue
    fi
    [[ $text =~ \#include[[:space:]]*\"([a-z]+)/ ]] || continue
    target=${BASH_REMATCH[1]}
    [ "$target" = "$dir" ] && continue
    ok=0
    for allowed in ${may[$dir]}; do [ "$allowed" = "$target" ] && ok=1; done
    if [ "$ok" -eq 0 ]; then
      case " $front " in
        *" $target "*) why="a front end or test folder" ;;
        *) why="$target, which $dir may not use" ;;
      esac
      echo "$file:$num: $dir includes $why: $text"
      bad=1
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' -r --include='*.h' --include='*.cpp' --include='*.hpp' --include='*.cc' "$dir")
done
exit "$bad"
