#!/bin/bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, ASan, UBSan)
# and runs each for a bounded time: ./tools/run-fuzz.sh [SECONDS] (default 25).
# A crash, a sanitizer report or a wrong verdict ends it with status 1 and
# leaves the input in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${VF_JOBS:-4}" >/dev/null
mkdir -p build/fuzz/findings
status=0
for target in fuzz_answer_scanner fuzz_device_text fuzz_echo_filter fuzz_intel_hex fuzz_command_line; do
    corpus=build/fuzz/corpus/$target
    mkdir -p "$corpus"
    [ -d "fuzz/seeds/$target" ] && seeds="fuzz/seeds/$target" || seeds=""
    echo "== $target, ${seconds} s"
    if ! "build/fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/findings/$target-" "$corpus" $seeds 2>build/fuzz/$target.log; then
        tail -30 "build/fuzz/$target.log" >&2
        status=1
    else
        grep -E "stat::number_of_executed_units|Done" "build/fuzz/$target.log" | tail -2
    fi
done
exit $status
