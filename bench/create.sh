#!/usr/bin/env bash
# Creation benchmark: the members that the benchmark's text extract writes (a PDS of FB 80,
# about 3,000 members, SIZE MiB) made into a transmitted file again with opl -c, against
# tar -cf of the same folder, in interleaved rounds of the same run (BENCH_ROUNDS, default
# 7; medians; each after a sync, the files in the page cache). Then the same at twice SIZE
# for the memory, which must stay flat: no member is held whole.
# Target: opl -c <= 1.5 x tar -cf.
#
#   bench/create.sh [SIZE_MIB]     (default 256; work files in $BENCH_DIR or under /tmp)
set -euo pipefail

SIZE=${1:-256}
ROUNDS=${BENCH_ROUNDS:-7}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
WORK=${BENCH_DIR:-$(mktemp -d /tmp/opl-bench-create.XXXXXX)}
mkdir -p "$WORK"
trap '[ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$WORK"' EXIT

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target opl make_bench_input time_command >/dev/null
OPL=$BUILD/opl
TIMER=$BUILD/time_command

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

for mib in "$SIZE" $((SIZE * 2)); do
    "$BUILD/make_bench_input" pds "$WORK/pds.xmi" "$mib" >/dev/null 2>&1
    rm -rf "$WORK/text" && mkdir "$WORK/text"
    "$OPL" -e -all -type text -lrecl 0 -strip -tabs 8 -unix -replace -out "$WORK/text/&m.txt" "$WORK/pds.xmi" >/dev/null 2>&1
    files=$(ls "$WORK/text" | wc -l)
    : >"$WORK/opl.times"; : >"$WORK/tar.times"; peak=0
    for ((r = 0; r < ROUNDS; r++)); do
        sync
        line=$("$TIMER" "$OPL" -c -replace -out "$WORK/made.xmi" "$WORK/text")
        echo "${line% *}" >>"$WORK/opl.times"
        [ "${line#* }" -gt "$peak" ] && peak=${line#* }
        sync
        line=$("$TIMER" tar -cf "$WORK/made.tar" -C "$WORK" text)
        echo "${line% *}" >>"$WORK/tar.times"
    done
    o=$(median <"$WORK/opl.times"); t=$(median <"$WORK/tar.times")
    printf 'create %4d MiB, %d files: opl -c %.3f s, tar -cf %.3f s, ratio %.2f (target 1.5), peak %d KiB\n' \
        "$mib" "$files" "$o" "$t" "$(awk -v a="$o" -v b="$t" 'BEGIN {print a / b}')" "$peak"
done
