#!/usr/bin/env bash
# Start-up of commands that send no request, dynamic build against the
# portable one, side by side with a C++ hello world built here: what a
# program pays before main() (loading and relocating libraries) is most of
# what these commands cost.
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

libraries() { ldd "$1" | grep -c '=>' || true; }
echo "# shared libraries loaded: dynamic kivo $(libraries "$dynamic"), portable kivo" \
     "$(libraries "$portable"), hello $(libraries "$work/hello")"
export HOME="$work"  # no auth file, no settings: the same for every program
hyperfine -N --warmup 20 --runs "$runs" -i --style basic --export-markdown "$work/table.md" \
  -n "hello world (C++, dynamic libstdc++)" "$work/hello" \
  -n "hello world (C++, static libstdc++)" "$work/hello-static-libstdcxx" \
  -n "kivo version (dynamic)" "$dynamic version" \
  -n "kivo version (portable)" "$portable version" \
  -n "usage error (dynamic)" "$dynamic get" \
  -n "usage error (portable)" "$portable get" >&2
cat "$work/table.md"
