#!/usr/bin/env bash
# Peak memory under concurrency: scans of every scenario (limit 3000) one
# after another, language switches, price refreshes and reads of the status
# and of the scan results, all at once for SECONDS, against the simulated
# market. Prints, per build, the counts of each kind of request and the
# program's peak memory (VmHWM) at the end; exits 1 when a build's peak
# passes MAX_MIB (default 400).
#
#   bash bench/concurrency_memory.sh [BUILD ...] [SECONDS]
#
# Each BUILD is a Linux build folder holding orvane (default: build); they are
# measured one after another. SECONDS per build, default 60. Needs curl and
# wrk. PROGRAM_CPUS (a taskset list) pins the program.
set -euo pipefail
cd "$(dirname "$0")/.."
builds=()
seconds=60
for arg in "$@"; do
  if [[ "$arg" =~ ^[0-9]+$ ]]; then seconds="$arg"; else builds+=("$arg"); fi
done
[ ${#builds[@]} -gt 0 ] || builds=(build)
max_mib="${MAX_MIB:-400}"
over=0
pin=()
[ -n "${PROGRAM_CPUS:-}" ] && pin=(taskset -c "$PROGRAM_CPUS")

work="$(mktemp -d -t orvane-memory-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

sim_build="${SIM_BUILD:-${builds[0]}}"
"$sim_build/orvane-sim" --port 0 --data tests/fixtures >"$work/sim.env" &
pids+=($!)
for _ in $(seq 1 200); do grep -q '^# ready' "$work/sim.env" 2>/dev/null && break; sleep 0.05; done
# shellcheck disable=SC1090
source <(grep '^export ORVN_URL_' "$work/sim.env")

for b in "${builds[@]}"; do
  port=$((20000 + RANDOM % 20000))
  data="$work/data-$(basename "$(dirname "$(realpath "$b")")")-$RANDOM"
  ORVN_DATA_DIR="$data" PORT="$port" LANG=ru_RU.UTF-8 "${pin[@]}" "$b/orvane" --headless --no-browser \
    >"$work/out" 2>&1 &
  program=$!
  pids+=("$program")
  host="Host: 127.0.0.1:$port"
  base="http://127.0.0.1:$port"
  until curl -s -H "$host" "$base/api/status" | grep -q '"ready":true'; do
    # A program that did not start (a port taken by chance) ends the bench.
    kill -0 "$program" 2>/dev/null || { echo "the program ended before it was ready:"; cat "$work/out"; exit 1; }
    sleep 0.2
  done
  end=$((SECONDS + seconds))
  post() { curl -s -o /dev/null -w '%{http_code}\n' -H "$host" -X POST -d "$2" "$base$1" || true; }
  (
    n=0
    while [ $SECONDS -lt $end ]; do
      for s in "market market" "market steam" "steam market" "steam steam" "order steam" "best best"; do
        set -- $s
        post /api/scan "{\"buy\": \"$1\", \"sell\": \"$2\", \"limit\": 3000}" >/dev/null
        until curl -s -H "$host" "$base/api/status" | grep -q '"scan":{[^}]*"running":false'; do sleep 0.1; done
        n=$((n + 1))
        [ $SECONDS -lt $end ] || break
      done
    done
    echo "$n" >"$work/scans"
  ) &
  scans=$!
  (
    n=0
    while [ $SECONDS -lt $end ]; do
      for l in en zh ru; do post /api/lang "{\"lang\": \"$l\"}" >/dev/null; n=$((n + 1)); done
    done
    echo "$n" >"$work/langs"
  ) &
  langs=$!
  (
    n=0
    while [ $SECONDS -lt $end ]; do post /api/refresh_market '{}' >/dev/null; n=$((n + 1)); done
    echo "$n" >"$work/refreshes"
  ) &
  refreshes=$!
  reads=0
  while [ $SECONDS -lt $end ]; do
    for route in /api/status "/api/scan_result?key=market%3Emarket" "/api/scan_result?key=steam%3Esteam"; do
      got=$(wrk -t2 -c16 -d2s -H "$host" -H "Accept-Encoding: gzip" "$base$route" 2>/dev/null |
        awk '/requests in/ {print $1}')
      reads=$((reads + ${got:-0}))
    done
  done
  wait "$scans" "$langs" "$refreshes"
  peak=$(awk '/VmHWM/ {printf "%.0f", $2/1024}' "/proc/$program/status")
  echo "$b: ${seconds} s: scans $(cat "$work/scans"), language switches $(cat "$work/langs"), refreshes $(cat "$work/refreshes"), reads $reads; peak memory ${peak} MiB"
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  if [ "$peak" -gt "$max_mib" ]; then
    echo "$b: peak $peak MiB is above $max_mib MiB"
    over=1
  fi
done
exit "$over"
