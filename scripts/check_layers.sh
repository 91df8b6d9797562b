#!/usr/bin/env bash
# scripts/check_layers.sh [ROOT]: fails when a source file includes a header of a higher layer, or
# when one program includes another program's headers. ROOT defaults to the repository.
#
# Layers, lowest first (a folder may include its own layer and the layers below):
#   1 platform
#   2 base
#   3 format input
#   4 video audio sound convert display
#   5 engine
#   6 api
#   7 encoder           the programs, each on its own
#   8 data              (its content generator uses the encoder)
#   9 player tools gst
# Tests and benchmarks sit above everything and are not checked.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

declare -A layer=(
  [platform]=1
  [base]=2
  [format]=3 [input]=3
  [video]=4 [audio]=4 [sound]=4 [convert]=4 [display]=4
  [engine]=5
  [api]=6
  [encoder]=7
  [data]=8
  [player]=9 [tools]=9 [gst]=9
)
# Programs share no headers with their peers: what two of them need belongs in a layer below.
declare -A program=([player]=1 [tools]=1 [gst]=1)

status=0
for folder in "${!layer[@]}"; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    included=$(sed -E 's/^[^"]*"([^"]*)".*$/\1/' <<<"${rest#*:}")
    target=${included%%/*}
    [ "$target" != "$included" ] || continue  # a file of the same folder, named without its folder
    [ -n "${layer[$target]:-}" ] || continue   # system and third-party headers
    [ "$target" != "$folder" ] || continue
    here=${layer[$folder]}
    there=${layer[$target]}
    if [ "$there" -gt "$here" ]; then
      echo "${file#"$root"/}:$line: $folder (layer $here) includes $included of $target (layer $there)" >&2
      status=1
    elif [ -n "${program[$folder]:-}" ] && [ -n "${program[$target]:-}" ]; then
      echo "${file#"$root"/}:$line: program $folder includes $included of program $target" >&2
      status=1
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.c' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$folder" || true)
done
if [ "$status" -ne 0 ]; then
  echo "check_layers: includes cross the layers upward (see above)" >&2
fi
exit $status
