#!/usr/bin/env bash
# Start-up of commands that send no request, dynamic build against the
# release one (fully static), side by side with C++ hello worlds built here:
# what a program pays before main() (loading and relocating libraries,
# static constructors, the first touch of its pages) is most of what these
# commands cost. The release program is compared with a fully static hello
# world linked the way it is (static-pie): the goal is `kivo version` within
# 1.5x of it.
#
# Usage: bench/startup_bench.sh [DYNAMIC_KIVO [PORTABLE_KIVO]]
#   defaults: build/kivo and build-release/linux/kivo
#   RUNS  runs per command (default 300)
#
# Prints hyperfine's mean and spread for each command, the number of
# shared libraries each program loads, and the goal's ratio on the minimum,
# median and mean. A figure, not a test: nothing fails on a slow machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dynamic="${1:-$root/build/kivo}"
portable="${2:-$root/build-release/linux/kivo}"
runs="${RUNS:-300}"
command -v hyperfine >/dev/null || { echo "missing hyperfine (bash scripts/install-deps.sh --release)" >&2; exit 1; }
for p in "$dynamic" "$portable"; do
  [ -x "$p" ] || { echo "no kivo binary at $p" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '#include <iostream>\nint main() { std::cout << "hello\\n"; }\n' >"$work/hello.cc"
g++ -O2 -o "$work/hello" "$work/hello.cc"
g++ -O2 -static-libstdc++ -static-libgcc -o "$work/hello-static-libstdcxx" "$work/hello.cc"
g++ -O2 -static-pie -o "$work/hello-static" "$work/hello.cc"

libraries() { ldd "$1" | grep -c '=>' || true; }
echo "# shared libraries loaded: dynamic kivo $(libraries "$dynamic"), portable kivo" \
     "$(libraries "$portable"), hello $(libraries "$work/hello")"
export HOME="$work"  # no auth file, no settings: the same for every program
hyperfine -N --time-unit millisecond --warmup 20 --runs "$runs" -i --style basic \
  --export-markdown "$work/table.md" --export-json "$work/times.json" \
  -n "hello world (C++, dynamic libstdc++)" "$work/hello" \
  -n "hello world (C++, static libstdc++)" "$work/hello-static-libstdcxx" \
  -n "hello world (C++, fully static)" "$work/hello-static" \
  -n "kivo version (dynamic)" "$dynamic version" \
  -n "kivo version (portable)" "$portable version" \
  -n "usage error (dynamic)" "$dynamic get" \
  -n "usage error (portable)" "$portable get" >&2
echo "# load average $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work/table.md"
# The goal's ratio on the minimum, the median and the mean of each run's
# wall time.
python3 - "$work/times.json" <<'PY'
import json, statistics, sys
runs = {r["command"]: r["times"] for r in json.load(open(sys.argv[1]))["results"]}
kivo, hello = runs["kivo version (portable)"], runs["hello world (C++, fully static)"]
for name, f in (("min", min), ("median", statistics.median), ("mean", statistics.mean)):
    print(f"# kivo version (release) / static hello world: {f(kivo) / f(hello):.2f}x on the {name}"
          f" ({f(kivo) * 1e3:.2f} / {f(hello) * 1e3:.2f} ms; goal <= 1.5x)")
PY
