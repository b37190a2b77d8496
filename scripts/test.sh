#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test of kivo: the tests
# of the concurrent code (login, body checking) once more under
# ThreadSanitizer, the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the whole suite in a plain build.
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
