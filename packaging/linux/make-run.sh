#!/usr/bin/env bash
# Makes the per-user Linux installer Orvane-<version>-linux-x86_64.run, a
# self-extracting archive (Debian's makeself) that runs install.sh.
#
#   packaging/linux/make-run.sh BUILD OUTDIR [--exe FILE] [--version V] [--fast]
#
# BUILD is a Linux build folder (after `cmake --build`); its install rules lay
# out the payload. --exe packs another executable as orvane (with --version:
# a test build of another version); --fast compresses with gzip -1 instead of
# xz, for tests. Prints the installer's path.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "$1")"; out="$(realpath -m "$2")"; shift 2
exe="" version="" fast=0
while [ $# -gt 0 ]; do
  case "$1" in
    --exe) exe="$(realpath "$2")"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --fast) fast=1; shift ;;
    *) echo "usage: $0 BUILD OUTDIR [--exe FILE] [--version V] [--fast]" >&2; exit 2 ;;
  esac
done
[ -n "$version" ] || version="$(cat "$build/version.txt")"
work="$(mktemp -d -t orvane-run-XXXXXX)"
trap 'rm -rf "$work"' EXIT
payload="$work/orvane-$version"

cmake --install "$build" --prefix "$payload" --strip >/dev/null
# The installer lays the marker itself, once every file is in place.
rm -f "$payload/orvane.installed"
if [ -n "$exe" ]; then
  cp "$exe" "$payload/orvane"
  strip --strip-unneeded "$payload/orvane"
fi
printf '%s\n' "$version" > "$payload/version.txt"
cp "$here/install.sh" "$here/uninstall.sh" "$here/orvane.desktop.in" "$payload/"
chmod 755 "$payload/install.sh" "$payload/uninstall.sh"

# The Debian package of every shared library the program loads, so that the
# installer can name the packages of those a system lacks.
ldd "$payload/orvane" | python3 "$here/library_packages.py" > "$payload/libraries.txt"

mkdir -p "$out"
name="Orvane-$version-linux-x86_64.run"
if [ "$fast" = 1 ]; then compress=(--gzip --complevel 1); else compress=(--xz); fi
makeself --quiet --nox11 --sha256 --tar-quietly "${compress[@]}" --help-header "$here/help-header.txt" \
  "$payload" "$out/$name" "Orvane $version" ./install.sh >/dev/null
echo "$out/$name"
