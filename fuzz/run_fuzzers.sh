#!/usr/bin/env bash
# Runs every fuzz target at the same time for a bounded time and fails when any of them
# finds something. Usage: run_fuzzers.sh <build-folder> <seconds> [workers per target]
# FUZZ_TARGETS (default "summary directory extract extract_memory obr tape") chooses the targets.
# Each target keeps its growing corpus, its log and its findings under
# <build-folder>/fuzz-work/<target>/.
set -uo pipefail

build=$(cd "$1" && pwd)
seconds=$2
workers=${3:-1}
max_len=${FUZZ_MAX_LEN:-65536}
root=$(cd "$(dirname "$0")/.." && pwd)
read -r -a targets <<< "${FUZZ_TARGETS:-summary directory extract extract_memory obr tape}"

declare -A pids before
for target in "${targets[@]}"; do
    work=$build/fuzz-work/$target
    mkdir -p "$work/corpus" "$work/findings"
    # The reports the targets print on standard error are dropped (-close_fd_mask=2):
    # libFuzzer and the sanitizers keep a channel of their own.
    dict=$root/fuzz/$target.dict
    if [ ! -f "$dict" ]; then dict=$root/fuzz/xmit.dict; fi
    options=(-max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=2
             -dict="$dict" -artifact_prefix="$work/findings/" -print_final_stats=1)
    # Fork mode passes over timeouts and running out of memory unless told otherwise.
    if [ "$workers" -gt 1 ]; then options+=(-fork="$workers" -ignore_timeouts=0 -ignore_ooms=0); fi
    inputs=("$work/corpus" "$build/fuzz/corpus")
    for extra in "$root/tests/data/fuzz" "$root/../shared/samples"; do
        if [ -d "$extra" ]; then inputs+=("$extra"); fi
    done
    before[$target]=$(ls -1 "$work/findings" | wc -l)
    echo "fuzz_$target: ${seconds} s, ${workers} worker(s), log in $work/log"
    "$build/fuzz/fuzz_$target" "${options[@]}" "${inputs[@]}" > "$work/log" 2>&1 &
    pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
    work=$build/fuzz-work/$target
    wait "${pids[$target]}"
    status=$?
    if [ "$status" -eq 0 ] && [ "$(ls -1 "$work/findings" | wc -l)" -eq "${before[$target]}" ]; then
        echo "fuzz_$target: no finding; last status: $(grep -E '^#[0-9]+' "$work/log" | tail -1)"
    else
        failed=1
        echo "fuzz_$target: FINDING; the end of $work/log:"
        tail -n 40 "$work/log"
        ls -1 "$work/findings"
    fi
done
exit $failed
