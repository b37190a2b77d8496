#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test of kivo: the tests
# of the concurrent code (login, body checking) once more under
# ThreadSanitizer, the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the whole suite in a plain build, the fuzz
# targets briefly, kivo against kivo-sandbox with a real login, then the
# Windows build of the suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_SANITIZE=thread
cmake --build build-tsan --target kivo kivo_login_tests kivo_client_tests
ctest --test-dir build-tsan -R sanitized --output-on-failure

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_SANITIZE=address,undefined
cmake --build build-asan --target kivo kivo_short_limit kivo_tests
ctest --test-dir build-asan -R '^kivo_tests$' --output-on-failure

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure

# Every parser of outside input, fuzzed briefly after replaying its corpus.
bash scripts/fuzz.sh 3

# kivo and kivo-sandbox of the "sandbox" preset, checked together with a
# real login.
cmake --preset sandbox
cmake --build --preset sandbox
bash testing/sandbox_test.sh build-sandbox

bash scripts/test-windows.sh build-windows
