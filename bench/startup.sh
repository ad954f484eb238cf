#!/usr/bin/env bash
# Start-up cost of fenwix: `--version` and `help sync` against /bin/true, in one
# hyperfine run of a Release build. Then checks that nothing is opened or connected
# before parsing, and lists what the executable links.
#
# Usage: bench/startup.sh [runs]    (results in bench/out/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
out="$root/bench/out"
runs=${1:-500}
mkdir -p "$out"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENWIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fenwix >/dev/null
bin="$build/fenwix"

hyperfine -N --warmup 20 --runs "$runs" \
    --export-json "$out/startup.json" --export-markdown "$out/startup.md" \
    -n true /bin/true \
    -n version "$bin --version" \
    -n help-sync "$bin help sync"

python3 - "$out/startup.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
base = results["true"]["median"]
for name, r in results.items():
    print(f"{name:10} median {r['median'] * 1e3:7.3f} ms   over /bin/true {(r['median'] - base) * 1e3:7.3f} ms")
PY

if command -v strace >/dev/null; then
    # What is opened or connected before the first byte of output, leaving out the
    # loader's own work (its cache and the shared libraries).
    for args in "--version" "help sync"; do
        trace="$out/strace-${args// /-}.txt"
        # shellcheck disable=SC2086
        strace -f -o "$trace" -e trace=openat,connect,write "$bin" $args >/dev/null
        echo "strace $args: before output, besides loading libraries:"
        awk '/ write\(/ {exit} /openat|connect/ && !/ld\.so\.cache|\.so[.0-9]*"/ {print "  " $0}' "$trace"
    done
else
    echo "strace not installed: open/connect check skipped"
fi

echo "direct dependencies (DT_NEEDED) of $bin:"
readelf -d "$bin" | awk '/NEEDED/ {print "  " $NF}'
echo "shared objects loaded in all: $(ldd "$bin" | wc -l)"
