#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (tests/fuzz) and runs each for a
# bounded time from its corpus in the repository (tests/fuzz/corpus/<target>;
# new inputs go to a scratch folder, the repository's corpus is only read).
#
#   bash scripts/fuzz.sh [seconds per target, default 10] [target ...]
#
# Prints the executions of each target; a finding (crash, sanitizer report,
# an exception of the wrong kind) fails the run and leaves its input in
# <build>/findings/. ORVN_FUZZ_BUILD_DIR names a clang build folder already
# configured with ORVN_FUZZ=ON (the test command's sanitizer build); without
# it, build-fuzz is configured here.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
shift || true
jobs=$(nproc)

build="${ORVN_FUZZ_BUILD_DIR:-}"
if [ -z "$build" ]; then
  build=build-fuzz
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVN_FUZZ=ON \
    -DORVN_BUILD_TESTS=OFF -DORVN_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$jobs" --target fuzz_all

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$t")"); done
fi
mkdir -p "$build/findings"
failed=0
for t in "${targets[@]}"; do
  scratch="$(mktemp -d)"
  corpus="tests/fuzz/corpus/$t"
  mkdir -p "$corpus"
  log="$build/findings/$t.log"
  dict=()
  [ -f "tests/fuzz/${t#fuzz_}.dict" ] && dict=(-dict="tests/fuzz/${t#fuzz_}.dict")
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/fuzz/$t" "$scratch" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=65536 ${dict[@]+"${dict[@]}"} -print_final_stats=1 -artifact_prefix="$build/findings/$t-" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "$t: $runs executions, no finding"
  else
    echo "$t: FINDING (see $log)"
    tail -n 30 "$log"
    failed=1
  fi
  rm -rf "$scratch"
done
exit $failed
