#!/usr/bin/env bash
# Load on the local API with wrk: /api/status and /api/scan_result (the
# default scan's whole result, gzip accepted) at 1, 16, 64 and 400
# connections, with requests/s, p99 latency, the replies that were not 2xx,
# wrk's socket errors (connect, read, write, time-out) and the program's peak
# memory (VmHWM) after each run.
#
#   bash bench/api_load.sh [BUILD ...] [SECONDS]
#
# Each BUILD is a build folder (default: build) holding orvane, or orvane.exe,
# which then runs under Wine. Given several, every build is started at once
# on its own port and data folder, and each run is made on every build in
# turn, so old and new are measured side by side on the same cores
# (bench/api_load.sh /work/old/build build). SECONDS per run, default 5.
#
# Settings (environment):
#   PROGRAM_CPUS  cores for the programs (taskset list, e.g. 0-3), default any
#   WRK_CPUS      cores for wrk (e.g. 4-5), default any
#   CONNECTIONS   default "1 16 64 400"
#   ROUTES        default "/api/status /api/scan_result?key=market%3Emarket"
#   SIM_BUILD     the build whose orvane-sim serves the market, default build
#   LIVE=verify   the load runs while a full verification of a Steam scenario
#                 asks the simulated Steam for order books and histories at its
#                 pace; LIVE=scan while scans of the whole catalogue follow one
#                 another (a scan stops a running verification, so the two
#                 take turns rather than overlap). Linux builds only.
#
# Needs wrk (Debian package wrk), and wine for a Windows build. Runs the
# programs headless against the simulated market on free local ports with
# temporary data folders.
set -euo pipefail
cd "$(dirname "$0")/.."
builds=()
seconds=5
for arg in "$@"; do
  if [[ "$arg" =~ ^[0-9]+$ ]]; then seconds="$arg"; else builds+=("$arg"); fi
done
[ ${#builds[@]} -gt 0 ] || builds=(build)
connections="${CONNECTIONS:-1 16 64 400}"
routes="${ROUTES:-/api/status /api/scan_result?key=market%3Emarket}"
sim_build="${SIM_BUILD:-build}"
pin_program=()
pin_wrk=()
[ -n "${PROGRAM_CPUS:-}" ] && pin_program=(taskset -c "$PROGRAM_CPUS")
[ -n "${WRK_CPUS:-}" ] && pin_wrk=(taskset -c "$WRK_CPUS")
wrk_cores=$("${pin_wrk[@]}" nproc)
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"$sim_build/orvane-sim" --port 0 --data tests/fixtures >"$work/sim.env" &
pids+=($!)
for _ in $(seq 1 200); do grep -q '^# ready' "$work/sim.env" 2>/dev/null && break; sleep 0.05; done
# shellcheck disable=SC1090
source <(grep '^export ORVN_URL_' "$work/sim.env")

ports=()
program_pids=()
wants_scan=0
[[ "$routes" == *scan_result* ]] && wants_scan=1
for i in "${!builds[@]}"; do
  b="${builds[$i]}"
  port=$((20000 + RANDOM % 20000))
  data="$work/data-$i"
  if [ -x "$b/orvane" ]; then
    ORVN_DATA_DIR="$data" PORT="$port" LANG=ru_RU.UTF-8 "${pin_program[@]}" "$b/orvane" --headless --no-browser \
      >"$work/out-$i" 2>&1 &
  elif [ -f "$b/orvane.exe" ]; then
    if [ -z "${WINEPREFIX:-}" ]; then
      export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
      wineboot -i >/dev/null 2>&1
    fi
    mkdir -p "$data"
    ORVN_DATA_DIR="Z:${data//\//\\}" ORVN_STATIC_DIR="Z:$(realpath static | tr / '\\')" PORT="$port" \
      "${pin_program[@]}" wine "$b/orvane.exe" --headless --no-browser >"$work/out-$i" 2>&1 &
  else
    echo "no orvane or orvane.exe in $b" >&2
    exit 2
  fi
  pids+=($!)
  ports+=("$port")
  program_pids+=($!)
done

host_of() { echo "Host: 127.0.0.1:${ports[$1]}"; }
url_of() { echo "http://127.0.0.1:${ports[$1]}$2"; }
for i in "${!builds[@]}"; do
  until curl -s -H "$(host_of "$i")" "$(url_of "$i" /api/status)" | grep -q '"ready":true'; do sleep 0.2; done
  if [ "$wants_scan" = 1 ]; then
    curl -s -H "$(host_of "$i")" -X POST -d '{}' "$(url_of "$i" /api/scan)" >/dev/null
    until curl -s -H "$(host_of "$i")" "$(url_of "$i" /api/status)" | grep -q '"running":false,"progress":1'; do
      sleep 0.2
    done
    size=$(curl -s -H "$(host_of "$i")" "$(url_of "$i" '/api/scan_result?key=market%3Emarket')" | wc -c)
    echo "${builds[$i]}: scan result $size bytes"
  fi
done

# The process whose memory counts: for a Windows build the one running
# orvane.exe under Wine.
memory_pid() {
  local pid="${program_pids[$1]}"
  if [ -f "${builds[$1]}/orvane.exe" ]; then
    local p
    for p in $(pgrep -f 'orvane\.exe' || true); do
      grep -q "PORT=${ports[$1]}" "/proc/$p/environ" 2>/dev/null && pid="$p"
    done
  fi
  echo "$pid"
}
peak_mib() { awk '/VmHWM/ {printf "%.0f", $2/1024}' "/proc/$(memory_pid "$1")/status" 2>/dev/null || echo "?"; }

api() { curl -s -H "$(host_of 0)" -X POST -d "$2" "$(url_of 0 "$1")"; }
# "True" or "False"; "?" when the status did not answer (the connection
# limit may refuse it while the load runs).
running() {
  curl -s -H "$(host_of 0)" "$(url_of 0 /api/status)" |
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
    (while kill -0 "${program_pids[0]}" 2>/dev/null; do
       [ "$(running scan)" = False ] && api /api/scan '{"limit": 3000}' >/dev/null
       sleep 0.2
     done) &
    pids+=($!)
    ;;
esac

echo "cores: programs ${PROGRAM_CPUS:-any}, wrk ${WRK_CPUS:-any}; ${seconds} s per run; live work: ${LIVE:-none}"
echo "build route connections requests/s p99 non-2xx socket_errors peak_MiB"
for path in $routes; do
  for c in $connections; do
    threads=$(( c < wrk_cores ? c : wrk_cores ))
    for i in "${!builds[@]}"; do
      out=$("${pin_wrk[@]}" wrk -t "$threads" -c "$c" -d "${seconds}s" --latency -H "$(host_of "$i")" \
        -H "Accept-Encoding: gzip" "$(url_of "$i" "$path")" 2>&1)
      rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
      p99=$(echo "$out" | awk '$1=="99%" {print $2}')
      bad=$(echo "$out" | awk '/Non-2xx/ {print $NF}')
      # "Socket errors: connect 0, read 515, write 0, timeout 0"
      errors=$(echo "$out" | awk '/Socket errors/ {gsub(",", ""); print "c" $4 "/r" $6 "/w" $8 "/t" $10}')
      live=""
      [ "${LIVE:-}" = verify ] && live=" verifying=$(running verify)"
      [ "${LIVE:-}" = scan ] && live=" scanning=$(running scan)"
      echo "${builds[$i]} $path $c ${rps:-?} ${p99:-?} ${bad:-0} ${errors:-0} $(peak_mib "$i")$live"
    done
  done
done
