#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test of kivo, in named
# stages:
#
#   bash scripts/test.sh              # every stage, in the order listed below
#   bash scripts/test.sh STAGE...     # only these stages, in the order given
#   bash scripts/test.sh --list       # the stages, one a line
#
# The Debian packages come first (the deps stage; quick when nothing is
# missing): those of the stages named, or of every stage, installed at once.
# Each stage prints a banner,
# then its time when it ends; the run stops at the first failing stage and
# names it. Every stage runs under a time limit, and inside it every test
# program has one of its own (ctest's timeout, `timeout` around scripts), so
# a hang fails within minutes and the last lines say what hung.
set -euo pipefail
cd "$(dirname "$0")/.."

# ---- The stages: name, time limit in minutes, the package groups of
# scripts/install-deps.sh it needs beyond the build's own ("" for none),
# what it checks, command. A new stage is one more line here; its command
# runs from the project root and fails the stage by a non-zero status.
stage_names=() stage_limits=() stage_packages=() stage_descriptions=() stage_commands=()
stage() {
  stage_names+=("$1") stage_limits+=("$2") stage_packages+=("$3") stage_descriptions+=("$4")
  shift 4
  stage_commands+=("$(printf '%q ' "$@")")
}
stage deps     20 "" "install the Debian packages that the selected stages need" install_packages
stage tsan     40 "--browser" "login, body-checking and threaded re-indenting tests once more under ThreadSanitizer" run_tsan
stage asan     60 "--e2e" "unit, system and end-to-end tests under AddressSanitizer and UBSan" run_asan
stage unit     60 "" "the C++ layout (scripts/check-format.sh); plain build; the unit tests and the layering check (ctest -L unit)" run_unit
stage e2e      45 "--e2e" "plain build; the tests that run the built programs, a real browser, bash and minisign (ctest -L e2e)" run_e2e
stage fuzz     30 "--fuzz" "every fuzz target over its corpus, then briefly beyond it" bash scripts/fuzz.sh 3
stage sandbox  20 "--e2e" "kivo against kivo-sandbox with a real login in headless Chromium" run_sandbox
stage windows  60 "--windows" "the Windows build, and its tests under Wine" bash scripts/test-windows.sh build-windows
stage release-portable 40 "--release --arm64 --e2e" "the portable Linux programs (amd64, and arm64 under qemu): static, no name service, find other distributions' certificates, pass the end-to-end tests" \
  bash tests/release/portable_test.sh
stage release-roots 30 "--roots --release --arm64" "the Linux release programs in Debian 11, 12 and 13, an empty root and a musl-only root (arm64 under qemu): version, not logged in, HTTPS with the system's roots, the name from /etc/hosts and from DNS" \
  bash tests/release/roots_test.sh
stage release-update 40 "--publish --release --arm64 --windows" "release.sh publishes 1.0.0 and 1.0.1; kivo update between them on Linux (amd64, arm64 under qemu) and under Wine; what the release scripts refuse" \
  bash tests/release/update_test.sh

# ---- What the stages of more than one command run.
# Time limit of one test program under ctest, unless the test sets its own.
ctest_limit=900
ctest_run() { ctest --timeout "$ctest_limit" --output-on-failure "$@"; }
# The test trees are optimised and carry line tables only (-g1: stack
# traces and sanitizer reports still name file and line; full debug
# information takes half of a test file's compile time). The sanitizer
# trees are built at -O1, as the sanitizers' own documentation advises: a
# third less compile time than -O2, and the same checks.
test_build_type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
sanitizer_build_type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

# The deps stage: every package group that the stages of this run name
# (KIVO_TEST_STAGES, set below), in one call of install-deps.sh, so one
# `apt-get update` at the most; all of them when deps runs alone.
install_packages() {
  local name i group names more groups=()
  read -ra names <<<"${KIVO_TEST_STAGES:-}"
  [ "${names[*]}" != deps ] || names=("${stage_names[@]}")
  for name in "${names[@]}"; do
    i=$(stage_index "$name")
    read -ra more <<<"${stage_packages[$i]}"
    for group in "${more[@]}"; do
      [[ " ${groups[*]} " == *" $group "* ]] || groups+=("$group")
    done
  done
  KIVO_PACKAGES_IN_PLACE= bash scripts/install-deps.sh "${groups[@]}"
}

run_tsan() {
  cmake -S . -B build-tsan -G Ninja "${sanitizer_build_type[@]}" -DKIVO_SANITIZE=thread
  cmake --build build-tsan --target kivo kivo_login_tests kivo_login_system_tests kivo_client_tests \
    kivo_json_tests
  ctest_run --test-dir build-tsan -R sanitized
}
run_asan() {
  cmake -S . -B build-asan -G Ninja "${sanitizer_build_type[@]}" -DKIVO_SANITIZE=address,undefined
  cmake --build build-asan --target kivo kivo_short_limit kivo_tests kivo_system_tests kivo_e2e_tests
  ctest_run --test-dir build-asan -R '^kivo(_e2e|_system)?_tests$'
}
plain_build() {
  cmake -S . -B build -G Ninja "${test_build_type[@]}"
  cmake --build build
}
run_unit() {
  bash scripts/check-format.sh
  plain_build
  ctest_run --test-dir build -L unit
}
run_e2e() {
  plain_build
  ctest_run --test-dir build -L e2e
}
run_sandbox() {
  # kivo and kivo-sandbox of the "sandbox" preset, checked together.
  cmake --preset sandbox
  cmake --build --preset sandbox
  ctest_run --preset sandbox -L e2e
}

# ---- The caches some stages build from nothing on a new machine: the
# Windows libraries (windows, release-update), the portable Linux curl for
# amd64 and arm64 (release-*) and the Debian roots (release-roots). Once the
# packages are in, they are made in the background at a low priority while
# the first stages compile and test: their downloads and one-process
# configure steps then fill time in which a processor would wait. A stage
# that needs a cache waits for it (each cache has a lock); when the
# background failed to make one, that stage builds it itself and shows why.
# The log is build-logs/caches.log.
cache_maker=
make_caches_in_background() {
  local stages=" ${KIVO_TEST_STAGES:-} " libs=() roots=0
  [[ "$stages" != *" windows "* && "$stages" != *" release-update "* ]] || libs+=("scripts/windows-libs.sh all")
  if [[ "$stages" == *" release-"* ]]; then
    libs+=("scripts/linux-libs.sh amd64" "scripts/linux-libs.sh arm64")
  fi
  [[ "$stages" != *" release-roots "* ]] || roots=1
  [ ${#libs[@]} -gt 0 ] || [ $roots -eq 1 ] || return 0
  mkdir -p build-logs
  # The roots beside the libraries, which are built one after the other.
  local script="" lib
  [ $roots -eq 0 ] || script="bash tests/release/roots_test.sh --make-roots & "
  for lib in "${libs[@]}"; do script+="bash $lib >/dev/null; "; done
  script+="wait"
  # A process group of its own (job control for this one command), so that
  # it ends with this script whatever stage fails; the same session, so that
  # the kernel's per-session CPU share (autogroup) does not give it half of
  # the machine: at the idle priority it takes only what the stages leave.
  # `timeout`, so that a stalled download ends too.
  set -m
  chrt --idle 0 nice -n 19 timeout 45m bash -c "$script" >build-logs/caches.log 2>&1 &
  cache_maker=$!
  set +m
  echo "==== making the caches in the background (log: build-logs/caches.log)"
}
end_cache_maker() {
  [ -n "$cache_maker" ] || return 0
  kill -TERM -- "-$cache_maker" 2>/dev/null || true
}
trap end_cache_maker EXIT

# ---- Running them.
stage_index() {  # name ; prints the index of the stage, fails if unknown
  local i
  for i in "${!stage_names[@]}"; do
    if [ "${stage_names[$i]}" = "$1" ]; then echo "$i"; return 0; fi
  done
  return 1
}
elapsed() {  # seconds ; "1m05s"
  printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
}

# One stage's command, inside the time limit that the outer run set.
if [ "${1:-}" = "--in-stage" ]; then
  i=$(stage_index "$2")
  eval "${stage_commands[$i]}"
  exit 0
fi

if [ "${1:-}" = "--list" ]; then
  for i in "${!stage_names[@]}"; do
    printf '%-17s %s\n' "${stage_names[$i]}" "${stage_descriptions[$i]}"
  done
  exit 0
fi

selected=()
if [ $# -eq 0 ]; then
  selected=("${stage_names[@]}")
else
  for name in "$@"; do
    stage_index "$name" >/dev/null || {
      echo "error: unknown stage: $name (bash scripts/test.sh --list names them)" >&2
      exit 2
    }
  done
  # The packages come first, whatever was named.
  [ "$1" = deps ] || selected=(deps)
  selected+=("$@")
fi

# The deps stage installs what these stages need; the scripts that the
# stages run find the packages in place and install nothing themselves
# (scripts/install-deps.sh).
export KIVO_TEST_STAGES="${selected[*]}"
summary=()
for name in "${selected[@]}"; do
  i=$(stage_index "$name")
  limit=${stage_limits[$i]}
  echo
  echo "==== stage $name: ${stage_descriptions[$i]} (limit ${limit} min)"
  start=$SECONDS
  status=0
  # timeout puts the stage in a process group of its own and ends all of
  # it, grandchildren included, when the limit passes.
  timeout -k 30 "${limit}m" bash "$0" --in-stage "$name" || status=$?
  took=$(elapsed $((SECONDS - start)))
  if [ "$status" -eq 0 ]; then
    if [ "$name" = deps ]; then
      export KIVO_PACKAGES_IN_PLACE=1
      make_caches_in_background
    fi
    echo "==== stage $name passed in $took"
    summary+=("$(printf '%-17s %s' "$name" "$took")")
    continue
  fi
  # A status of 124 or 137 from inside the stage (a test's own watchdog)
  # is a failure like any other; only the stage's clock tells an overrun.
  if { [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; } &&
     [ $((SECONDS - start)) -ge $((limit * 60)) ]; then
    echo "==== stage $name ran past its limit of $limit min and was stopped;" \
         "the lines above show what it was running"
  else
    echo "==== stage $name FAILED (status $status) after $took"
  fi
  summary+=("$(printf '%-17s %s FAILED' "$name" "$took")")
  printf '%s\n' "" "stage times:" "${summary[@]}"
  echo "error: stage $name failed" >&2
  exit 1
done
printf '%s\n' "" "stage times:" "${summary[@]}"
echo "all stages passed: ${selected[*]}"
