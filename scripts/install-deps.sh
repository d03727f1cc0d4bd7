#!/usr/bin/env bash
# Installs every system package Orvane needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  clang libclang-rt-14-dev
  libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev zlib1g-dev libboost-dev
  libzip-dev libqrencode-dev libssl-dev libicu-dev libnotify-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev wrk
  xvfb xauth chromium fonts-wqy-microhei
  imagemagick x11-utils
  dbus librsvg2-bin zbar-tools
  makeself desktop-file-utils lintian openssl file dpkg-dev
)

# The Windows cross-build and its tests under Wine (scripts/build-windows.sh,
# scripts/test-windows.sh); left out with ORVN_SKIP_WINDOWS=1 unless a
# Windows build asks for them (ORVN_WINDOWS=1).
if [ "${ORVN_WINDOWS:-0}" = 1 ] || [ "${ORVN_SKIP_WINDOWS:-0}" != 1 ]; then
  PACKAGES+=(
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev libgcrypt-mingw-w64-dev googletest
    nsis wine wine64
  )
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node.js with npm runs the browser tests; some machines carry a vendor build
# that already includes npm, so only ask Debian for it when neither is present.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
