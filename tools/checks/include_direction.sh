#!/usr/bin/env bash
# The engine's folders include each other only in the direction the
# architecture draws; nothing in the engine includes Qt or a front end.
# Prints every include that goes the wrong way and exits 1 when there is one.
#   tools/checks/include_direction.sh [ROOT]
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" || exit 2

# folder: the engine folders it may include besides itself (core is the
# front-end seam every folder may reach).
declare -A may=(
  [core]=""
  [dsplib]=""
  [effects]="core"
  [spectrum]="core"
  [input]="core dsplib"
  [chain]="core dsplib effects"
  [output]="core input"
  [render]="core input cdg"
  [tempo]="core input dsplib"
  [cdg]=""
)
front="app widgets cli tests bench tools fuzz"

bad=0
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
