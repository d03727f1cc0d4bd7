#!/usr/bin/env bash
# Cross-builds Orvane for Windows on this Debian machine, in one command:
# the libraries (scripts/windows-deps.sh, cached between runs), orvane.exe,
# the Windows test executables and the installer "Orvane Setup {version}.exe".
#
#   bash scripts/build-windows.sh [--no-tests] [--no-installer] [FOLDER] [-DNAME=VALUE ...]
#
# The build folder is FOLDER, else ORVN_WIN_BUILD_DIR, else build-windows;
# the installer lands in it. -D settings go to CMake (e.g. -DORVN_VERSION=1.0.1
# -DORVN_UPDATE_KEY=<hex> for an update test). Prints the installer's path on
# its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=ON
installer=1
folder="${ORVN_WIN_BUILD_DIR:-build-windows}"
settings=()
for arg in "$@"; do
  case "$arg" in
    --no-tests) tests=OFF ;;
    --no-installer) installer=0 ;;
    -D*) settings+=("$arg") ;;
    -*) echo "usage: $0 [--no-tests] [--no-installer] [FOLDER] [-DNAME=VALUE ...]" >&2; exit 2 ;;
    *) folder="$arg" ;;
  esac
done

ORVN_WINDOWS=1 bash scripts/install-deps.sh
deps="$(bash scripts/windows-deps.sh | tail -1)"
build="$(realpath -m "$folder")"
jobs="${ORVN_JOBS:-$(nproc)}"

# -O2 without debug information, as the Linux build optimises.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DORVN_WIN_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DORVN_BUILD_TESTS="$tests" -DORVN_BUILD_BENCH=OFF ${settings[@]+"${settings[@]}"} >/dev/null
targets=(orvane)
[ "$tests" = ON ] && targets+=(orvane_win_tests fake_edge orvane-update-1.0.0 orvane-update-1.0.1)
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

if [ "$installer" -eq 1 ]; then
  version="$(cat "$build/version.txt")"
  stage="$build/stage"
  rm -rf "$stage"
  cmake --install "$build" --prefix "$stage" --strip >/dev/null
  x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.dll
  makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTDIR="$build" -DICON="$build/icons/orvane.ico" installer/orvane.nsi
  echo "$build/Orvane Setup $version.exe"
fi
