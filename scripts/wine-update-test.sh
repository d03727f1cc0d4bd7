#!/usr/bin/env bash
# The whole update path of the Windows build under Wine: version 1.0.0,
# installed by its installer, finds version 1.0.1 on the simulated update
# site, downloads and verifies its installer, starts it with its four switches
# and ends itself; the installer replaces the program and starts it again, and
# the new version answers /api/status.
#
# Both versions come from the Windows build folder itself: its test programs
# orvane-update-1.0.0.exe and orvane-update-1.0.1.exe (the build's objects
# linked with another version and the build folder's own key,
# update-test/key.pem, with which the simulator signs its manifest), each
# packed by the NSIS script into its installer. scripts/test-windows.sh runs
# this after the other Windows tests, in its Wine prefix.
#
#   scripts/wine-update-test.sh [WINDOWS_BUILD]
#
# WINDOWS_BUILD defaults to build-windows (made by scripts/build-windows.sh
# with its tests); ORVN_LINUX_BUILD_DIR is the Linux build with orvane-sim
# (default build). WINEPREFIX, when set, is the prefix to use (it must not
# hold an installed Orvane; 1.0.1 stays installed there); otherwise a fresh
# one is made and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
WIN_BUILD="$(realpath -m "${1:-${ORVN_WIN_BUILD_DIR:-build-windows}}")"
LINUX_BUILD="$(realpath -m "${ORVN_LINUX_BUILD_DIR:-build}")"
OLD=1.0.0
NEW=1.0.1
for f in "$WIN_BUILD/orvane-update-$OLD.exe" "$WIN_BUILD/orvane-update-$NEW.exe" "$WIN_BUILD/update-test/key.pem" \
         "$WIN_BUILD/stage/orvane.exe" "$WIN_BUILD/fake_edge.exe" "$LINUX_BUILD/orvane-sim"; do
  [ -f "$f" ] || { echo "missing $f: run scripts/build-windows.sh (with its tests) and the Linux build first" >&2; exit 2; }
done

WORK=$(mktemp -d -t orvane-wine-update-XXXXXX)
own_prefix=0
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="$WORK/prefix"
  own_prefix=1
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
SIM_PID=""
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  [ "$own_prefix" = 1 ] && { wineserver -k 2>/dev/null || true; }
  rm -rf "$WORK"
}
trap cleanup EXIT

step() { echo "== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
wait_for() {  # wait_for <seconds> <command...>
  local until=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $until ] || return 1; sleep 0.5; done
}
api() { curl -sf --max-time 10 "http://127.0.0.1:$1$2" "${@:3}"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

step "the installers of $OLD and $NEW from the build's test programs"
for v in $OLD $NEW; do
  stage="$WORK/stage-$v"
  cp -R "$WIN_BUILD/stage" "$stage"
  x86_64-w64-mingw32-strip -o "$stage/orvane.exe" "$WIN_BUILD/orvane-update-$v.exe"
  makensis -V1 -DVERSION=$v -DSTAGE="$stage" -DOUTDIR="$WORK" -DICON="$WIN_BUILD/icons/orvane.ico" installer/orvane.nsi
  [ -f "$WORK/Orvane Setup $v.exe" ] || fail "no installer for $v"
done

[ "$own_prefix" = 1 ] && { wineboot -i >/dev/null 2>&1; wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d true /f >/dev/null 2>&1; }
step "install $OLD silently"
wine "$WORK/Orvane Setup $OLD.exe" /SILENT /SUPPRESSMSGBOXES /NORESTART
LOCALAPPDATA_UNIX=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
EXE="$LOCALAPPDATA_UNIX/Programs/Orvane/orvane.exe"
[ -f "$EXE" ] || fail "the installer did not lay out $EXE"

step "the simulated update site offering $NEW"
"$LINUX_BUILD/orvane-sim" --port 0 --data demo --update-key "$WIN_BUILD/update-test/key.pem" \
  --update-version $NEW --installer "$WORK/Orvane Setup $NEW.exe" > "$WORK/sim.out" 2>&1 &
SIM_PID=$!
wait_for 30 grep -q '^# ready' "$WORK/sim.out" || fail "the simulator did not start: $(cat "$WORK/sim.out")"
# shellcheck disable=SC1090
source <(grep '^export ORVN_URL_' "$WORK/sim.out")

step "$OLD finds $NEW and installs it"
API_PORT=$(free_port)      # the old program, headless
WINDOW_PORT=$(free_port)   # the program the installer starts again, in window mode
# The program started again opens its window in the stand-in for Edge, which
# keeps it running for a minute.
export PORT=$API_PORT ORVN_PORT=$WINDOW_PORT ORVN_EDGE="$(winepath -w "$WIN_BUILD/fake_edge.exe" 2>/dev/null)" \
  FAKE_EDGE_SECONDS=60 FAKE_EDGE_EXIT=0
wine "$EXE" --headless --no-browser > "$WORK/old.out" 2>&1 &
OLD_PID=$!
wait_for 60 api $API_PORT /api/status -o /dev/null || fail "$OLD did not answer"
STATE=$(api $API_PORT '/api/update?check=1')
echo "$STATE" | python3 -c 'import json,sys; s=json.load(sys.stdin); assert s["available"] and s["latest"]=="'$NEW'" and s["can_install"], s' \
  || fail "no installable update: $STATE"
api $API_PORT /api/update -X POST -H 'Content-Type: application/json' -d '{}' -o /dev/null || fail "the install was refused"
wait_for 120 bash -c "! kill -0 $OLD_PID 2>/dev/null" || fail "$OLD did not end after starting the installer"
wait "$OLD_PID" && CODE=0 || CODE=$?
[ "$CODE" = 0 ] || fail "$OLD ended with code $CODE"

step "the installer replaced the program and started $NEW again"
version_is_new() {
  api $WINDOW_PORT /api/status | python3 -c 'import json,sys; sys.exit(json.load(sys.stdin)["version"]!="'$NEW'")'
}
wait_for 120 version_is_new || fail "$NEW does not answer /api/status on port $WINDOW_PORT"
echo "ok: $OLD updated itself to $NEW under Wine in $((SECONDS - started)) s"

# The new version ends with the prefix's Wine server (this script's own
# prefix, or scripts/test-windows.sh's at its end); it stays installed there.
wine taskkill /f /im orvane.exe >/dev/null 2>&1 || true
