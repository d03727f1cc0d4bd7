#!/usr/bin/env bash
# Sets up a fresh machine, builds Orvane and runs the whole test suite:
# once in a normal build, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the concurrency tests (files named
# *concurrency_test.cc, tests named Concurrent*) under ThreadSanitizer (skip
# both sanitizer passes with ORVN_SKIP_SANITIZERS=1); last, the page in
# headless Chromium against the normal build (tests/browser).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

echo "== tests"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300)

if [ "${ORVN_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVN_SANITIZE=ON -DORVN_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j"$jobs"
  echo "== tests under the sanitizers"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j"$jobs" --timeout 600)

  echo "== concurrency tests under ThreadSanitizer"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVN_TSAN=ON -DORVN_BUILD_BENCH=OFF \
    -DORVN_TEST_ONLY=concurrency_test >/dev/null
  cmake --build build-tsan -j"$jobs" --target orvane_tests
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/../tests/tsan.supp" \
     ctest --output-on-failure -j"$jobs" --timeout 600 -R Concurrent)
fi

echo "== page tests in headless Chromium"
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error && ORVN_BUILD_DIR="$PWD/../../build" npm test)
