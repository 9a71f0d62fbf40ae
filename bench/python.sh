#!/usr/bin/env bash
# Python module benchmark: opening the benchmark PDS (RECFM FB 80, about 3,000 members per
# 256 MiB) through pelmor, with its member list, and reading every member's bytes
# (Member.data()), against opl's extract of the same members as the same bytes
# (-type convert -format 0, one file per member) in the same rounds; target: the module
# within 1.5 x the extract.
#
#   bench/python.sh [SIZE_MIB]   (default 256; work files go to $BENCH_DIR or a fresh
#                                 directory under /tmp; BENCH_ROUNDS rounds, default 5;
#                                 the build of $BENCH_BUILD, default build-bench, Release,
#                                 with BENCH_JOBS jobs, default all cores)
set -euo pipefail

SIZE=${1:-256}
ROUNDS=${BENCH_ROUNDS:-5}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
WORK=${BENCH_DIR:-$(mktemp -d /tmp/opl-python.XXXXXX)}
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"${BENCH_JOBS:-$(nproc)}" --target opl pelmor_engine make_bench_input time_command >/dev/null
PYTHON=$(sed -n 's/^_Python3_EXECUTABLE:INTERNAL=//p' "$BUILD/CMakeCache.txt")
"$BUILD/make_bench_input" pds "$WORK/pds.xmi" "$SIZE"
cat "$WORK/pds.xmi" >/dev/null

cat > "$WORK/read_all.py" <<'PY'
import sys
import pelmor
total = 0
with pelmor.open(sys.argv[1]) as xmit:
    for member in xmit.members:
        if not member.alias:
            total += len(member.data())
print(total)
PY

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
timed() { sync; local line; line=$("$BUILD/time_command" "$@") || exit 1; echo "${line% *}"; }

# The two read the same bytes: the module's total is the size of the files opl writes.
mkdir -p "$WORK/out"
"$BUILD/opl" -e -defaults -all -type convert -format 0 -replace -out "$WORK/out/&M" "$WORK/pds.xmi" >/dev/null 2>&1
read_bytes=$(PYTHONPATH="$BUILD/python" "$PYTHON" "$WORK/read_all.py" "$WORK/pds.xmi")
written=$(find "$WORK/out" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
[ "$read_bytes" = "$written" ] || { echo "the module read $read_bytes bytes, opl wrote $written" >&2; exit 1; }

module=() program=() ratios=()
for _ in $(seq "$ROUNDS"); do
    rm -rf "$WORK/out" && mkdir "$WORK/out"
    p=$(timed "$BUILD/opl" -e -defaults -all -type convert -format 0 -replace -out "$WORK/out/&M" "$WORK/pds.xmi")
    m=$(PYTHONPATH="$BUILD/python" timed "$PYTHON" "$WORK/read_all.py" "$WORK/pds.xmi")
    program+=("$p") module+=("$m")
    ratios+=("$(awk -v a="$m" -v b="$p" 'BEGIN { printf "%.3f", a / b }')")
done
members=$(grep -c . <(ls "$WORK/out"))
echo "input: $SIZE MiB, $members members, $read_bytes bytes of member data; $ROUNDS rounds, medians"
printf '%-34s %10s\n' "run" "seconds"
printf '%-34s %10s\n' "opl -e -type convert -format 0" "$(median "${program[@]}")"
printf '%-34s %10s\n' "pelmor open + data() of every one" "$(median "${module[@]}")"
awk -v r="$(median "${ratios[@]}")" 'BEGIN { printf "ratio: %.2f (<= 1.5 %s)\n", r, (r <= 1.5 ? "ok" : "over") }'
