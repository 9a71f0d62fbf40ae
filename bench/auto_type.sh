#!/usr/bin/env bash
# -type auto against -type text on the benchmark PDS (RECFM FB 80, about 3,000 members of
# text), in the same run: the content is told from records the extract reads anyway, so
# auto should stay within 1.1 x text. Both with the writer pool and with one thread, in
# interleaved rounds into a fresh folder each, the input in the page cache; times are
# medians, each ratio the median of the rounds' ratios.
#
#   bench/auto_type.sh [SIZE_MIB]   (default 256; BENCH_ROUNDS, default 7; work files under
#                                    $BENCH_DIR or a fresh folder under /tmp)
set -euo pipefail

SIZE=${1:-256}
ROUNDS=${BENCH_ROUNDS:-7}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
WORK=${BENCH_DIR:-$(mktemp -d /tmp/opl-bench.XXXXXX)}
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"${JOBS:-4}" --target opl make_bench_input time_command >/dev/null
OPL=$BUILD/opl
OUT=$WORK/out
"$BUILD/make_bench_input" pds "$WORK/pds.xmi" "$SIZE"
cat "$WORK/pds.xmi" >/dev/null

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
run() {  # run <env...> -- <type> <pattern>: prints the seconds
    rm -rf "$OUT" && mkdir "$OUT" && sync
    local line
    line=$(env "$@" "$BUILD/time_command" "$OPL" -e -all -type "$TYPE" -lrecl 0 -strip -tabs 8 -unix -replace \
        -out "$OUT/$PATTERN" "$WORK/pds.xmi" 2>/dev/null)
    echo "${line% *}"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); PDS of $SIZE MiB"
printf '%-12s %10s %10s %14s\n' writers text auto 'auto / text'
for threads in 4 1; do
    text=() auto=() ratios=()
    for _ in $(seq "$ROUNDS"); do
        TYPE=text PATTERN='&m.txt'; t=$(run OPL_THREADS=$threads)
        TYPE=auto PATTERN='&m.&e'; a=$(run OPL_THREADS=$threads)
        text+=("$t") auto+=("$a")
        ratios+=("$(awk -v a="$a" -v t="$t" 'BEGIN { printf "%.4f", a / t }')")
    done
    r=$(median "${ratios[@]}")
    printf '%-12s %9.3fs %9.3fs %8.2f %s\n' "OPL_THREADS=$threads" "$(median "${text[@]}")" "$(median "${auto[@]}")" \
        "$r" "$(awk -v r="$r" 'BEGIN { print (r <= 1.1 ? "(<= 1.1 ok)" : "(<= 1.1 over)") }')"
done
