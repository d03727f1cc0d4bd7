#!/usr/bin/env bash
# The whole update path of the Windows build under Wine: version 1.0.0,
# installed by its installer into a fresh Wine prefix, finds version 1.0.1 on
# the simulated update site, downloads and verifies its installer, starts it
# with its four switches and ends itself; the installer replaces the program
# and starts it again, and the new version answers /api/status.
#
# Both versions are built trusting a key made for this run only; the
# simulator signs its manifest with that key.
#
#   scripts/wine-update-test.sh
#
# WINDOWS_BUILD names the Windows build script of the repository, called as
#   $WINDOWS_BUILD <build folder> -DORVN_VERSION=<version> -DORVN_UPDATE_KEY=<hex>
# which must leave the installer "Orvane Setup <version>.exe" in the build
# folder. ORVN_BUILD_DIR is the Linux build with orvane-sim (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# The program the installer starts again opens its window: give Wine a display.
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a bash "$0" "$@"; fi

WINDOWS_BUILD=${WINDOWS_BUILD:-scripts/build-windows.sh}
LINUX_BUILD=${ORVN_BUILD_DIR:-build}
OLD=1.0.0
NEW=1.0.1
API_PORT=18765      # the old program, headless
WINDOW_PORT=18766   # the program the installer starts again (window mode)

[ -x "$WINDOWS_BUILD" ] || { echo "no Windows build script at $WINDOWS_BUILD (set WINDOWS_BUILD)" >&2; exit 2; }
[ -x "$LINUX_BUILD/orvane-sim" ] || { echo "build the simulator first: cmake --build $LINUX_BUILD" >&2; exit 2; }

WORK=$(mktemp -d /tmp/orvane-wine-update.XXXXXX)
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all
SIM_PID=""
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

step() { echo "== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
wait_for() {  # wait_for <seconds> <command...>
  local until=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $until ] || return 1; sleep 0.5; done
}

step "a signing key for this run"
openssl genpkey -algorithm ed25519 -out "$WORK/update-key.pem" 2>/dev/null
KEY=$(openssl pkey -in "$WORK/update-key.pem" -pubout -outform DER | tail -c 32 | xxd -p -c 64)

step "the Windows build, $OLD and $NEW, trusting that key"
for v in $OLD $NEW; do
  "$WINDOWS_BUILD" "$WORK/win-$v" -DORVN_VERSION=$v -DORVN_UPDATE_KEY="$KEY"
  [ -f "$WORK/win-$v/Orvane Setup $v.exe" ] || fail "no installer for $v"
done

step "install $OLD into a fresh Wine prefix"
wineboot -i >/dev/null 2>&1
wine "$WORK/win-$OLD/Orvane Setup $OLD.exe" /SILENT /SUPPRESSMSGBOXES /NORESTART
LOCALAPPDATA_UNIX=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
EXE="$LOCALAPPDATA_UNIX/Programs/Orvane/orvane.exe"
[ -f "$EXE" ] || fail "the installer did not lay out $EXE"

step "the simulated update site offering $NEW"
"$ROOT/$LINUX_BUILD/orvane-sim" --port 0 --data demo --update-key "$WORK/update-key.pem" \
  --update-version $NEW --installer "$WORK/win-$NEW/Orvane Setup $NEW.exe" > "$WORK/sim.out" 2>&1 &
SIM_PID=$!
wait_for 30 grep -q '^# ready' "$WORK/sim.out" || fail "the simulator did not start: $(cat "$WORK/sim.out")"
[ "$(sed -n 's/^# update key: //p' "$WORK/sim.out")" = "$KEY" ] || fail "the simulator signs with another key"
# shellcheck disable=SC1090
source <(grep '^export ORVN_URL_' "$WORK/sim.out")

step "$OLD, installed, finds $NEW and installs it"
export PORT=$API_PORT ORVN_PORT=$WINDOW_PORT
wine "$EXE" --headless --no-browser > "$WORK/old.out" 2>&1 &
OLD_PID=$!
api() { curl -sf "http://127.0.0.1:$1$2" "${@:3}"; }
wait_for 60 api $API_PORT /api/status -o /dev/null || fail "$OLD did not answer"
STATE=$(api $API_PORT '/api/update?check=1')
echo "$STATE" | python3 -c 'import json,sys; s=json.load(sys.stdin); assert s["available"] and s["latest"]=="'$NEW'" and s["can_install"], s' \
  || fail "no installable update: $STATE"
api $API_PORT /api/update -X POST -d '{}' -o /dev/null || fail "the install was refused"
wait_for 120 bash -c "! kill -0 $OLD_PID 2>/dev/null" || fail "$OLD did not end after starting the installer"
wait "$OLD_PID" && CODE=0 || CODE=$?
[ "$CODE" = 0 ] || fail "$OLD ended with code $CODE"

step "the installer replaced the program and started $NEW again"
version_is_new() {
  api $WINDOW_PORT /api/status | python3 -c 'import json,sys; sys.exit(json.load(sys.stdin)["version"]!="'$NEW'")'
}
wait_for 180 version_is_new || fail "$NEW does not answer /api/status on port $WINDOW_PORT"
echo "ok: $OLD updated itself to $NEW under Wine"
