#!/usr/bin/env bash
# Runs the tool's main jobs on the samples shipped in examples/.
set -euo pipefail
opl=${1:-build/opl}
here=$(dirname "$0")
echo "== opl -s $here/sample-seq.xmi"
"$opl" -s "$here/sample-seq.xmi"
