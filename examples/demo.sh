#!/usr/bin/env bash
# Runs the tool's main jobs on the samples shipped in examples/.
set -euo pipefail
opl=${1:-build/opl}
here=$(dirname "$0")
out=$(mktemp -d "${TMPDIR:-/tmp}/opl-demo-XXXXXX")

echo "== opl -s $here/sample-seq.xmi"
"$opl" -s "$here/sample-seq.xmi"
echo
echo "== opl -l $here/sample-pds.xmi"
"$opl" -l "$here/sample-pds.xmi"
echo
echo "== opl -e -all -type text -strip -tabs 0 -unix -lrecl 0 -out '$out/&m.txt' $here/sample-pds.xmi"
"$opl" -e -all -type text -strip -tabs 0 -unix -lrecl 0 -out "$out/&m.txt" "$here/sample-pds.xmi"
echo
echo "== files written to $out"
for f in "$out"/*; do
    echo "--- $(basename "$f")"
    cat "$f"
done
