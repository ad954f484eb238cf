#!/usr/bin/env bash
# Start-up cost of fenwix in a Release build: `--version`, `--help`, `tree` on a
# small synced frame and `logout` with nothing to do, each against /bin/true. The
# commands run in rounds, each round every command once in a shuffled order, so
# that the machine's drift hits all of them alike; a command's cost is the median
# of its time minus /bin/true's in the same round. Then checks that nothing is
# opened or connected before the first output, and lists what the executable links.
#
# Usage: bench/startup.sh [rounds] [other-fenwix]    (500 rounds by default; results
# in bench/out/). Another build given as the second argument (an older one, say)
# runs the same commands in the same rounds, for a side-by-side figure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
out="$root/bench/out"
rounds=${1:-500}
other=${2:-}
mkdir -p "$out"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENWIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fenwix >/dev/null
bin="$build/fenwix"

# A home without accounts and a project with one small synced frame (ASCII names, so
# that nothing needs the Unicode library).
sandbox="$out/startup-sandbox"
rm -rf "$sandbox"
mkdir -p "$sandbox/home" "$sandbox/project/.fenwix/figma/home"
printf 'figma_file_key = "abc123"\nflavor = "react"\n' >"$sandbox/project/.fenwix/config.toml"
cat >"$sandbox/project/.fenwix/figma/manifest.json" <<'JSON'
{
  "file_key": "abc123",
  "file_name": "Start-up",
  "last_modified": "2026-01-01T00:00:00Z",
  "version": "1",
  "synced_at": "2026-01-01T00:00:00+00:00",
  "frames": [
    {
      "id": "1:1",
      "name": "Home",
      "slug": "home",
      "page_name": "Page 1",
      "node_count": 3,
      "width": 1440.0,
      "height": 900.0,
      "synced_at": "2026-01-01T00:00:00+00:00"
    }
  ]
}
JSON
cat >"$sandbox/project/.fenwix/figma/home/nodes.json" <<'JSON'
[
  {
    "id": "1:1",
    "name": "Home",
    "type": "FRAME",
    "depth": 0,
    "width": 1440.0,
    "height": 900.0,
    "child_count": 2
  },
  {
    "id": "1:2",
    "name": "Title",
    "type": "TEXT",
    "parent_id": "1:1",
    "depth": 1,
    "characters": "Welcome"
  },
  {
    "id": "1:3",
    "name": "Button",
    "type": "INSTANCE",
    "parent_id": "1:1",
    "depth": 1
  }
]
JSON

python3 - "$bin" "$sandbox" "$rounds" "$out/startup.json" "$other" <<'PY'
import json, os, random, statistics, sys, time

binary, sandbox, rounds, report, other = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
env = {"HOME": os.path.join(sandbox, "home"), "PATH": "/usr/bin:/bin"}
cwd = os.path.join(sandbox, "project")
commands = {
    "true": ["/bin/true"],
    "--version": [binary, "--version"],
    "--help": [binary, "--help"],
    "tree home": [binary, "tree", "home"],
    "logout": [binary, "logout"],
}
if other:
    for name, argv in list(commands.items())[1:]:
        commands["other " + name] = [other] + argv[1:]
null = os.open(os.devnull, os.O_WRONLY)
os.chdir(cwd)

def once(argv):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
    _, status = os.waitpid(pid, 0)
    return (time.perf_counter_ns() - start) / 1e6, os.waitstatus_to_exitcode(status)

statuses = {name: once(argv)[1] for name, argv in commands.items()}
for _ in range(20):  # warm the page cache and the loader's
    for argv in commands.values():
        once(argv)
times = {name: [] for name in commands}
for _ in range(rounds):
    order = list(commands)
    random.shuffle(order)
    for name in order:
        times[name].append(once(commands[name])[0])

base = times["true"]
print(f"{rounds} rounds; times in ms; 'over true' is the median of the paired differences")
print(f"{'command':18} {'status':>6} {'min':>8} {'median':>8} {'max':>8} {'over true':>10}")
results = {}
for name, t in times.items():
    over = statistics.median(a - b for a, b in zip(t, base))
    results[name] = {"status": statuses[name], "min": min(t), "median": statistics.median(t), "max": max(t),
                     "over_true_median": over}
    print(f"{name:18} {statuses[name]:>6} {min(t):8.3f} {statistics.median(t):8.3f} {max(t):8.3f} {over:10.3f}")
with open(report, "w") as f:
    json.dump(results, f, indent=2)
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
