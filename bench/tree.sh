#!/usr/bin/env bash
# `fenwix tree` on a frame of 100,000 layers, in JSON and in text, side by side in
# one hyperfine run with `jq -S .` over the same nodes.json (all three write to
# /dev/null). Then each command's peak resident memory beside the file's size.
#
# Usage: bench/tree.sh [layers] [runs]    (results in bench/out/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
out="$root/bench/out"
layers=${1:-100000}
runs=${2:-10}
project="$out/tree-project"
nodes="$project/.fenwix/figma/benchmark-frame/nodes.json"
mkdir -p "$out"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENWIX_BUILD_BENCH=ON -DFENWIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fenwix make_tree_project >/dev/null
bin="$build/fenwix"

rm -rf "$project"
"$build/bench/make_tree_project" "$project" "$layers"

cd "$project"
hyperfine -N --warmup 2 --runs "$runs" \
    --export-json "$out/tree.json" --export-markdown "$out/tree.md" \
    -n tree-json "$bin tree Benchmark --json" \
    -n tree-text "$bin tree Benchmark" \
    -n tree-text-verbose "$bin tree Benchmark --verbose" \
    -n jq "jq -S . $nodes"

python3 - "$out/tree.json" "$nodes" "$bin" <<'PY'
import json, os, resource, subprocess, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
nodes, binary = sys.argv[2], sys.argv[3]
size = os.path.getsize(nodes)
jq = results["jq"]["median"]
print(f"nodes.json: {size / 1e6:.1f} MB")
commands = {
    "tree-json": [binary, "tree", "Benchmark", "--json"],
    "tree-text": [binary, "tree", "Benchmark"],
    "tree-text-verbose": [binary, "tree", "Benchmark", "--verbose"],
    "jq": ["jq", "-S", ".", nodes],
}
for name, argv in commands.items():
    # Each in a fresh child of its own, so the high-water mark is that command's alone.
    probe = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True); "
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    peak = int(subprocess.run([sys.executable, "-c", probe, *argv], capture_output=True, text=True, check=True).stdout) * 1024
    median = results[name]["median"]
    print(f"{name:18} median {median * 1e3:8.1f} ms   jq / this {jq / median:6.1f}x   "
          f"peak RSS {peak / 1e6:7.1f} MB = {peak / size:4.2f}x the file")
PY
