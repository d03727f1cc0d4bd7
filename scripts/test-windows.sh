#!/usr/bin/env bash
# The Windows stage of the test suite (scripts/test.sh runs it after the
# Linux tests; ORVN_SKIP_WINDOWS=1 skips it for quick local runs):
#   1. cross-build orvane.exe, the Windows test executables and the installer
#      (scripts/build-windows.sh; the libraries are cached between runs);
#   2. in a fresh Wine prefix (Debian's wine64, no display needed), the core
#      unit tests built for Windows;
#   3. orvane.exe driven over loopback from the Linux side against the Linux
#      orvane-sim, compared with the Linux build, then installed silently and
#      started as the installed build (tests/windows/drive_windows.py);
#   4. the self-update end to end: 1.0.0 installed, updating itself to 1.0.1
#      through the simulated update site (scripts/wine-update-test.sh, with
#      the build's test programs of both versions).
# Needs the Linux build (ORVN_LINUX_BUILD_DIR, default build) with orvane
# and orvane-sim.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${ORVN_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "== Windows stage skipped (ORVN_SKIP_WINDOWS=1)"
  exit 0
fi
linux_build="$(realpath -m "${ORVN_LINUX_BUILD_DIR:-build}")"
if [ ! -x "$linux_build/orvane" ] || [ ! -x "$linux_build/orvane-sim" ]; then
  echo "the Windows stage needs the Linux build in $linux_build (orvane, orvane-sim)" >&2
  exit 1
fi

started=$SECONDS
echo "== Windows cross-build"
installer="$(bash scripts/build-windows.sh | tail -1)"
win_build="$(dirname "$installer")"
echo "built $(basename "$installer") in $((SECONDS - started)) s"

# A fresh prefix per run; Wine's own Mono and Gecko are not wanted (and not
# downloadable here); without its debugger a crashing program ends with a
# failing exit code instead of 0. The prefix's default browser opens nothing.
WINEPREFIX="$(mktemp -d -t orvane-wineprefix-XXXXXX)"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d true /f >/dev/null 2>&1

echo "== Windows unit tests under Wine"
(cd "$win_build" && wine ./orvane_win_tests.exe --gtest_brief=1)

echo "== orvane.exe under Wine, driven from Linux"
python3 tests/windows/drive_windows.py --source "$PWD" --linux-build "$linux_build" \
  --windows-build "$win_build" --installer "$installer" --prefix "$WINEPREFIX"
echo "== the self-update under Wine"
update_started=$SECONDS
ORVN_LINUX_BUILD_DIR="$linux_build" bash scripts/wine-update-test.sh "$win_build"
echo "the self-update took $((SECONDS - update_started)) s"
echo "== Windows stage done in $((SECONDS - started)) s"
