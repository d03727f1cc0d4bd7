#!/usr/bin/env bash
# Load on the local API with wrk: /api/status and /api/scan_result (the
# default scan's whole result, gzip accepted) at 1, 16, 64 and 400
# connections, with requests/s, p99 latency, the reply status and the
# program's peak memory (VmHWM) after each run.
#
#   bash bench/api_load.sh [build folder, default build] [seconds per run, default 5]
#
# LIVE=verify runs the load while a full verification of a Steam scenario
# asks the simulated Steam for order books and histories at its pace;
# LIVE=scan while scans of the whole catalogue follow one another (a scan
# stops a running verification, so the two take turns rather than overlap).
#
# Needs wrk (Debian package wrk). Runs the program headless against the
# simulated market on free local ports with a temporary data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-5}"
sim_build="${SIM_BUILD:-build}"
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
until curl -s -H "$host" "http://127.0.0.1:$port/api/status" | grep -q '"ready":true'; do sleep 0.1; done
curl -s -H "$host" -X POST -d '{}' "http://127.0.0.1:$port/api/scan" >/dev/null
until curl -s -H "$host" "http://127.0.0.1:$port/api/status" | grep -q '"running":false,"progress":1'; do sleep 0.1; done
size=$(curl -s -H "$host" "http://127.0.0.1:$port/api/scan_result?key=market%3Emarket" | wc -c)
echo "scan result: $size bytes; program pid $pid; live work: ${LIVE:-none}"

api() { curl -s -H "$host" -X POST -d "$2" "http://127.0.0.1:$port$1"; }
# "True" or "False"; "?" when the status did not answer (the connection
# limit may refuse it while the load runs).
running() {
  curl -s -H "$host" "http://127.0.0.1:$port/api/status" |
    python3 -c "import json,sys
try: print(json.load(sys.stdin)['$1']['running'])
except Exception: print('?')"
}
case "${LIVE:-}" in
  verify)
    api /api/scan '{"buy": "steam", "sell": "steam", "limit": 300}' >/dev/null
    until [ "$(running scan)" = False ]; do sleep 0.2; done
    api /api/verify_top '{"key": "steam>steam", "target": 0}' >/dev/null
    ;;
  scan)
    (while kill -0 "$pid" 2>/dev/null; do
       [ "$(running scan)" = False ] && api /api/scan '{"limit": 3000}' >/dev/null
       sleep 0.2
     done) &
    ;;
esac
echo "route connections requests/s p99 non-2xx peak_MiB"
for path in "/api/status" "/api/scan_result?key=market%3Emarket"; do
  for c in 1 16 64 400; do
    out=$(wrk -t "$(( c < 4 ? c : 4 ))" -c "$c" -d "${seconds}s" --latency -H "$host" -H "Accept-Encoding: gzip" \
      "http://127.0.0.1:$port$path" 2>&1)
    rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
    p99=$(echo "$out" | awk '$1=="99%" {print $2}')
    bad=$(echo "$out" | awk '/Non-2xx/ {print $NF}')
    hwm=$(awk '/VmHWM/ {printf "%.0f", $2/1024}' "/proc/$pid/status")
    live=""
    [ "${LIVE:-}" = verify ] && live=" verifying=$(running verify)"
    [ "${LIVE:-}" = scan ] && live=" scanning=$(running scan)"
    echo "$path $c $rps $p99 ${bad:-0} $hwm$live"
  done
done
