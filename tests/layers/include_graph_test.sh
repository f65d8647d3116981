#!/usr/bin/env bash
# The include graph of src/ against the layers: each folder may include its
# own headers and those of the folders listed for it, nothing else. The
# build enforces the same through the libraries' include roots
# (cmake/Layers.cmake); this check names the rule in one table and also
# holds where a folder's CMake list links more than its layer needs.
#   include_graph_test.sh SOURCE_DIR
set -euo pipefail
src="${1:?source folder}/src"

declare -A allowed=(
  [core]="core"
  [devices]="core devices"
  [avrdude]="core devices avrdude"
  [update]="core update"
  [sim]="core devices sim"
  [cli]="core devices avrdude update cli"
  [widgets]="core widgets"
  [log]="core widgets log"
  [pages]="core widgets pages"
  [music]="core widgets music"
  [motortest]="core devices widgets motortest"
  [maker]="core devices avrdude widgets maker"
  [app]="core devices avrdude update widgets log pages music motortest maker app"
)

failures=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "src/$folder: a folder without a layer; add it to ${BASH_SOURCE[0]##*/}"
    failures=$((failures + 1))
    continue
  fi
  pattern='#[[:space:]]*include "([a-z]+)/'
  while IFS= read -r line; do
    file=${line%%:*}
    [[ $line =~ $pattern ]] || continue
    target=${BASH_REMATCH[1]}
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "${file#"$src"/}: includes $target/ (src/$folder may include: ${allowed[$folder]})"
      failures=$((failures + 1))
    fi
  done < <(grep -rHE '^\s*#\s*include "[a-z]+/' "$dir" || true)
done

if [ "$failures" -ne 0 ]; then
  echo "$failures include(s) against the layers"
  exit 1
fi
echo "include graph: every folder includes only its own and lower layers"
