#!/usr/bin/env bash
# The Windows stage of the test suite (scripts/test.sh runs it after the
# Linux tests; ORVN_SKIP_WINDOWS=1 skips it for quick local runs):
#   1. cross-build orvane.exe, the Windows test executables and the installer
#      (scripts/build-windows.sh; the libraries are cached between runs);
#   2. in a fresh Wine prefix (Debian's wine64, no display needed), the core
#      unit tests built for Windows, and HTTPS through WinHTTP against TLS
#      servers on 127.0.0.1 (a self-signed certificate, a test CA's);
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
tls_dir=""
tls_servers=()
cleanup() {
  for pid in ${tls_servers[@]+"${tls_servers[@]}"}; do kill "$pid" 2>/dev/null || true; done
  [ -z "$tls_dir" ] || rm -rf "$tls_dir"
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d true /f >/dev/null 2>&1

echo "== Windows unit tests under Wine"
(cd "$win_build" && wine ./orvane_win_tests.exe --gtest_brief=1)

# HTTPS through WinHTTP (WinHttpTls): two TLS servers on 127.0.0.1, one with
# a self-signed certificate, one with a certificate of a test CA; both are
# refused, then the second accepted while the test trusts its CA in the
# prefix's root store. Nothing leaves the machine; the machine's own trust
# store is not touched.
echo "== HTTPS under Wine"
tls_dir="$(mktemp -d -t orvane-tls-XXXXXX)"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$tls_dir/self.key" -out "$tls_dir/self.pem" >/dev/null 2>&1
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Orvane test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$tls_dir/ca.key" -out "$tls_dir/ca.pem" >/dev/null 2>&1
openssl req -new -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$tls_dir/server.key" \
  -out "$tls_dir/server.csr" >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$tls_dir/server.ext"
openssl x509 -req -in "$tls_dir/server.csr" -CA "$tls_dir/ca.pem" -CAkey "$tls_dir/ca.key" -CAcreateserial \
  -days 2 -extfile "$tls_dir/server.ext" -out "$tls_dir/server.pem" >/dev/null 2>&1
# -HTTP: "/ok" is answered with the file "ok", a whole HTTP answer.
printf 'HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok' >"$tls_dir/ok"
tls_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
untrusted_port="$(tls_port)"
trusted_port="$(tls_port)"
(cd "$tls_dir" && exec openssl s_server -quiet -HTTP -accept "127.0.0.1:$untrusted_port" -cert "$tls_dir/self.pem" \
  -key "$tls_dir/self.key") </dev/null >/dev/null 2>&1 &
tls_servers+=($!)
(cd "$tls_dir" && exec openssl s_server -quiet -HTTP -accept "127.0.0.1:$trusted_port" -cert "$tls_dir/server.pem" \
  -key "$tls_dir/server.key") </dev/null >/dev/null 2>&1 &
tls_servers+=($!)
for port in "$untrusted_port" "$trusted_port"; do
  for _ in $(seq 50); do
    python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" \
      2>/dev/null && break
    sleep 0.1
  done
done
# One process per test: the system reads the root store once per process.
for tls_test in AnUntrustedCertificateIsRefusedInWords ACertificateOfACATheSystemTrustsIsAccepted; do
  (cd "$win_build" && ORVN_TLS_UNTRUSTED_PORT="$untrusted_port" ORVN_TLS_TRUSTED_PORT="$trusted_port" \
    ORVN_TLS_TEST_CA="$(winepath -w "$tls_dir/ca.pem")" wine ./orvane_win_tests.exe --gtest_brief=1 \
    --gtest_filter="WinHttpTls.$tls_test")
done
for pid in "${tls_servers[@]}"; do kill "$pid" 2>/dev/null || true; done
tls_servers=()
rm -rf "$tls_dir"
tls_dir=""

echo "== orvane.exe under Wine, driven from Linux"
python3 tests/windows/drive_windows.py --source "$PWD" --linux-build "$linux_build" \
  --windows-build "$win_build" --installer "$installer" --prefix "$WINEPREFIX"
echo "== the self-update under Wine"
update_started=$SECONDS
ORVN_LINUX_BUILD_DIR="$linux_build" bash scripts/wine-update-test.sh "$win_build"
echo "the self-update took $((SECONDS - update_started)) s"
echo "== Windows stage done in $((SECONDS - started)) s"
