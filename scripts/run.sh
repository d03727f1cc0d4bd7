#!/usr/bin/env bash
# Sets up a fresh machine, builds Orvane and starts it. Arguments go to the
# program: none for the desktop window, --headless [--no-browser] to serve the
# page to a browser on http://127.0.0.1:${PORT:-8765}.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVN_BUILD_TESTS=OFF -DORVN_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target orvane
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting without a window (open the address below in a browser)."
  set -- --headless --no-browser
fi
exec ./build/orvane "$@"
