#!/usr/bin/env bash
# The benchmark PDS (RECFM FB 80, about 3,000 members) read from tape images beside the
# same extract from the transmitted file, in the same run: an AWS image of its IEBCOPY
# unload (made by make_tape_image) within 1.2 x, the same image compressed by Hercules's
# hetupd -z (HET, zlib) within 2 x, with peak memory flat as the input doubles. Each
# extract is convert "f" of every member, one thread and with the writer pool, in
# interleaved rounds into a fresh folder each, the inputs in the page cache; times are
# medians, each ratio the median of the rounds' ratios, peaks the largest of the rounds.
#
#   bench/tape.sh [SIZE_MIB]   (default 256, then twice that; BENCH_ROUNDS, default 7, and
#                               BENCH_ROUNDS_DOUBLE, default 3; work files under $BENCH_DIR
#                               or a fresh folder under /tmp; without hetupd the HET rows
#                               are left out)
set -euo pipefail

SIZE=${1:-256}
ROUNDS=${BENCH_ROUNDS:-7}
ROUNDS_DOUBLE=${BENCH_ROUNDS_DOUBLE:-3}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
WORK=${BENCH_DIR:-$(mktemp -d /tmp/opl-bench.XXXXXX)}
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"${JOBS:-3}" --target opl make_bench_input make_tape_image time_command >/dev/null
OPL=$BUILD/opl
OUT=$WORK/out
HET=0
command -v hetupd >/dev/null 2>&1 && HET=1

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { printf '%s\n' "$@" | sort -g | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { printf "%.2f (<= %s %s)", r, t, (r <= t ? "ok" : "over") }'; }
# timed <input> [-file N] <env...>: sets SECS and PEAK (KiB) of convert "f" of every member.
timed() {
    local input=$1 threads=$2
    shift 2
    rm -rf "$OUT" && mkdir "$OUT" && sync
    local line
    line=$(env OPL_THREADS="$threads" "$BUILD/time_command" "$OPL" -e "$@" -all -type convert -format f -lrecl 80 \
        -char 40 -nostrip -noascii -notrunc -replace -out "$OUT/&M" "$input" 2>"$WORK/err") || { cat "$WORK/err" >&2; exit 1; }
    SECS=${line% *}
    PEAK=${line#* }
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load $(uptime | sed 's/.*load average: //')"
printf '%-22s %3s %9s %9s %9s %-20s %-20s %s\n' run n xmit aws het 'aws x xmit' 'het x xmit' 'peak KiB xmit/aws/het'
for mib in "$SIZE" $((SIZE * 2)); do
    rounds=$ROUNDS
    [ "$mib" = "$SIZE" ] || rounds=$ROUNDS_DOUBLE
    "$BUILD/make_bench_input" pds "$WORK/pds.xmi" "$mib" >/dev/null 2>&1
    "$BUILD/make_tape_image" "$WORK/pds.xmi" "$WORK/pds.aws"
    [ "$HET" = 1 ] && hetupd -z "$WORK/pds.aws" "$WORK/pds.het" >/dev/null 2>&1
    cat "$WORK"/pds.* >/dev/null
    for threads in 1 4; do
        tx=() ta=() th=() ra=() rh=() px=() pa=() ph=()
        for _ in $(seq "$rounds"); do
            timed "$WORK/pds.xmi" "$threads"; tx+=("$SECS"); px+=("$PEAK")
            timed "$WORK/pds.aws" "$threads" -file 1; ta+=("$SECS"); pa+=("$PEAK")
            ra+=("$(ratio "${ta[-1]}" "${tx[-1]}")")
            if [ "$HET" = 1 ]; then
                timed "$WORK/pds.het" "$threads" -file 1; th+=("$SECS"); ph+=("$PEAK")
                rh+=("$(ratio "${th[-1]}" "${tx[-1]}")")
            fi
        done
        printf '%-22s %3s %9.3f %9.3f %9s %-20s %-20s %s\n' "pds $mib MiB threads $threads" "$rounds" \
            "$(median "${tx[@]}")" "$(median "${ta[@]}")" \
            "$([ "$HET" = 1 ] && printf '%.3f' "$(median "${th[@]}")" || echo -)" \
            "$(verdict "$(median "${ra[@]}")" 1.2)" \
            "$([ "$HET" = 1 ] && verdict "$(median "${rh[@]}")" 2 || echo -)" \
            "$(largest "${px[@]}")/$(largest "${pa[@]}")/$([ "$HET" = 1 ] && largest "${ph[@]}" || echo -)"
    done
    rm -f "$WORK"/pds.*
done
