#!/usr/bin/env bash
# Builds the libraries of the Windows build with Debian's MinGW-w64 cross
# toolchain, from Debian's own packages and source packages only:
#   - libzip and libqrencode from the original tarballs of their Debian source
#     packages (apt-get source), as DLLs;
#   - GoogleTest from Debian's googletest sources (/usr/src/googletest);
#   - the single cpp-httplib header from its Debian source package (the test
#     fakes use it on Windows too);
#   - nlohmann/json's headers, and Boost's (Beast and Asio, header-only, for
#     the local API's transport), copied into a private include folder
#     (pointing the cross compiler at /usr/include would pull in glibc's
#     headers).
# zlib and libgcrypt come ready-built from libz-mingw-w64-dev and
# libgcrypt-mingw-w64-dev in the toolchain's sysroot.
#
# The result is cached outside the build tree, under
# ${ORVN_CACHE_DIR:-$HOME/.cache/orvane-build}/windows-deps/<key>, where the
# key covers this script, the source versions and the compiler, so CI on the
# same machine reuses it. Prints the prefix on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

triplet=x86_64-w64-mingw32
cache_root="${ORVN_CACHE_DIR:-$HOME/.cache/orvane-build}/windows-deps"
jobs="${ORVN_JOBS:-$(nproc)}"

# The source versions are those of the Linux build's own -dev packages.
src_version() { dpkg-query -W -f='${source:Version}' "$1"; }
libzip_ver="$(src_version libzip-dev)"
qrencode_ver="$(src_version libqrencode-dev)"
httplib_ver="$(src_version libcpp-httplib-dev)"
gtest_ver="$(src_version googletest)"
json_ver="$(src_version nlohmann-json3-dev)"
boost_ver="$(src_version libboost-dev)"
cc_ver="$($triplet-g++-posix -dumpfullversion)"

key="$(printf '%s\n' "$(sha256sum "$repo/scripts/windows-deps.sh" "$repo/cmake/mingw-w64-x86_64.cmake")" \
  "$libzip_ver" "$qrencode_ver" "$httplib_ver" "$gtest_ver" "$json_ver" "$boost_ver" "$cc_ver" | sha256sum | cut -c1-16)"
prefix="$cache_root/$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "windows-deps: $*" >&2; }
work="$(mktemp -d -t orvane-windeps-XXXXXX)"
trap 'rm -rf "$work"' EXIT
# Built in place (pkg-config and CMake files name their prefix); the marker
# says it is whole, so an interrupted build is started over.
stage="$prefix"
rm -rf "$stage"
mkdir -p "$stage"/{include,lib,bin}

# Debian's source packages need a deb-src line; add one for the release in
# use when there is none.
if ! grep -rqs '^\(Types: *deb-src\|deb-src \)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  log "adding a deb-src line"
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO tee /etc/apt/sources.list.d/orvane-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $SUDO apt-get update -qq
fi

# The original tarball is what counts: a source package's Debian tarball may
# be missing from the archive, so apt-get's exit code is not trusted, only the
# tarball it leaves.
fetch_orig() {
  local pkg="$1" ver="$2" upstream="${2%-*}"
  upstream="${upstream#*:}"
  local dir="$cache_root/sources"
  mkdir -p "$dir"
  local tarball
  tarball="$(ls "$dir/${pkg}_${upstream}.orig.tar."* 2>/dev/null | head -1 || true)"
  if [ -z "$tarball" ]; then
    log "downloading the source package $pkg $ver"
    (cd "$dir" && apt-get source --download-only "$pkg=$ver" >/dev/null 2>&1 || true)
    tarball="$(ls "$dir/${pkg}_${upstream}.orig.tar."* 2>/dev/null | head -1 || true)"
  fi
  [ -n "$tarball" ] || { log "no original tarball of $pkg $ver"; exit 1; }
  mkdir -p "$work/$pkg"
  tar -xf "$tarball" -C "$work/$pkg" --strip-components=1
  echo "$work/$pkg"
}

cmake_cross() {
  local src="$1" build="$2"
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DORVN_WIN_DEPS="$stage" \
    -DCMAKE_INSTALL_PREFIX="$stage" "$@" >"$build.log" 2>&1 || { cat "$build.log" >&2; exit 1; }
  cmake --build "$build" -j"$jobs" >>"$build.log" 2>&1 || { tail -50 "$build.log" >&2; exit 1; }
  cmake --install "$build" >>"$build.log" 2>&1 || { tail -50 "$build.log" >&2; exit 1; }
}

log "libzip $libzip_ver"
src="$(fetch_orig libzip "$libzip_ver")"
cmake_cross "$src" "$work/libzip-build" -DBUILD_SHARED_LIBS=ON \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DZLIB_INCLUDE_DIR=/usr/$triplet/include -DZLIB_LIBRARY=/usr/$triplet/lib/libz.dll.a

log "libqrencode $qrencode_ver"
src="$(fetch_orig qrencode "$qrencode_ver")"
cmake_cross "$src" "$work/qrencode-build" -DBUILD_SHARED_LIBS=ON -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DWITHOUT_PNG=ON

log "GoogleTest $gtest_ver"
cmake_cross /usr/src/googletest "$work/gtest-build" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF

log "cpp-httplib $httplib_ver (header)"
src="$(fetch_orig cpp-httplib "$httplib_ver")"
cp "$src/httplib.h" "$stage/include/"

log "nlohmann/json $json_ver (headers)"
cp -r /usr/include/nlohmann "$stage/include/"
mkdir -p "$stage/share/cmake/nlohmann_json"
cp /usr/share/cmake/nlohmann_json/*.cmake "$stage/share/cmake/nlohmann_json/"

log "Boost $boost_ver (headers)"
cp -r /usr/include/boost "$stage/include/"

# The DLLs the program loads, in one folder: ours, and Debian's zlib and
# libgcrypt.
mv "$stage"/lib/*.dll "$stage/bin/" 2>/dev/null || true
cp /usr/$triplet/lib/zlib1.dll /usr/$triplet/lib/libwinpthread-1.dll /usr/$triplet/bin/libgcrypt-20.dll /usr/$triplet/bin/libgpg-error-0.dll "$stage/bin/"

touch "$prefix/.complete"
log "done: $prefix"
echo "$prefix"
