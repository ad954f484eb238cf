#!/usr/bin/env bash
# One-shot figures: each step once in a fresh process, as a command runs it, in
# rounds (every step once per round, in a shuffled order). Prints min / median /
# max of the step's wall time and of its peak memory (growth of the resident set).
# Builds build/bench and makes the JSON input first when they are missing.
#
# Usage: bench/oneshot.sh [rounds]    (9 by default)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
rounds=${1:-9}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENWIX_BUILD_BENCH=ON -DFENWIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target json_bench flatten_bench >/dev/null
[ -f "$root/bench/out/nodes-large.json" ] || python3 "$root/bench/make_nodes_input.py" --mb 64

python3 - "$build/bench" "$rounds" <<'PY'
import random, re, statistics, subprocess, sys

bench, rounds = sys.argv[1], int(sys.argv[2])
steps = [("json_bench", s) for s in ("fenwix", "simdjson", "nlohmann", "fenwix_write", "nlohmann_write")]
steps += [("flatten_bench", s) for s in ("fused", "streamed", "whole_text", "read_back")]
times = {s: [] for s in steps}
peaks = {s: [] for s in steps}
for _ in range(rounds):
    order = list(steps)
    random.shuffle(order)
    for program, step in order:
        out = subprocess.run([f"{bench}/{program}", f"--oneshot={step}"], capture_output=True, text=True, check=True).stdout
        m = re.search(r"([0-9.]+) ms ([0-9.]+) MB", out)
        times[(program, step)].append(float(m.group(1)))
        peaks[(program, step)].append(float(m.group(2)))
print(f"{rounds} rounds, one fresh process per step")
print(f"{'step':30} {'ms min':>9} {'median':>9} {'max':>9}   {'peak MB min':>11} {'median':>8} {'max':>8}")
for s in steps:
    t, p = times[s], peaks[s]
    print(f"{s[0] + ' ' + s[1]:30} {min(t):9.1f} {statistics.median(t):9.1f} {max(t):9.1f}   "
          f"{min(p):11.1f} {statistics.median(p):8.1f} {max(p):8.1f}")
PY
