#!/usr/bin/env bash
# Extraction benchmark. Builds the program and the helpers (build-bench, Release), writes
# a PDS (RECFM FB 80, about 3,000 members) and a sequential RECFM VB data set of SIZE MiB
# and of twice that, and extracts them: convert "f" and "vb" of both, text (stripped,
# tab stops of 8) and dump (32 bytes a line) of the PDS.
#
#   bench/run.sh [SIZE_MIB]        (default 256; work files go to $BENCH_DIR or a fresh
#                                   directory under /tmp, on its file system, removed at
#                                   the end unless BENCH_KEEP=1)
#
# Each run is measured in interleaved rounds (BENCH_ROUNDS, default 7, at SIZE;
# BENCH_ROUNDS_DOUBLE, default 3, at twice SIZE, where the point is the memory). A round
# runs one after the other, each after a sync, into an empty folder made before it (not
# timed), the input in the page cache:
#   opl        the extract as it runs by default (with the writer pool)
#   opl-1      the same with OPL_THREADS=1 (one thread)
#   tar        lean tar: tar -b 2048 -m --no-same-owner --no-same-permissions -xf of a
#              ustar archive of the files opl wrote
#   floor-1/4  write_floor: the files of that archive, one openat+write+close each, on
#              1 and 4 threads
#   cp         cp of the transmitted file
# The reference of a PDS run is lean tar, of a sequential run cp. Times are medians; each
# ratio is the median of the ratios of the rounds. Peak memory is the largest of the
# rounds. Targets beside the ratios: one thread, PDS convert "f" <= 1.2 x tar, text and
# dump <= 1.5 x, sequential convert "vb" <= 1.6 x cp, peak memory <= 16 MiB and flat as
# the input doubles; with the pool, convert "f" <= 0.7 x tar, text <= 0.8 x, dump
# <= 0.6 x, peak memory <= 64 MiB.
#
# Replace: convert "f" of the PDS at SIZE over the files of a fresh run, against that fresh
# run plus an rm -rf of the files it made (what replacing saves a user who would remove
# the old files first), in the same rounds; target: <= 1.2 x.
#
# Then a load library of $BENCH_LOADLIB_MIB MiB (default 64) and of twice that (modules of
# 64 KiB to 4 MiB, many sections, labels and RLD items): the load-module report of every
# member (-type text) against a dump of the same members (best of $BENCH_RUNS, default 3);
# target: the report within 1.5 x the dump, peak memory bounded by the largest module,
# not by the library.
# BENCH_SETS (default "pds vb replace loadlib") chooses what is measured.
set -euo pipefail

SIZE=${1:-256}
SETS=" ${BENCH_SETS:-pds vb replace loadlib} "
LOADLIB_MIB=${BENCH_LOADLIB_MIB:-64}
ROUNDS=${BENCH_ROUNDS:-7}
ROUNDS_DOUBLE=${BENCH_ROUNDS_DOUBLE:-3}
RUNS=${BENCH_RUNS:-3}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
WORK=${BENCH_DIR:-$(mktemp -d /tmp/opl-bench.XXXXXX)}
KEEP=${BENCH_KEEP:-0}
mkdir -p "$WORK"
cleanup() { [ "$KEEP" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target opl make_bench_input write_floor time_command >/dev/null
OPL=$BUILD/opl
GEN=$BUILD/make_bench_input
FLOOR=$BUILD/write_floor
TIMER=$BUILD/time_command
OUT=$WORK/out

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), kernel $(uname -r)"
echo "work folder: $WORK on $(df -T "$WORK" | awk 'NR == 2 { print $2 }')," \
    "mounted $(findmnt -n -o OPTIONS -T "$WORK" 2>/dev/null || echo '?')"
echo "load at the start: $(uptime | sed 's/.*load average/load average/')"

# median <numbers...>
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { printf '%s\n' "$@" | sort -g | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
# verdict <ratio> <target>: "1.14 (<= 1.2 ok)"; no target: the ratio alone.
verdict() {
    if [ "$2" = - ]; then printf '%.2f' "$1"; return; fi
    awk -v r="$1" -v t="$2" 'BEGIN { printf "%.2f (<= %s %s)", r, t, (r <= t ? "ok" : "over") }'
}

# timed <command...>: a sync, then the command; sets SECS and PEAK (KiB).
timed() {
    sync
    local line
    line=$("$TIMER" "$@" 2>"$WORK/err") || { cat "$WORK/err" >&2; exit 1; }
    SECS=${line% *}
    PEAK=${line#* }
}

fresh_out() { rm -rf "$OUT"; mkdir "$OUT"; }

# The extract arguments of a format, input kind and output folder.
COMMON=(-char 40 -nostrip -noascii -notrunc -replace)
extract_args() {
    local format=$1 input=$2 file=$3 lengths
    if [ "$format" = f ]; then
        lengths=(-lrecl $([ "$input" = pds ] && echo 80 || echo 251))
    else
        lengths=(-lrecl $([ "$input" = pds ] && echo 84 || echo 255) -blksize 27998)
    fi
    local all=(-all) out="$OUT/&M"
    [ "$input" = vb ] && { all=(); out="$OUT/data.bin"; }
    case $format in
        text) ARGS=(-e -all -type text -lrecl 0 -strip -tabs 8 -unix -replace -out "$out.txt" "$file") ;;
        dump) ARGS=(-e -all -type dump -lrecl 0 -replace -out "$out.dmp" "$file") ;;
        *) ARGS=(-e "${all[@]}" -type convert -format "$format" "${lengths[@]}" "${COMMON[@]}" -out "$out" "$file") ;;
    esac
}

TARGET_1_pds_f=1.2 TARGET_1_pds_vb=- TARGET_1_pds_text=1.5 TARGET_1_pds_dump=1.5
TARGET_P_pds_f=0.7 TARGET_P_pds_vb=- TARGET_P_pds_text=0.8 TARGET_P_pds_dump=0.6
TARGET_1_vb_f=- TARGET_1_vb_vb=1.6 TARGET_P_vb_f=- TARGET_P_vb_vb=-

ROWS=()
REPLACE_ROWS=()
PEAKS_1=()
PEAKS_P=()

# measure <input> <MiB> <format> <rounds>: one row of the table.
measure() {
    local input=$1 mib=$2 format=$3 rounds=$4 file=$WORK/$1.xmi
    extract_args "$format" "$input" "$file"
    local -a t_opl=() t_one=() t_tar=() t_f1=() t_f4=() t_cp=() r_opl=() r_one=() p_opl=() p_one=()
    # The run must succeed, and its files make the archive of the references.
    fresh_out
    "$OPL" "${ARGS[@]}" </dev/null >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; exit 1; }
    local archive=
    if [ "$input" = pds ]; then
        archive=$WORK/files.tar
        (cd "$OUT" && LC_ALL=C ls -A) | tar -C "$OUT" --format=ustar -b 2048 -cf "$archive" -T -
        cat "$archive" >/dev/null
    fi
    cat "$file" >/dev/null
    for _ in $(seq "$rounds"); do
        fresh_out; timed "$OPL" "${ARGS[@]}"; t_opl+=("$SECS"); p_opl+=("$PEAK")
        fresh_out; timed env OPL_THREADS=1 "$OPL" "${ARGS[@]}"; t_one+=("$SECS"); p_one+=("$PEAK")
        if [ -n "$archive" ]; then
            fresh_out; timed tar -C "$OUT" -b 2048 -m --no-same-owner --no-same-permissions -xf "$archive"; t_tar+=("$SECS")
            fresh_out; timed "$FLOOR" 1 "$archive" "$OUT"; t_f1+=("$SECS")
            fresh_out; timed "$FLOOR" 4 "$archive" "$OUT"; t_f4+=("$SECS")
        fi
        fresh_out; timed cp "$file" "$OUT/copy.xmi"; t_cp+=("$SECS")
        local ref=${t_cp[-1]}
        [ -n "$archive" ] && ref=${t_tar[-1]}
        r_opl+=("$(ratio "${t_opl[-1]}" "$ref")")
        r_one+=("$(ratio "${t_one[-1]}" "$ref")")
    done
    rm -rf "$OUT"
    [ -n "$archive" ] && rm -f "$archive"
    local t1_name=TARGET_1_${input}_${format} tp_name=TARGET_P_${input}_${format} refname=tar
    [ -n "$archive" ] || refname=cp
    local peak_p peak_1
    peak_p=$(largest "${p_opl[@]}")
    peak_1=$(largest "${p_one[@]}")
    PEAKS_P+=("$peak_p")
    PEAKS_1+=("$peak_1")
    ROWS+=("$(printf '%-20s %3s %7.3f %7.3f %7s %7s %7s %7.3f %9s %-24s %-24s' \
        "$input $mib MiB -> $format" "$rounds" "$(median "${t_opl[@]}")" "$(median "${t_one[@]}")" \
        "$([ -n "$archive" ] && printf '%.3f' "$(median "${t_tar[@]}")" || echo -)" \
        "$([ -n "$archive" ] && printf '%.3f' "$(median "${t_f1[@]}")" || echo -)" \
        "$([ -n "$archive" ] && printf '%.3f' "$(median "${t_f4[@]}")" || echo -)" \
        "$(median "${t_cp[@]}")" "$peak_1/$peak_p" \
        "$(verdict "$(median "${r_one[@]}")" "${!t1_name}") $refname" \
        "$(verdict "$(median "${r_opl[@]}")" "${!tp_name}") $refname")")
    echo "${ROWS[-1]}"
}

# replace <MiB> <rounds>: convert "f" of the PDS over the files of a fresh run, against the
# fresh run plus the removal of its files.
replace() {
    local mib=$1 rounds=$2 file=$WORK/pds.xmi
    extract_args f pds "$file"
    local -a f_opl=() x_opl=() r_opl=() f_one=() x_one=() r_one=()
    cat "$file" >/dev/null
    # one_round <env...>: fresh, rm -rf, then the replace over the files of another fresh run.
    one_round() {
        local fresh
        fresh_out; timed env "$@" "$OPL" "${ARGS[@]}"; fresh=$SECS
        timed rm -rf "$OUT"; fresh=$(awk -v a="$fresh" -v b="$SECS" 'BEGIN { printf "%.6f", a + b }')
        mkdir "$OUT"; env "$@" "$OPL" "${ARGS[@]}" </dev/null >/dev/null 2>&1
        timed env "$@" "$OPL" "${ARGS[@]}"
        ROUND_FRESH=$fresh
    }
    for _ in $(seq "$rounds"); do
        one_round OPL_THREADS=4; f_opl+=("$ROUND_FRESH"); x_opl+=("$SECS"); r_opl+=("$(ratio "$SECS" "$ROUND_FRESH")")
        one_round OPL_THREADS=1; f_one+=("$ROUND_FRESH"); x_one+=("$SECS"); r_one+=("$(ratio "$SECS" "$ROUND_FRESH")")
    done
    rm -rf "$OUT"
    REPLACE_ROWS+=("$(printf '%-20s %3s %9.3f %9.3f %-18s %9.3f %9.3f %-18s' "pds $mib MiB -> f" "$rounds" \
        "$(median "${f_opl[@]}")" "$(median "${x_opl[@]}")" "$(verdict "$(median "${r_opl[@]}")" 1.2)" \
        "$(median "${f_one[@]}")" "$(median "${x_one[@]}")" "$(verdict "$(median "${r_one[@]}")" 1.2)")")
    echo "${REPLACE_ROWS[-1]}"
}

HEADER=$(printf '%-20s %3s %7s %7s %7s %7s %7s %7s %9s %-24s %-24s' "run" "n" "opl" "opl-1" "tar" \
    "floor-1" "floor-4" "cp" "peak KiB" "one thread x ref" "pool x ref")
if [[ "$SETS" == *" pds "* || "$SETS" == *" vb "* ]]; then
    echo
    echo "times in seconds (medians of n rounds); peak KiB: one thread / pool"
    echo "$HEADER"
fi
for mib in "$SIZE" $((SIZE * 2)); do
    rounds=$ROUNDS
    [ "$mib" = "$SIZE" ] || rounds=$ROUNDS_DOUBLE
    for input in pds vb; do
        wanted=0
        [[ "$SETS" == *" $input "* ]] && wanted=1
        [ "$input" = pds ] && [ "$mib" = "$SIZE" ] && [[ "$SETS" == *" replace "* ]] && wanted=1
        [ "$wanted" = 1 ] || continue
        "$GEN" "$input" "$WORK/$input.xmi" "$mib" >/dev/null 2>&1
        if [[ "$SETS" == *" $input "* ]]; then
            formats=(f vb)
            [ "$input" = pds ] && formats+=(text dump)
            for format in "${formats[@]}"; do measure "$input" "$mib" "$format" "$rounds"; done
        fi
        if [ "$input" = pds ] && [ "$mib" = "$SIZE" ] && [[ "$SETS" == *" replace "* ]]; then
            replace "$mib" "$ROUNDS" >"$WORK/replace.row"
        fi
        rm -f "$WORK/$input.xmi"
    done
done
if [ ${#PEAKS_1[@]} -gt 0 ]; then
    echo "peak memory: one thread up to $(largest "${PEAKS_1[@]}") KiB (target <= 16384, flat as the input doubles)," \
        "pool up to $(largest "${PEAKS_P[@]}") KiB (target <= 65536)"
fi
if [ -s "$WORK/replace.row" ]; then
    echo
    echo "replace: the same extract over the files of a fresh run, beside that run plus rm -rf of its files (seconds, medians)"
    printf '%-20s %3s %9s %9s %-18s %9s %9s %-18s\n' "run" "n" "fresh+rm" "replace" "x fresh+rm" "fresh+rm-1" "replace-1" "x fresh+rm, one thread"
    cat "$WORK/replace.row"
fi
echo "load at the end: $(uptime | sed 's/.*load average/load average/')"

# The load-module report of every member of a load library beside a dump of the same
# members, both 32 bytes of text a line.
if [[ "$SETS" == *" loadlib "* ]]; then
    # best_of <command...>: RUNS runs, each into an empty folder; "seconds peak-KiB" of the fastest.
    best_of() {
        local best="" line
        for _ in $(seq "$RUNS"); do
            fresh_out
            timed "$@"
            line="$SECS $PEAK"
            if [ -z "$best" ] || awk -v a="$SECS" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
        done
        echo "$best"
    }
    echo
    printf '%-28s %10s %12s %10s %8s\n' "run" "time (s)" "peak (KiB)" "" "x dump"
    for mib in "$LOADLIB_MIB" $((LOADLIB_MIB * 2)); do
        file=$WORK/loadlib.xmi
        "$GEN" loadlib "$file" "$mib" >/dev/null 2>&1
        cat "$file" >/dev/null
        dumps=
        for type in dump text; do
            args=(-e -all -type "$type" -lrecl 120 -unix -replace -out "$OUT/&M.$type" "$file")
            fresh_out
            "$OPL" "${args[@]}" </dev/null >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; exit 1; }
            read -r secs peak < <(best_of "$OPL" "${args[@]}")
            [ "$type" = dump ] && dumps=$secs
            printf '%-28s %10.3f %12s %10s %8.2f\n' "loadlib ${mib} MiB -> $type" "$secs" "$peak" "" "$(ratio "$secs" "$dumps")"
        done
        rm -rf "$OUT" "$file"
    done
fi
