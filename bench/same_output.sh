#!/usr/bin/env bash
# Output identity: builds the program of a reference commit in a temporary folder and
# runs it beside the program of this tree on every sample and on small benchmark inputs,
# each extract type and binary format (the text also stripped with tab stops, and with
# DOS line ends; the dump; delink on load libraries), then on -s and -l. The files
# written, standard output, standard error and the exit status must be the same, byte
# for byte. Prints one line per difference and exits 1 if there is one.
#
#   bench/same_output.sh REFERENCE_COMMIT   (work files under $SAME_DIR or /tmp; the
#                                            program of this tree from $BENCH_BUILD,
#                                            default build-bench/)
set -euo pipefail

REF=${1:?usage: bench/same_output.sh REFERENCE_COMMIT}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SAMPLES=${OPL_SHARED_DIR:-$ROOT/../shared}/samples
BUILD=${SAME_BUILD:-$ROOT/build-same}
WORK=${SAME_DIR:-$(mktemp -d /tmp/opl-same.XXXXXX)}
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT
JOBS=${JOBS:-4}

git -C "$ROOT" archive --format=tar "$REF" | (mkdir -p "$WORK/ref-src" && tar -x -C "$WORK/ref-src")
# The reference may predate the release build's warning settings: built as the default.
FLAGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake -S "$WORK/ref-src" -B "$WORK/ref-build" "${FLAGS[@]}" -DOPL_TESTS=OFF >/dev/null
cmake --build "$WORK/ref-build" -j"$JOBS" --target opl >/dev/null
cmake -S "$ROOT" -B "$BUILD" "${FLAGS[@]}" >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target opl make_bench_input >/dev/null

inputs=()
for f in "$SAMPLES"/*.xmi; do [ -f "$f" ] && inputs+=("$f"); done
for set in pds vb loadlib; do
    "$BUILD/make_bench_input" "$set" "$WORK/bench-$set.xmi" 2 2>/dev/null && inputs+=("$WORK/bench-$set.xmi")
done

runs=(
    "-type text"
    "-type text -strip -tabs 8 -unix"
    "-type text -nostrip -dos -lrecl 0"
    "-type dump"
    "-type dump -lrecl 67"
    "-type tos"
    "-type ibm"
    "-type delink"
)
for format in f v vb vs vbs 0 2e 2i 4 4s; do
    runs+=("-type convert -format $format -lrecl 0 -nostrip -noascii")
    runs+=("-type convert -format $format -lrecl 120 -blksize 6160 -strip -ascii -trunc")
done

differences=0
# run NAME ARGS...: both programs in folders of their own, the same relative paths.
compare() {
    local name=$1; shift
    local side
    for side in ref new; do
        rm -rf "$WORK/$side" && mkdir -p "$WORK/$side/out"
        local program=$WORK/ref-build/opl
        [ "$side" = new ] && program=$BUILD/opl
        (cd "$WORK/$side" && set +e; "$program" "$@" </dev/null >stdout 2>stderr; echo $? >status)
    done
    if ! diff -r "$WORK/ref" "$WORK/new" >/dev/null; then
        echo "DIFFERENT: $name: opl $*"
        diff -r "$WORK/ref" "$WORK/new" | head -5
        differences=$((differences + 1))
    fi
    checked=$((checked + 1))
}

checked=0
for input in "${inputs[@]}"; do
    base=$(basename "$input")
    [ "$input" -ef "$WORK/$base" ] || cp "$input" "$WORK/$base"
    for run in "${runs[@]}"; do
        # shellcheck disable=SC2086
        compare "$base $run" -e -all $run -replace -out 'out/&M' "../$base"
        # A sequential data set: one file, the member options refused alike.
        # shellcheck disable=SC2086
        compare "$base $run (one file)" -e $run -replace -out out/one "../$base"
    done
    compare "$base -s" -s "../$base"
    compare "$base -l" -l "../$base"
done
echo "$checked runs compared, $differences different (reference $(git -C "$ROOT" rev-parse --short "$REF"))"
[ "$differences" = 0 ]
