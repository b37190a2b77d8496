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
# Prints hyperfine's mean and spread for each command, and the number of
# shared libraries each program loads. A figure, not a test: nothing fails
# on a slow machine.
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
hyperfine -N --time-unit millisecond --warmup 20 --runs "$runs" -i --style basic --export-markdown "$work/table.md" \
  -n "hello world (C++, dynamic libstdc++)" "$work/hello" \
  -n "hello world (C++, static libstdc++)" "$work/hello-static-libstdcxx" \
  -n "hello world (C++, fully static)" "$work/hello-static" \
  -n "kivo version (dynamic)" "$dynamic version" \
  -n "kivo version (portable)" "$portable version" \
  -n "usage error (dynamic)" "$dynamic get" \
  -n "usage error (portable)" "$portable get" >&2
cat "$work/table.md"
# The goal's ratio, on the means of the exported table (milliseconds).
mean_of() { grep -F -- "$1" "$work/table.md" | head -1 | awk -F'|' '{ split($3, a, " "); print a[1] }'; }
hello_ms="$(mean_of 'hello world (C++, fully static)')"
kivo_ms="$(mean_of 'kivo version (portable)')"
awk -v k="$kivo_ms" -v h="$hello_ms" 'BEGIN {
  printf "# kivo version (release) / static hello world: %.2fx on the mean (goal <= 1.5x)\n", k / h }'
