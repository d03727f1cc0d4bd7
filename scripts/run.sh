#!/usr/bin/env bash
# Sets up a fresh machine, builds Orvane and starts it. Arguments go to the
# program: none for the desktop window, --headless [--no-browser] to serve the
# page to a browser on http://127.0.0.1:${PORT:-8765}.
#
# --demo first (bash scripts/run.sh --demo [arguments]) runs it against the
# simulated market (orvane-sim) on a free local port instead of the real
# services, with a fresh data folder that is removed at exit: no network and
# no keys needed.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
if [ "${1:-}" = "--demo" ]; then
  demo=1
  shift
fi

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVN_BUILD_TESTS=OFF -DORVN_BUILD_BENCH=OFF >/dev/null
targets=(orvane)
[ "$demo" -eq 1 ] && targets+=(orvane-sim)
cmake --build build -j"$(nproc)" --target "${targets[@]}"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting without a window (open the address below in a browser)."
  set -- --headless --no-browser
fi
[ "$demo" -eq 1 ] || exec ./build/orvane "$@"

# The simulator prints the ORVN_URL_* lines that point the program at it,
# then "# ready".
demo_dir="$(mktemp -d -t orvane-demo-XXXXXX)"
./build/orvane-sim --port 0 >"$demo_dir/sim.env" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; rm -rf "$demo_dir"' EXIT
for _ in $(seq 1 200); do
  grep -q '^# ready' "$demo_dir/sim.env" && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "orvane-sim did not start" >&2; exit 1; }
  sleep 0.05
done
grep -q '^# ready' "$demo_dir/sim.env" || { echo "orvane-sim did not start in time" >&2; exit 1; }
# shellcheck disable=SC1090
source <(grep '^export ORVN_URL_' "$demo_dir/sim.env")
export ORVN_DATA_DIR="$demo_dir/data"
mkdir -p "$ORVN_DATA_DIR"
# The simulated Skinstrack accepts the key "demo".
printf '{\n "skinstrack_key": "demo"\n}' >"$ORVN_DATA_DIR/settings.json"
grep '^# ready' "$demo_dir/sim.env" | sed 's/^# ready: /Simulated market: /'
echo "Demo data folder: $ORVN_DATA_DIR (removed at exit)"
./build/orvane "$@"
