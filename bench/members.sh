#!/usr/bin/env bash
# Member-count benchmark: the time per member of -l and of an extract of all members
# (convert "f", one file per member) on a PDS of LARGE members beside the same on one
# of SMALL members, made of the same small members. Finding each member's directory
# entry must not grow with the directory: the ratio of the times per member stays
# within 1.5.
#
#   bench/members.sh [LARGE [SMALL]]   (default 60000 and 3050; work files go to
#                                       $BENCH_DIR or a fresh directory under /tmp;
#                                       the program of $BENCH_BUILD, default build/)
set -euo pipefail

LARGE=${1:-60000}
SMALL=${2:-3050}
RUNS=${BENCH_RUNS:-3}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build}
WORK=${BENCH_DIR:-$(mktemp -d /tmp/opl-members.XXXXXX)}
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target opl make_many_members >/dev/null
OPL=$BUILD/opl

# seconds <command...>: the fastest of RUNS runs, the output folder made afresh each time.
seconds() {
    local best="" start end
    for _ in $(seq "$RUNS"); do
        rm -rf "$WORK/out" && mkdir "$WORK/out" && sync
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; exit 1; }
        end=$(date +%s.%N)
        best=$(awk -v m="$best" -v a="$start" -v b="$end" 'BEGIN { d = b - a; if (m != "" && m < d) d = m; printf "%.4f", d }')
    done
    echo "$best"
}

for n in "$SMALL" "$LARGE"; do "$BUILD/make_many_members" "$WORK/pds$n.xmi" "$n"; cat "$WORK/pds$n.xmi" >/dev/null; done
printf '%-10s %10s %14s %14s %8s\n' "run" "members" "time (s)" "per member (us)" "ratio"
for run in list extract; do
    small_per=""
    for n in "$SMALL" "$LARGE"; do
        file=$WORK/pds$n.xmi
        if [ "$run" = list ]; then
            t=$(seconds "$OPL" -l "$file")
        else
            t=$(seconds "$OPL" -e -all -type convert -format f -lrecl 80 -char 40 -nostrip -noascii -notrunc -replace \
                -out "$WORK/out/&M" "$file")
        fi
        # Members of the extract: the main members and, for the aliases, nothing more
        # (an alias shares its member's data); of the list: every directory entry.
        entries=$n
        [ "$run" = list ] && entries=$((n + (n + 9) / 10))
        per=$(awk -v t="$t" -v e="$entries" 'BEGIN { printf "%.2f", t / e * 1e6 }')
        [ -z "$small_per" ] && small_per=$per
        ratio=$(awk -v a="$per" -v b="$small_per" 'BEGIN { printf "%.2f", a / b }')
        printf '%-10s %10s %14s %14s %8s\n' "$run" "$n" "$t" "$per" "$ratio"
    done
done
