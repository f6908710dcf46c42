#!/usr/bin/env bash
# Checks that includes between the folders of src/ point only downward:
#
#   ui, cli  ->  job, sim  ->  pic24, stm32, console  ->  ports  ->  serial, image  ->  report
#
# A folder may include its own files and those of the folders below it, never
# one above it or beside it. Prints each upward or sideways include and fails
# when there is one. Run from anywhere: scripts/check-includes.sh
set -euo pipefail
cd "$(dirname "$0")/../src"

bottom="serial image report"
protocols="pic24 stm32 console"
declare -A below=(
  [report]=""
  [serial]="report"
  [image]="report"
  [ports]="$bottom"
  [pic24]="ports $bottom"
  [stm32]="ports $bottom"
  [console]="ports $bottom"
  [job]="$protocols ports $bottom"
  [sim]="$protocols ports $bottom"
  [cli]="job sim $protocols ports $bottom"
  [ui]="job sim $protocols ports $bottom"
)

violations=0
complain() {
  echo "$1" >&2
  violations=$((violations + 1))
}

for folder in */; do
  folder=${folder%/}
  if [ -z "${below[$folder]+set}" ]; then
    complain "src/$folder: a folder the layer order does not name; add it to $0"
    continue
  fi
  while IFS=: read -r file line target; do
    [ -n "$file" ] || continue
    other=${target%%/*}
    [ "$other" = "$target" ] && continue               # no folder: a generated or local header
    [ -n "${below[$other]+set}" ] || continue          # not one of ours
    [ "$other" = "$folder" ] && continue
    case " ${below[$folder]} " in *" $other "*) continue ;; esac
    complain "src/$file:$line: $folder includes \"$target\"; $folder may include only: ${below[$folder]:-nothing}"
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cpp' "$folder" |
    sed -E 's/^([^:]*):([0-9]+):[^"]*"([^"]*)".*/\1:\2:\3/')
done

if [ "$violations" -gt 0 ]; then
  echo "check-includes: $violations include(s) against the layer order (ui, cli -> job, sim -> pic24, stm32, console -> ports -> serial, image -> report)" >&2
  exit 1
fi
echo "check-includes: every include points downward"
