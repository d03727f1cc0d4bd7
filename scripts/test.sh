#!/usr/bin/env bash
# Sets up a fresh machine, builds Orvane and runs the whole test suite:
# once in a normal build, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the concurrency tests (files named
# *concurrency_test.cc, tests named Concurrent*) under ThreadSanitizer (skip
# both sanitizer passes with ORVN_SKIP_SANITIZERS=1; the clang build of the
# first also checks the lock annotations, -Wthread-safety as errors); the
# Windows build, cross-built and tested under Wine (scripts/test-windows.sh;
# skip it with ORVN_SKIP_WINDOWS=1); last, the page in headless Chromium against the
# normal build (tests/browser).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVN_BUILD_TESTS=ON -DORVN_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$jobs"

echo "== tests"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 300)

bash scripts/test-windows.sh

if [ "${ORVN_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== build with clang: AddressSanitizer, UndefinedBehaviorSanitizer, the fuzz targets and the lock annotations"
  # One clang build serves the sanitized suite, the libFuzzer targets and
  # the thread-safety analysis (a lock annotation broken fails the build).
  # -O1 keeps the sanitized tests within a few times the normal ones (at -O0
  # the scans run forty times slower).
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DORVN_SANITIZE=ON -DORVN_FUZZ=ON -DORVN_THREAD_SAFETY=ON -DORVN_BUILD_TESTS=ON -DORVN_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j"$jobs" --target all fuzz_all
  echo "== tests under the sanitizers"
  # The reference scans run in two of their ten parameter sets here (all ten
  # in the normal pass above); the kill tests with fewer kills; the fault
  # tables of the verification and the Steam check only in the normal pass
  # (a minute each here: their code runs under the sanitizers in the
  # Verification and SteamCheck tests). The window mode returns from main,
  # so the leak check runs there too; tests/lsan.supp lists the desktop
  # libraries whose caches live as long as the process.
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 ORVN_KILL_ROUNDS=30 \
     LSAN_OPTIONS=suppressions=$PWD/../tests/lsan.supp \
     ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600 \
       -E 'ScannerAgainstReference.*(mix|budget|souvenir|sort|all_variants|float_pos|best)|VerificationFaults|SteamCheckFaults')

  echo "== fuzz targets, ${ORVN_FUZZ_SECONDS:-6} s each"
  ORVN_FUZZ_BUILD_DIR=build-asan bash scripts/fuzz.sh "${ORVN_FUZZ_SECONDS:-6}"

  echo "== concurrency tests under ThreadSanitizer"
  # -O1: a sixth less compile time than -O2, the same race reports.
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DORVN_TSAN=ON -DORVN_BUILD_TESTS=ON -DORVN_BUILD_BENCH=OFF \
    -DORVN_TEST_ONLY=concurrency_test -DORVN_TEST_PROGRAMS=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" --target orvane_tests
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/../tests/tsan.supp" \
     ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600 -R Concurrent)
fi

echo "== page tests in headless Chromium"
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error && ORVN_BUILD_DIR="$PWD/../../build" npm test)
