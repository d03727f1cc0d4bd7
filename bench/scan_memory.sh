#!/usr/bin/env bash
# Peak memory (VmHWM) of the program through a day's scans: one scan of each
# of six buy × sell scenarios, then six scans with limit 3000, each result
# read as the page reads it (the whole result and its table form), against
# the simulated market. Prints VmHWM and VmRSS at ready, after the six
# scenarios and after the large scans; exits 1 when the peak passes
# MAX_MIB (default 250).
#
#   bash bench/scan_memory.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
sim_build="${SIM_BUILD:-build}"
max_mib="${MAX_MIB:-250}"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

"$sim_build/orvane-sim" --port 0 --data tests/fixtures >"$work/sim.env" &
for _ in $(seq 1 200); do grep -q '^# ready' "$work/sim.env" 2>/dev/null && break; sleep 0.05; done
# shellcheck disable=SC1090
source <(grep '^export ORVN_URL_' "$work/sim.env")
port=$((20000 + RANDOM % 20000))
ORVN_DATA_DIR="$work/data" PORT="$port" LANG=ru_RU.UTF-8 "$build/orvane" --headless --no-browser >"$work/out" 2>&1 &
pid=$!
host="Host: 127.0.0.1:$port"
base="http://127.0.0.1:$port"
until curl -s -H "$host" "$base/api/status" | grep -q '"ready":true'; do
  # A program that did not start (a port taken by chance) ends the bench.
  kill -0 "$pid" 2>/dev/null || { echo "the program ended before it was ready:"; cat "$work/out"; exit 1; }
  sleep 0.1
done

mem() { awk -v at="$1" '/VmHWM/ {h=$2} /VmRSS/ {r=$2} END {printf "%-28s VmHWM %4.0f MiB  VmRSS %4.0f MiB\n", at, h/1024, r/1024}' "/proc/$pid/status"; }
scan_idle() {
  curl -s -H "$host" "$base/api/status" | python3 -c "import json,sys; print(json.load(sys.stdin)['scan']['running'])"
}
scan() {  # buy sell [limit]
  local body="{\"buy\": \"$1\", \"sell\": \"$2\"${3:+, \"limit\": $3}}"
  curl -s -H "$host" -X POST -d "$body" "$base/api/scan" >/dev/null
  sleep 0.1
  until [ "$(scan_idle)" = False ]; do sleep 0.1; done
  local key="$1%3E$2"
  curl -s -H "$host" -H "Accept-Encoding: gzip" "$base/api/scan_result?key=$key" >/dev/null
  curl -s -H "$host" -H "Accept-Encoding: gzip" "$base/api/scan_result?key=$key&view=table" >/dev/null
}
scenarios=("market market" "steam steam" "best best" "market steam" "steam market" "order steam")

mem "ready"
for s in "${scenarios[@]}"; do scan $s; done
mem "after six scenarios"
for s in "${scenarios[@]}"; do scan $s 3000; done
mem "after six scans of 3000"
peak=$(awk '/VmHWM/ {printf "%.0f", $2/1024}' "/proc/$pid/status")
if [ "$peak" -gt "$max_mib" ]; then
  echo "peak $peak MiB is above $max_mib MiB"
  exit 1
fi
