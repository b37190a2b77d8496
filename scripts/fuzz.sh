#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each one over its stored corpus
# (fuzz/corpus/<target>/) and then for a short while beyond it. A crash, a
# sanitizer finding or a failed property stops with a non-zero status.
#
#   bash scripts/fuzz.sh [SECONDS]     # fuzzing time per target, default 3
#
# New inputs that libFuzzer finds go to a scratch folder, not into the
# stored corpus; fuzz/README.md says how to run the targets for long.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-3}"
build="${KIVO_FUZZ_BUILD:-build-fuzz}"

bash scripts/install-deps.sh --fuzz
# The sanitizers name a finding's source lines through the symbolizer of
# their own LLVM; an older one on PATH cannot read what clang 19 wrote.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer
[ -x "$ASAN_SYMBOLIZER_PATH" ] || { echo "fuzz: $ASAN_SYMBOLIZER_PATH is missing" >&2; exit 1; }
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1"
CC=clang-19 CXX=clang++-19 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVO_BUILD_TESTS=OFF -DKIVO_BUILD_FUZZERS=ON -DKIVO_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" >/dev/null
cmake --build "$build"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for target in "$build"/fuzz/*_fuzzer; do
  name="$(basename "$target" _fuzzer)"
  mkdir -p "$scratch/$name"
  echo "fuzz: $name"
  "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$scratch/$name-" "$scratch/$name" "fuzz/corpus/$name" \
    >"$scratch/$name.log" 2>&1 || {
      tail -n 40 "$scratch/$name.log"
      echo "fuzz: $name failed (the input that did it is the Base64 line above)"
      exit 1
    }
  grep -E '^stat::number_of_executed_units' "$scratch/$name.log" | sed "s/^/fuzz: $name /"
done
echo "fuzz: all targets passed"
