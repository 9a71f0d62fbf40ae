#!/usr/bin/env bash
# Extraction benchmark: builds the program and the input generator, writes a PDS
# (RECFM FB 80, about 3,000 members) and a sequential RECFM VB data set of SIZE MiB
# and of twice that, extracts them with convert "f" and "vb" (the PDS also as text,
# stripped with tab stops of 8, and as a dump of 32 bytes a line), and prints for each
# run the time and peak memory beside the time of cp of the same transmitted file.
#
#   bench/run.sh [SIZE_MIB]        (default 256; work files go to $BENCH_DIR or a
#                                   fresh directory under /tmp, removed at the end)
#
# Targets: extraction no slower than 3 x cp, text no slower than 4 x cp (a dump writes
# about five times what it reads and has no target); peak memory under 16 MiB and flat
# when the input doubles. Each figure is the best of $BENCH_RUNS runs (default 3) with the
# input in the page cache.
#
# Then a load library of $BENCH_LOADLIB_MIB MiB (default 64) and of twice that (modules of
# 64 KiB to 4 MiB, many sections, labels and RLD items): the load-module report of every
# member (-type text) against a dump of the same members; target: the report within 1.5 x
# the dump, peak memory bounded by the largest module, not by the library.
# BENCH_SETS (default "pds vb loadlib") chooses what is measured.
set -euo pipefail

SIZE=${1:-256}
SETS=" ${BENCH_SETS:-pds vb loadlib} "
LOADLIB_MIB=${BENCH_LOADLIB_MIB:-64}
RUNS=${BENCH_RUNS:-3}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
WORK=${BENCH_DIR:-$(mktemp -d /tmp/opl-bench.XXXXXX)}
KEEP=${BENCH_KEEP:-0}
mkdir -p "$WORK"
cleanup() { [ "$KEEP" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target opl make_bench_input >/dev/null
OPL=$BUILD/opl
GEN=$BUILD/make_bench_input

# best_of <command...>: runs it RUNS times; prints "seconds peak-KiB" of the fastest run.
best_of() {
    local best="" line
    for _ in $(seq "$RUNS"); do
        [ -n "${BEFORE_EACH:-}" ] && eval "$BEFORE_EACH"
        sync  # dirty pages of the previous run are not charged to this one
        /usr/bin/time -o "$WORK/time" -f "%e %M" "$@" >/dev/null 2>&1 </dev/null || true
        line=$(tail -1 "$WORK/time")
        if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
    done
    echo "$best"
}

# The time reports whole hundredths; runs under half a second are timed again, ten
# of them, each alone (the clean-up before a run is not counted), taking the fastest.
precise() {
    local seconds=$1 peak=$2; shift 2
    if awk -v s="$seconds" 'BEGIN { exit !(s < 0.5) }'; then
        local start end best=
        for _ in $(seq 10); do
            [ -n "${BEFORE_EACH:-}" ] && eval "$BEFORE_EACH"
            sync
            start=$(date +%s.%N)
            "$@" >/dev/null 2>&1 </dev/null
            end=$(date +%s.%N)
            best=$(awk -v m="$best" -v a="$start" -v b="$end" 'BEGIN { d = b - a; if (m != "" && m < d) d = m; printf "%.6f", d }')
        done
        seconds=$(awk -v s="$best" 'BEGIN { printf "%.3f", s }')
    fi
    echo "$seconds $peak"
}

COMMON=(-char 40 -nostrip -noascii -notrunc -replace)
printf '%-28s %10s %12s %10s %8s\n' "run" "time (s)" "peak (KiB)" "cp (s)" "ratio"
for mib in "$SIZE" $((SIZE * 2)); do
    for input in pds vb; do
        [[ "$SETS" == *" $input "* ]] || continue
        "$GEN" "$input" "$WORK/$input.xmi" "$mib" 2>/dev/null
        file=$WORK/$input.xmi
        cat "$file" >/dev/null
        BEFORE_EACH="rm -f '$WORK/copy.xmi'"
        read -r cps _ < <(best_of cp "$file" "$WORK/copy.xmi")
        read -r cps _ < <(precise "$cps" 0 cp "$file" "$WORK/copy.xmi")
        rm -f "$WORK/copy.xmi"
        if [ "$input" = pds ]; then
            # What creating that many files costs by itself: split the input into
            # member-sized pieces (88,000 bytes, the data of one member).
            BEFORE_EACH="rm -rf '$WORK/split'; mkdir '$WORK/split'"
            read -r secs peak < <(best_of split -a 5 -b 88000 "$file" "$WORK/split/x")
            ratio=$(awk -v a="$secs" -v b="$cps" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
            printf '%-28s %10s %12s %10s %8s\n' "pds ${mib} MiB split (files)" "$secs" "$peak" "$cps" "$ratio"
            rm -rf "$WORK/split"
        fi
        formats=(f vb)
        [ "$input" = pds ] && formats+=(text dump)
        for format in "${formats[@]}"; do
            if [ "$format" = f ]; then
                lengths=(-lrecl $([ "$input" = pds ] && echo 80 || echo 251))
            else
                lengths=(-lrecl $([ "$input" = pds ] && echo 84 || echo 255) -blksize 27998)
            fi
            if [ "$input" = pds ]; then
                out="$WORK/out/&M"
                BEFORE_EACH="rm -rf '$WORK/out'; mkdir '$WORK/out'"
            else
                out="$WORK/out.bin"
                BEFORE_EACH="rm -f '$WORK/out.bin'"
            fi
            args=(-e -all -type convert -format "$format" "${lengths[@]}" "${COMMON[@]}" -out "$out" "$file")
            [ "$input" = vb ] && args=(-e -type convert -format "$format" "${lengths[@]}" "${COMMON[@]}" -out "$out" "$file")
            case $format in
                text) args=(-e -all -type text -lrecl 0 -strip -tabs 8 -unix -replace -out "$out.txt" "$file") ;;
                dump) args=(-e -all -type dump -lrecl 0 -replace -out "$out.dmp" "$file") ;;
            esac
            eval "$BEFORE_EACH"
            # The run must succeed before it is timed.
            "$OPL" "${args[@]}" </dev/null >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; exit 1; }
            read -r secs peak < <(best_of "$OPL" "${args[@]}")
            read -r secs peak < <(precise "$secs" "$peak" "$OPL" "${args[@]}")
            ratio=$(awk -v a="$secs" -v b="$cps" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
            printf '%-28s %10s %12s %10s %8s\n' "$input ${mib} MiB -> $format" "$secs" "$peak" "$cps" "$ratio"
            rm -rf "$WORK/out" "$WORK/out.bin"
        done
    done
done

# The load-module report of every member of a load library beside a dump of the same
# members, both 32 bytes of text a line.
if [[ "$SETS" == *" loadlib "* ]]; then
    for mib in "$LOADLIB_MIB" $((LOADLIB_MIB * 2)); do
        file=$WORK/loadlib.xmi
        "$GEN" loadlib "$file" "$mib" 2>/dev/null
        cat "$file" >/dev/null
        BEFORE_EACH="rm -rf '$WORK/out'; mkdir '$WORK/out'"
        dumps=
        for type in dump text; do
            args=(-e -all -type "$type" -lrecl 120 -unix -replace -out "$WORK/out/&M.$type" "$file")
            eval "$BEFORE_EACH"
            "$OPL" "${args[@]}" </dev/null >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; exit 1; }
            read -r secs peak < <(best_of "$OPL" "${args[@]}")
            [ "$type" = dump ] && dumps=$secs
            ratio=$(awk -v a="$secs" -v b="$dumps" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
            printf '%-28s %10s %12s %10s %8s\n' "loadlib ${mib} MiB -> $type" "$secs" "$peak" "(dump)" "$ratio"
        done
        rm -rf "$WORK/out"
    done
fi
