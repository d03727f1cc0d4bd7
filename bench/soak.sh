#!/usr/bin/env bash
# Soak: the program runs HOURS simulated hours (default 48) on a fast clock
# against the simulated market, with the auto-scan every hour (a scan of
# steam>steam and the verification of its best rows), the price loops, trade
# holds ending all through the run (two due notices an hour, over the
# simulated Telegram) and a page polling /api/status about once a second of
# real time. Every half second of real time it samples the program's
# resident memory (VmRSS), open descriptors (/proc/PID/fd) and threads
# (/proc/PID/task), then prints a table of the simulated hours (each hour's
# median, with its low and high) and a verdict: the level at the end (the
# median of the last six hours' medians) within 10 % of the level after the
# first hour (that of hours 2-7), for each of the three (for the two counts,
# within one as well). A scan or a verification in progress lifts one
# sample; a leak lifts the level.
#
#   bash bench/soak.sh [BUILD] [HOURS]
#
# BUILD is a Linux build folder holding orvane and orvane-sim (default:
# build). Settings (environment):
#   SPEED         how many times faster the clocks of both run (default 180:
#                 48 hours in 16 minutes; ORVN_CLOCK_SPEED, at most 1000)
#   PROGRAM_CPUS  cores for the program (taskset list), default any
#   KEEP=1        keep the work folder (data folder, logs, samples)
#
# The program and the simulator share one clock (ORVN_CLOCK_SPEED and
# ORVN_CLOCK_FROM), which the program accepts only as a development build
# with every outside service on this machine. The task scheduler is a
# stand-in systemctl in the work folder, so no timer reaches the user's own
# systemd; desktop notices have no bus and are off, Telegram gets them.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
hours="${2:-48}"
speed="${SPEED:-180}"
pin=()
[ -n "${PROGRAM_CPUS:-}" ] && pin=(taskset -c "$PROGRAM_CPUS")
for tool in curl python3; do command -v "$tool" >/dev/null || { echo "soak: needs $tool" >&2; exit 2; }; done

work="$(mktemp -d -t orvane-soak-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "${KEEP:-}" = 1 ]; then echo "soak: work folder kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# One fast clock for both processes, from now on.
from=$(date +%s)
export ORVN_CLOCK_SPEED="$speed" ORVN_CLOCK_FROM="$from"
# The time on that clock, in Unix seconds.
fast_now() { python3 -c "import time; print('%.3f' % ($from + (time.time() - $from) * $speed))"; }

mkdir -p "$work/bin" "$work/config" "$work/share" "$work/data"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/systemctl"
chmod 755 "$work/bin/systemctl"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share" PATH="$work/bin:$PATH"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"

"$build/orvane-sim" --port 0 --data tests/fixtures >"$work/sim.env" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 1 200); do grep -q '^# ready' "$work/sim.env" 2>/dev/null && break; sleep 0.05; done
grep -q '^# ready' "$work/sim.env" || { cat "$work/sim.err" >&2; exit 1; }
# shellcheck disable=SC1090
source <(grep '^export ORVN_URL_' "$work/sim.env")
sim="${ORVN_URL_MARKET%/*}"
token="123456789:sim-bot-token_Example-Key"  # the simulator's own bot
curl -s -o /dev/null -X POST -d "{\"token\": \"$token\", \"chat_id\": 501, \"first_name\": \"Soak\"}" \
  "$sim/_sim/telegram/write"

cat >"$work/data/settings.json" <<EOF
{"lang": "ru", "tg_token": "$token", "tg_chat_id": 501, "notify_windows": false,
 "auto_on": true, "auto_hours": 1, "auto_key": "steam>steam", "auto_min_roi": 0.01}
EOF

ORVN_DATA_DIR="$work/data" PORT=0 LANG=ru_RU.UTF-8 "${pin[@]}" "$build/orvane" --headless --no-browser \
  >"$work/program.out" 2>"$work/program.err" &
program=$!
pids+=("$program")
# The ready line names the port the program bound.
port=""
for _ in $(seq 1 600); do
  port=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/program.out" 2>/dev/null | head -1 | cut -d: -f3) || true
  [ -n "$port" ] && break
  kill -0 "$program" 2>/dev/null || { cat "$work/program.err" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "soak: the program named no port" >&2; exit 1; }
host="Host: 127.0.0.1:$port"
base="http://127.0.0.1:$port"
for _ in $(seq 1 600); do
  curl -s -H "$host" "$base/api/status" | grep -q '"ready":true' && break
  kill -0 "$program" 2>/dev/null || { cat "$work/program.err" >&2; exit 1; }
  sleep 0.2
done
grep -q "ORVN_CLOCK_SPEED" "$work/program.err" && head -1 "$work/program.err" >&2
grep -q '"ready":true' <(curl -s -H "$host" "$base/api/status") || { echo "soak: the program did not get ready" >&2; exit 1; }

# Two trade holds end in every simulated hour of the run.
start=$(fast_now)
python3 - "$base" "$port" "$start" "$hours" <<'EOF'
import json, sys, urllib.request
base, port, start, hours = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
for i in range(2 * hours):
    contract = {"buy": "market", "sell": "market", "cost": 1.0, "ev": 2.0, "profit": 1.0,
                "spec": [{"name": "Soak-%d" % i, "variant": "normal", "float": 0.2, "count": 10}],
                "outputs": []}
    body = json.dumps({"contract": contract, "unlock_at": start + 1800 * (i + 1)}).encode()
    req = urllib.request.Request(base + "/api/journal/add", data=body,
                                 headers={"Host": "127.0.0.1:" + port, "Content-Type": "application/json"})
    urllib.request.urlopen(req).read()
EOF

# The page: a status read about once a second.
(
  while kill -0 "$program" 2>/dev/null; do
    curl -s -o /dev/null -H "$host" "$base/api/status" || true
    sleep 1
  done
) &
pids+=($!)

# The figures of the moment: rss_kib descriptors threads.
figures() {
  local rss
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$program/status" 2>/dev/null) || return 1
  [ -n "$rss" ] || return 1
  echo "$rss $(ls "/proc/$program/fd" | wc -l) $(ls "/proc/$program/task" | wc -l)"
}

echo "soak: $hours simulated hours at ${speed}x ($(python3 -c "print(round($hours * 3600 / $speed / 60, 1))") real minutes), program pid $program" >&2
# One line per sample (every half second of real time): hour rss_kib fds
# threads; one line per hour's end: hour auto_last messages.
: >"$work/samples"
: >"$work/hours"
for h in $(seq 1 "$hours"); do
  target=$(python3 -c "print($start + $h * 3600)")
  while :; do
    now=$(fast_now)
    got=$(figures) || { echo "soak: the program ended in hour $h" >&2; cat "$work/program.err" >&2; exit 1; }
    echo "$h $got" >>"$work/samples"
    python3 -c "import sys; sys.exit(0 if $now < $target else 1)" || break
    sleep 0.5
  done
  auto=$(curl -s -H "$host" "$base/api/status" |
    python3 -c 'import json,sys; print(int(json.load(sys.stdin)["auto"]["last"] or 0))' 2>/dev/null || echo 0)
  messages=$(curl -s "$sim/_sim/messages" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))' 2>/dev/null || echo 0)
  echo "$h $auto $messages" >>"$work/hours"
  tail -1 "$work/samples" |
    awk '{ printf "soak: hour %d: %.1f MiB, %d descriptors, %d threads\n", $1, $2 / 1024, $3, $4 }' >&2
done
peak=$(awk '/^VmHWM/ {print $2}' "/proc/$program/status")
journal=$(curl -s -H "$host" "$base/api/journal" |
  python3 -c 'import json,sys; d=json.load(sys.stdin); e=d.get("entries", d) if isinstance(d, dict) else d; print(sum(1 for x in e if x.get("notified")), len(e))' 2>/dev/null || echo "? ?")
auto_state=$(curl -s -H "$host" "$base/api/status" | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["auto"], ensure_ascii=False))' 2>/dev/null || echo "?")
cpu=$(awk '{printf "%.0f", ($14 + $15) / 100}' "/proc/$program/stat")

python3 - "$work/samples" "$work/hours" "$peak" "$journal" "$cpu" "$start" "$auto_state" <<'EOF'
import statistics, sys
samples, hour_ends = {}, {}
for line in open(sys.argv[1]):
    h, rss, fds, threads = map(int, line.split())
    samples.setdefault(h, []).append((rss, fds, threads))
for line in open(sys.argv[2]):
    h, auto, messages = map(int, line.split())
    hour_ends[h] = (auto, messages)
peak_kib, (notified, entries), cpu, start, auto_state = int(sys.argv[3]), sys.argv[4].split(), sys.argv[5], float(sys.argv[6]), sys.argv[7]
mib = lambda k: k / 1024.0
hours = sorted(samples)
rows = {}
print("| Simulated hour | RSS median (MiB) | RSS low-high (MiB) | Descriptors median (most) | Threads median (most) | Auto-scan's last run (h) | Messages sent |")
print("|---:|---:|---:|---:|---:|---:|---:|")
for h in hours:
    s = samples[h]
    col = lambda i: [x[i] for x in s]
    rows[h] = (statistics.median(col(0)), statistics.median(col(1)), statistics.median(col(2)))
    auto, messages = hour_ends.get(h, (0, 0))
    last = "%.1f" % ((auto - start) / 3600) if auto > start else "-"
    print("| %d | %.1f | %.1f-%.1f | %g (%d) | %g (%d) | %s | %d |" % (h, mib(rows[h][0]), mib(min(col(0))), mib(max(col(0))),
          rows[h][1], max(col(1)), rows[h][2], max(col(2)), last, messages))
# The level after the first hour (the hours' medians of hours 2-7) against
# the level at the end (those of the last six hours).
after = hours[1:7] or hours
end = hours[-6:]
flat = True
print()
print("| Figure | After the first hour (hours %d-%d) | At the end (hours %d-%d) | Change | Highest hour |" % (after[0], after[-1], end[0], end[-1]))
print("|---|---:|---:|---:|---:|")
for name, i, fmt in (("RSS", 0, lambda v: "%.1f MiB" % mib(v)), ("Descriptors", 1, lambda v: "%g" % v), ("Threads", 2, lambda v: "%g" % v)):
    a = statistics.median(rows[h][i] for h in after)
    e = statistics.median(rows[h][i] for h in end)
    high = max(hours[1:] or hours, key=lambda h: rows[h][i])
    change = 100.0 * (e - a) / a
    print("| %s | %s | %s | %+.1f %% | %s (hour %d) |" % (name, fmt(a), fmt(e), change, fmt(rows[high][i]), high))
    # Descriptors and threads are small counts: one more or less (a request
    # in flight, a handler thread that has not ended yet) is within.
    if abs(change) > 10 and not (i > 0 and abs(e - a) <= 1):
        flat = False
print()
auto_runs = len({a for a, _ in hour_ends.values() if a > start})
print("Peak memory (VmHWM) %.1f MiB; program CPU %s s; %d auto-scan runs seen at the hours' ends; %s of %s trade holds announced; %d messages delivered."
      % (mib(peak_kib), cpu, auto_runs, notified, entries, hour_ends.get(hours[-1], (0, 0))[1]))
print("Auto-scan at the end: %s" % auto_state)
print("Verdict: %s" % ("flat: RSS, descriptors and threads at the end within 10 % of their level after the first hour" if flat
                       else "GREW: a figure at the end is more than 10 % off its level after the first hour"))
sys.exit(0 if flat else 1)
EOF
