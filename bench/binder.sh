#!/usr/bin/env bash
# Binder benchmark: writes a load library with the benchmark input generator, has
# `opl -e -type delink` write the object decks of all its modules (the reference), joins
# the decks into one input of about 50 MiB, and binds it with obr: every module again,
# each written as a transmitted load library. Prints both times, their ratio, obr's peak
# memory and the largest module's size.
#
#   bench/binder.sh [LIBRARY_MIB]   (default 28, which gives decks of about 50 MiB; work
#                                    files go to $BENCH_DIR or a fresh directory in /tmp)
#   bench/binder.sh module          one module of 15 MiB with an address constant in every
#                                    word: a deck of about 50 MiB, 690,000 cards and 3.9
#                                    million RLD items, the binder's worst case for memory
#
# Targets: obr within 2 x the time delink needs to write the decks, its peak memory within
# 3 x the largest module. A load module cannot exceed 16 MiB, so the 50 MiB of decks hold
# many modules (64 KiB to 4 MiB) one after the other; obr binds them one at a time, and
# its memory follows the largest module, not the input. Best of $BENCH_RUNS (default 3).
set -euo pipefail

SIZE=${1:-28}
SET=loadlib
if [ "$SIZE" = module ]; then SET=module; SIZE=15; fi
RUNS=${BENCH_RUNS:-3}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
WORK=${BENCH_DIR:-$(mktemp -d /tmp/obr-bench.XXXXXX)}
KEEP=${BENCH_KEEP:-0}
mkdir -p "$WORK"
cleanup() { [ "$KEEP" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE="${BENCH_BUILD_TYPE:-Release}" >/dev/null
cmake --build "$BUILD" -j"${JOBS:-4}" --target opl obr make_bench_input >/dev/null

# best_of <command...>: the fastest of RUNS runs as "seconds peak-KiB"; the folder of
# the run's output is emptied before each.
best_of() {
    local out=$1 best="" line
    shift
    for _ in $(seq "$RUNS"); do
        rm -rf "$out"
        mkdir -p "$out"
        sync
        /usr/bin/time -o "$WORK/time" -f "%e %M" "$@" >/dev/null 2>"$WORK/err" </dev/null || true
        line=$(tail -1 "$WORK/time")
        if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
    done
    echo "$best"
}

"$BUILD/make_bench_input" "$SET" "$WORK/lib.xmi" "$SIZE" 2>/dev/null
cat "$WORK/lib.xmi" >/dev/null

DELINK=("$BUILD/opl" -e -all -type delink -replace -out "$WORK/decks/&m.obj" "$WORK/lib.xmi")
read -r dsecs dpeak < <(best_of "$WORK/decks" "${DELINK[@]}")
# The decks of the last run stay: joined, they are obr's input.
cat "$WORK"/decks/*.obj > "$WORK/all.obj"
modules=$(ls "$WORK"/decks/*.obj | wc -l)
deck_mib=$(awk -v b="$(stat -c %s "$WORK/all.obj")" 'BEGIN { printf "%.1f", b / 1048576 }')
cat "$WORK/all.obj" >/dev/null

OBR=("$BUILD/obr" -parm NCAL -sysprint "$WORK/out/obr.lst" -syslmod "$WORK/out/&M.xmi" "$WORK/all.obj")
read -r osecs opeak < <(best_of "$WORK/out" "${OBR[@]}")
status=0
"${OBR[@]}" >/dev/null 2>"$WORK/err" || status=$?
written=$(ls "$WORK"/out/*.xmi | wc -l)
# The largest module, from the sizes that opl -l lists.
largest=0
for hex in $("$BUILD/opl" -l "$WORK/lib.xmi" 2>/dev/null | awk '$2 ~ /^[0-9A-F]+$/ && length($2) == 6 { print $2 }'); do
    [ $((16#$hex)) -gt "$largest" ] && largest=$((16#$hex))
done

printf '%-40s %10s %12s\n' "run" "time (s)" "peak (KiB)"
printf '%-40s %10s %12s\n' "opl -e -type delink ($modules modules)" "$dsecs" "$dpeak"
printf '%-40s %10s %12s\n' "obr, $deck_mib MiB of decks (status $status)" "$osecs" "$opeak"
awk -v o="$osecs" -v d="$dsecs" -v p="$opeak" -v l="$largest" -v w="$written" -v m="$modules" 'BEGIN {
    printf "obr / delink time: %.2f (target 2); modules written %d of %d\n", (d > 0 ? o / d : 0), w, m
    if (l > 0) printf "obr peak / largest module (%d KiB): %.2f (target 3)\n", l / 1024, p * 1024 / l }'
