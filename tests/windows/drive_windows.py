#!/usr/bin/env python3
"""The Windows build under Wine, driven over loopback from the Linux side.

Run by scripts/test-windows.sh with a fresh Wine prefix. Against one Linux
orvane-sim it checks:
  - orvane.exe --headless --no-browser from an empty data folder under a
    Cyrillic folder name: start-up to ready, the system language from Windows;
  - /api/skins with Cyrillic and Chinese queries, one evaluation and the
    default scan, each equal to what the Linux build answers on the same data
    (scan results entry for entry, timing fields aside);
  - the installer run silently into the prefix, the installed orvane.exe
    recognised as the installed build (errors.log in its data folder), its
    window through Microsoft Edge in app mode (a stand-in, fake_edge.exe: Wine
    has no Edge) and the fallback when Edge fails, a silent reinstall with
    /RELAUNCH=1 that starts the program again, and the uninstaller that
    leaves the data folder;
  - the damaged-file and bad-request tables of hostile_cases.py, each case
    the same on both builds (hostile_checks.py);
  - the window's end: no thread the program started (they are named
    "orvn:...") is left when main returns.
Prints one line per check and "N passed, N failed" at the end; exits 1 when
any check failed.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

# Times of the run itself: how long a scan took, when a result was saved or
# priced, when each price list was fetched.
TIMING_FIELDS = {"seconds", "saved_at"}
TIMING_IN = {"priced_with": {"at", "lists"}}
CHECKS = {"passed": 0, "failed": 0}


def check(name, ok, detail=""):
    CHECKS["passed" if ok else "failed"] += 1
    print(("ok    " if ok else "FAIL  ") + name + ("" if ok or not detail else ": " + detail), flush=True)
    return ok


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wine_path(path):
    """A Linux path as Wine shows it: the root folder is drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def request(port, path, body=None, timeout=30):
    url = "http://127.0.0.1:%d%s" % (port, path)
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method="GET" if body is None else "POST")
    if body is not None:
        req.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, json.loads(r.read().decode("utf-8"))
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("utf-8", "replace")


def port_answers(port):
    """Whether something accepts connections on the loopback port."""
    with socket.socket() as s:
        s.settimeout(2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_for(pred, timeout, step=0.2):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = pred()
            if value:
                return value
        except (OSError, ValueError):
            pass
        time.sleep(step)
    return None


def strip_timing(value):
    if isinstance(value, dict):
        return {k: strip_timing({kk: vv for kk, vv in v.items() if kk not in TIMING_IN[k]}
                                if k in TIMING_IN and isinstance(v, dict) else v)
                for k, v in value.items() if k not in TIMING_FIELDS}
    if isinstance(value, list):
        return [strip_timing(v) for v in value]
    return value


def first_difference(a, b, where="$"):
    if type(a) is not type(b):
        return "%s: %.200r against %.200r" % (where, a, b)
    if isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b:
                return "%s.%s only on one side" % (where, k)
            d = first_difference(a[k], b[k], where + "." + k)
            if d:
                return d
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return "%s: %d entries against %d" % (where, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, "%s[%d]" % (where, i))
            if d:
                return d
        return None
    return None if a == b else "%s: %.200r against %.200r" % (where, a, b)


class Program:
    """One running program, Linux or Windows, stopped by stop()."""

    def __init__(self, cmd, env, log_path):
        self.log_path = log_path
        self.log = open(log_path, "wb")
        # A process group of its own, so that stop() ends what it started too
        # (xvfb-run's display and program).
        self.proc = subprocess.Popen(cmd, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, start_new_session=True)

    def stop(self):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.proc.wait(10)
                if sig == signal.SIGTERM:
                    time.sleep(0.5)  # the rest of the group
            except subprocess.TimeoutExpired:
                pass
        self.log.close()

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


def start_sim(linux_build, work):
    env_file = os.path.join(work, "sim.env")
    with open(env_file, "w") as out:
        proc = subprocess.Popen([os.path.join(linux_build, "orvane-sim"), "--port", "0"], stdout=out,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def ready_text():
        text = open(env_file).read()
        return text if "# ready" in text else None

    text = wait_for(ready_text, 20)
    if not text:
        proc.kill()
        raise SystemExit("orvane-sim did not start")
    urls = {}
    for line in text.splitlines():
        if line.startswith("export ORVN_URL_"):
            k, v = line[len("export "):].split("=", 1)
            urls[k] = v
    return proc, urls


def wait_ready(port, timeout):
    stages = []

    def ready():
        _, s = request(port, "/api/status", timeout=5)
        if not stages or stages[-1] != s["loading"]["stage"]:
            stages.append(s["loading"]["stage"])
        if s["loading"]["error"]:
            raise SystemExit("start-up failed: %s" % s["loading"]["error"])
        return s if s["loading"]["ready"] else None

    return wait_for(ready, timeout, 0.1), stages


def scan(port, timeout):
    status, _ = request(port, "/api/scan", {})
    if status != 200:
        return None
    done = wait_for(lambda: not request(port, "/api/status", timeout=5)[1]["scan"]["running"], timeout, 0.5)
    if not done:
        return None
    return request(port, "/api/scan_result?key=" + urllib.parse.quote("market>market"), timeout=60)[1]


def russian_env(urls, work):
    """The environment of both builds, and whether it is Russian.

    Russian on both systems: Linux reads LANG; Wine makes the locale the
    Windows user-interface language that GetUserDefaultUILanguage reports,
    and needs it installed to read the environment as UTF-8: it is made in
    a folder of this run (LOCPATH), the machine's locales stay as they are."""
    base = dict(os.environ, **urls)
    locales = os.path.join(work, "locales")
    os.makedirs(locales, exist_ok=True)
    if not os.path.isdir(os.path.join(locales, "ru_RU.UTF-8")):
        subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8", os.path.join(locales, "ru_RU.UTF-8")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    russian = os.path.isdir(os.path.join(locales, "ru_RU.UTF-8"))
    if russian:
        base.update(LOCPATH=locales, LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8")
    else:
        base.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
    return base, russian


def compare_builds(args, urls, work):
    base, russian = russian_env(urls, work)
    runs = {}
    linux_dir = os.path.join(work, "linux", "data")
    win_dir = os.path.join(work, "Пользователь Windows", "данные")
    for kind, data in (("linux", linux_dir), ("windows", win_dir)):
        port = free_port()
        env = dict(base, PORT=str(port))
        if kind == "linux":
            # Its trade-hold timers go to a home folder of this run, never
            # the user's own.
            home = os.path.join(work, "linux", "home")
            os.makedirs(home, exist_ok=True)
            env.update(ORVN_DATA_DIR=data, ORVN_STATIC_DIR=os.path.join(args.source, "static"),
                       HOME=home, XDG_CONFIG_HOME="", XDG_DATA_HOME="")
            cmd = [os.path.join(args.linux_build, "orvane"), "--headless", "--no-browser"]
        else:
            env.update(ORVN_DATA_DIR=wine_path(data), ORVN_STATIC_DIR=wine_path(os.path.join(args.source, "static")))
            cmd = ["wine", os.path.join(args.windows_build, "orvane.exe"), "--headless", "--no-browser"]
        started = time.monotonic()
        runs[kind] = {"port": port, "data": data, "started": started,
                      "program": Program(cmd, env, os.path.join(work, kind + ".log"))}

    try:
        for kind, run in runs.items():
            status, stages = wait_ready(run["port"], 180)
            run["status"] = status
            check("%s: ready from an empty data folder (%.1f s, stages %s)"
                  % (kind, time.monotonic() - run["started"], " > ".join(stages)), status is not None,
                  run["program"].output()[-2000:])
        if not all(r.get("status") for r in runs.values()):
            return
        win, lin = runs["windows"], runs["linux"]
        want = "ru" if russian else "en"
        check("windows: the system language comes from Windows (%s)" % want, win["status"]["lang"] == want,
              str(win["status"]["lang"]))
        check("linux and windows start in the same language", win["status"]["lang"] == lin["status"]["lang"])
        check("windows: the data folder under a Cyrillic name holds the downloaded lists",
              os.path.isfile(os.path.join(win["data"], "skins.json")) and
              os.path.isfile(os.path.join(win["data"], "market_prices.json")))
        for key in ("skins", "collections", "market_items", "steam_items"):
            check("same %s on both" % key, win["status"][key] == lin["status"][key],
                  "%r against %r" % (win["status"][key], lin["status"][key]))

        def search(q):
            return {k: request(r["port"], "/api/skins?q=" + urllib.parse.quote(q))[1] for k, r in runs.items()}

        for q in ("КРАСН", "красн", "ak-47 | БУЙ"):
            found = search(q)
            check("/api/skins?q=%s: the same %d results on both" % (q, len(found["linux"])),
                  len(found["linux"]) > 0 and found["windows"] == found["linux"],
                  first_difference(found["windows"], found["linux"]) or "no results")

        scans = {}
        for kind, run in runs.items():
            scans[kind] = scan(run["port"], 900)
            check("%s: the default scan finished" % kind, bool(scans[kind] and scans[kind].get("results")))
        if not all(scans.values()):
            return
        a, b = strip_timing(scans["windows"]), strip_timing(scans["linux"])
        check("the default scan: %d results equal entry for entry" % len(b["results"]), a == b,
              first_difference(a, b))

        best = scans["linux"]["results"][0]
        body = {"spec": best["spec"], "buy": "market", "sell": "market", "min_out_volume": 5}
        evals = {k: request(r["port"], "/api/evaluate", body) for k, r in runs.items()}
        a, b = strip_timing(list(evals["windows"])), strip_timing(list(evals["linux"]))
        check("one evaluation: the same answer on both", evals["linux"][0] == 200 and a == b,
              first_difference(a, b))

        # Chinese names after a language change, searched by Chinese text.
        for r in runs.values():
            request(r["port"], "/api/lang", {"lang": "zh"})
        named = wait_for(lambda: [x for x in request(lin["port"], "/api/skins?q=AK")[1]
                                  if any("\u4e00" <= c <= "\u9fff" for c in x["name"])], 60)
        if check("the Linux build names skins in Chinese after the language change", bool(named)):
            chinese = "".join(c for c in named[0]["name"] if "\u4e00" <= c <= "\u9fff")[:2]
            zh = {k: request(r["port"], "/api/skins?q=" + urllib.parse.quote(chinese))[1] for k, r in runs.items()}
            check("/api/skins?q=%s: the same %d results on both" % (chinese, len(zh["linux"])),
                  len(zh["linux"]) > 0 and zh["windows"] == zh["linux"], first_difference(zh["windows"], zh["linux"]))
    finally:
        for r in runs.values():
            r["program"].stop()


def thread_lists(output):
    """The thread lists of ORVN_TEST_THREADS: {"start": set, "end": set}."""
    lists, into = {}, None
    for line in output.splitlines():
        m = re.match(r"threads at the (start|end): \d+$", line.strip())
        if m:
            into = lists.setdefault(m.group(1), set())
        elif into is not None and line.startswith("  "):
            into.add(line.strip())
        else:
            into = None
    return lists


def run_wine(args, cmd, env, timeout):
    return subprocess.run(["wine"] + cmd, env=env, timeout=timeout, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def installer_checks(args, urls, work):
    env = dict(os.environ, **urls)
    env.pop("ORVN_DATA_DIR", None)
    env.pop("ORVN_STATIC_DIR", None)
    user = os.environ.get("USER") or "root"
    local = os.path.join(args.prefix, "drive_c", "users", user, "AppData", "Local")
    home = os.path.join(local, "Programs", "Orvane")
    data = os.path.join(home, "data")
    menu = os.path.join(args.prefix, "drive_c", "users", user, "AppData", "Roaming", "Microsoft", "Windows",
                        "Start Menu", "Programs", "Orvane.lnk")

    r = run_wine(args, [args.installer, "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART"], env, 120)
    laid = [n for n in ("orvane.exe", "libzip.dll", "libqrencode.dll", "zlib1.dll", "libgcrypt-20.dll",
                        "uninstall.exe", os.path.join("static", "index.html"), os.path.join("static", "i18n.json"))
            if os.path.isfile(os.path.join(home, n))]
    check("the installer ran silently into %%LOCALAPPDATA%%\\Programs\\Orvane (%d of 8 files)" % len(laid),
          r.returncode == 0 and len(laid) == 8, r.stdout.decode("utf-8", "replace")[-1000:])
    check("the installer made the Start-menu shortcut", os.path.isfile(menu))
    check("the installer created no data folder", not os.path.exists(data))
    # The uninstall entry: the version, and the program's own files in KiB.
    q = run_wine(args, ["reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane"],
                 env, 60)
    entry = q.stdout.decode("utf-8", "replace")
    size = re.search(r"EstimatedSize\s+REG_DWORD\s+0x([0-9a-fA-F]+)", entry)
    files = [os.path.join(home, n) for n in os.listdir(home) if os.path.isfile(os.path.join(home, n))]
    files += [os.path.join(home, "static", n) for n in os.listdir(os.path.join(home, "static"))]
    kib = sum(os.path.getsize(f) for f in files) / 1024
    check("the uninstall entry carries the version and EstimatedSize, the program's files in KiB (%.0f)" % kib,
          re.search(r"DisplayVersion\s+REG_SZ\s+" + re.escape(
              os.path.basename(args.installer)[len("Orvane Setup "):-len(".exe")]) + r"\s", entry) and bool(size) and
          abs(int(size.group(1), 16) - kib) <= len(files) + 1, entry)

    # The window: Edge in app mode on the page, the program living as long
    # as the window.
    edge_log = os.path.join(work, "edge.log")
    env.update(ORVN_EDGE=wine_path(os.path.join(args.windows_build, "fake_edge.exe")), FAKE_EDGE_LOG=wine_path(edge_log),
               FAKE_EDGE_SECONDS="4", FAKE_EDGE_EXIT="0")
    started = time.monotonic()
    r = run_wine(args, [os.path.join(home, "orvane.exe")], dict(env, ORVN_TEST_THREADS="1"), 120)
    lasted = time.monotonic() - started
    log = open(os.path.join(data, "errors.log"), encoding="utf-8").read() if os.path.isfile(
        os.path.join(data, "errors.log")) else ""
    # The list at the start goes to the console, the one at the end to
    # errors.log (the installed build's output goes there once it runs).
    lists = thread_lists(r.stdout.decode("utf-8", "replace") + "\n" + log)
    left = lists.get("end", set()) - lists.get("start", set())
    own = sorted(t for t in left if " orvn:" in t)
    check("the window's end leaves none of the program's threads (%d other new threads: %s)"
          % (len(left) - len(own), ", ".join(sorted(left)) or "none"),
          "start" in lists and "end" in lists and not own, "left: %s" % own)
    check("the installed orvane.exe is the installed build: errors.log in its data folder with the start header",
          "===== запуск " in log, log[-500:])
    edge = open(edge_log, encoding="utf-8").read() if os.path.isfile(edge_log) else ""
    check("the window is Edge in app mode on the local page with its own profile and size",
          "--app=\"http://127.0.0.1:" in edge and "--window-size=1360,880" in edge and
          "Programs\\Orvane\\data\\edge" in edge, edge)
    check("the page loaded in the window", "page: <!doctype html" in edge.lower(), edge)
    check("the program ended with its window (%.1f s, code %d)" % (lasted, r.returncode),
          r.returncode == 0 and 4 <= lasted < 60 and not os.path.exists(os.path.join(data, "window_error.log")))

    # Edge that fails, or that hands the page to another Edge and closes at
    # once: the trace in window_error.log, the page in the default browser
    # and the message box, which keeps the server for the browser page until
    # OK (under a virtual display the box stays up).
    cmd = ["wine", os.path.join(home, "orvane.exe")]
    if shutil.which("xvfb-run"):
        cmd = ["xvfb-run", "-a"] + cmd
    wlog = os.path.join(data, "window_error.log")
    for seconds, code, trace in (("0.5", "3", "Microsoft Edge ended with code 3"),
                                 ("0.2", "0", "Microsoft Edge closed at once")):
        env.update(FAKE_EDGE_SECONDS=seconds, FAKE_EDGE_EXIT=code, ORVN_PORT=str(free_port()))
        p = Program(cmd, env, os.path.join(work, "fallback.log"))
        try:
            got = wait_for(lambda: os.path.isfile(wlog) and trace in open(wlog, encoding="utf-8").read(), 60)
            check("an Edge that %s leaves its trace in window_error.log" %
                  ("fails" if code != "0" else "closes at once"), bool(got))
            if shutil.which("xvfb-run"):
                alive = wait_for(lambda: request(int(env["ORVN_PORT"]), "/api/status", timeout=5)[0] == 200, 30)
                check("behind the message box the server keeps serving the browser page",
                      bool(alive) and p.proc.poll() is None, p.output()[-800:])
        finally:
            p.stop()
            # The next start claims the same data folder: it finds it free
            # only once this program is gone, which under Wine can outlast
            # the stop of its process group.
            wait_for(lambda: not port_answers(int(env["ORVN_PORT"])), 30)
    env.pop("ORVN_PORT")

    # A fixed port in use: the failure in errors.log and on screen, never a
    # silent exit (under a virtual display the error box stays up).
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        env["ORVN_PORT"] = str(taken.getsockname()[1])
        mark = len(open(os.path.join(data, "errors.log"), encoding="utf-8").read())
        p = Program(cmd, env, os.path.join(work, "port.log"))
        try:
            said = wait_for(lambda: "cannot bind" in open(os.path.join(data, "errors.log"),
                                                          encoding="utf-8").read()[mark:], 60)
            check("a port in use is written to errors.log", bool(said))
            if shutil.which("xvfb-run"):
                time.sleep(2)
                check("a port in use is shown in an error box, not a silent exit", p.proc.poll() is None)
        finally:
            p.stop()
    env.pop("ORVN_PORT")

    # The updater's silent reinstall with a relaunch: the program starts again.
    with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as f:
        f.write('{\n "lang": "en"\n}')
    env.update(FAKE_EDGE_SECONDS="2", FAKE_EDGE_EXIT="0")
    before = edge_log_lines(edge_log)
    r = run_wine(args, [args.installer, "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/RELAUNCH=1"], env, 120)
    relaunched = wait_for(lambda: edge_log_lines(edge_log) > before, 60)
    check("a silent reinstall with /RELAUNCH=1 starts the program again", r.returncode == 0 and bool(relaunched))
    check("the reinstall kept the data folder", os.path.isfile(os.path.join(data, "settings.json")))
    wait_for(lambda: not program_running(args, env), 30)

    # The uninstaller removes the program and leaves the data.
    r = run_wine(args, [os.path.join(home, "uninstall.exe"), "/S"], env, 120)
    gone = wait_for(lambda: not os.path.exists(os.path.join(home, "orvane.exe")), 60)
    check("the uninstaller removes the program, its libraries, page and shortcut",
          bool(gone) and not os.path.exists(os.path.join(home, "libzip.dll")) and
          not os.path.exists(os.path.join(home, "static")) and not os.path.exists(menu))
    check("the uninstaller leaves the data folder", os.path.isfile(os.path.join(data, "settings.json")) and
          os.path.isfile(os.path.join(data, "errors.log")))


def edge_log_lines(path):
    if not os.path.isfile(path):
        return 0
    return sum(1 for line in open(path, encoding="utf-8") if line.startswith("cmd: "))


def program_running(args, env):
    """Whether the installed orvane.exe runs: Wine's processes carry their
    Windows command line."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cmdline = open("/proc/%s/cmdline" % pid, "rb").read().decode("utf-8", "replace")
        except OSError:
            continue
        if "Programs\\Orvane\\orvane.exe" in cmdline or "Programs/Orvane/orvane.exe" in cmdline:
            return True
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--linux-build", required=True)
    ap.add_argument("--windows-build", required=True)
    ap.add_argument("--installer", required=True)
    ap.add_argument("--prefix", required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="orvane-wine-")
    sim, urls = start_sim(args.linux_build, work)
    try:
        compare_builds(args, urls, work)
        installer_checks(args, urls, work)
        # The damaged-file and bad-request tables, on both builds (the module
        # reaches this one's checks under its own name). After the installer:
        # its message-box checks see the prefix as they always have.
        sys.modules.setdefault("drive_windows", sys.modules[__name__])
        import hostile_checks
        hostile_checks.run(args, urls, work, ["linux", "windows"])
    finally:
        sim.terminate()
        sim.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    print("windows: %d passed, %d failed" % (CHECKS["passed"], CHECKS["failed"]))
    sys.exit(1 if CHECKS["failed"] else 0)


if __name__ == "__main__":
    main()
