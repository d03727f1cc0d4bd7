#!/usr/bin/env python3
"""The damaged-file and bad-request tables (hostile_cases.py) run against the
Linux build and orvane.exe under Wine, case for case.

Damaged files are packed into as few starts as possible (no file twice in one
data folder); every start runs on both builds at once, each in a fresh data
folder under a Cyrillic name. A case passes when both builds become ready,
answer /api/status, and do with the file what the table says (set aside under
the dated name with its bytes intact and the line in the error log, or read
as missing and left), and when they answer the first change of a list file
alike. The bad requests go over raw sockets to the programs of the first
start; both builds must answer each with the table's status and error text.
The first start also makes the problem report (its data folder holds files
under non-Latin names) and takes requests reset halfway and a crowd of idle
connections.

Run by drive_windows.py against its orvane-sim; on its own it starts its own
simulator, for the Linux build alone or, with --windows-build, for both (in
the Wine prefix of WINEPREFIX):
  python3 tests/windows/hostile_checks.py --source . --linux-build build [--windows-build build-windows]
"""
import argparse
import json
import os
import re
import shutil
import socket
import struct
import sys
import tempfile
import time
import zipfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_windows as dw  # noqa: E402
import hostile_cases as hc  # noqa: E402

ASIDE = re.compile(r"\.damaged-\d{8}-\d{6}$")


def distinct_ports(n):
    held = []
    try:
        for _ in range(n):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            held.append(s)
        return [s.getsockname()[1] for s in held]
    finally:
        for s in held:
            s.close()


def groups_of(cases):
    """Cases packed into starts, each file at most once per start."""
    groups = []
    for c in cases:
        for g in groups:
            if all(o["file"] != c["file"] for o in g):
                g.append(c)
                break
        else:
            groups.append([c])
    return groups


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class Build:
    """How one build is started: the command and the environment for a
    data folder."""

    def __init__(self, kind, args, base_env, work):
        self.kind, self.args, self.base_env, self.work = kind, args, base_env, work

    def start(self, data, port, log):
        env = dict(self.base_env, PORT=str(port))
        static = os.path.join(self.args.source, "static")
        if self.kind == "linux":
            # The journal's change removes the entry's timer: systemctl --user
            # under a home of this run.
            home = os.path.join(self.work, "home")
            env.update(ORVN_DATA_DIR=data, ORVN_STATIC_DIR=static, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_DATA_HOME=os.path.join(home, ".local", "share"))
            cmd = [os.path.join(self.args.linux_build, "orvane"), "--headless", "--no-browser"]
        else:
            env.update(ORVN_DATA_DIR=dw.wine_path(data), ORVN_STATIC_DIR=dw.wine_path(static))
            cmd = ["wine", os.path.join(self.args.windows_build, "orvane.exe"), "--headless", "--no-browser"]
        return dw.Program(cmd, env, log)


def start_group(build, index, group, port, started):
    """Starts one build on a data folder holding the group's files (its
    program listed in `started`, for the caller to stop); returns what it
    saw up to ready and after the first changes."""
    data = os.path.join(build.work, "hostile", build.kind, "Данные %d" % index)
    os.makedirs(data)
    for c in group:
        with open(os.path.join(data, c["file"]), "wb") as f:
            f.write(c["content"])
    run = {"data": data, "port": port, "started": time.monotonic()}
    run["program"] = build.start(data, port, os.path.join(build.work, "hostile-%s-%d.log" % (build.kind, index)))
    started.append(run["program"])
    try:
        status, _ = dw.wait_ready(port, 240)
    except SystemExit as e:  # a failed start-up
        status, run["fatal"] = None, str(e)
    run["status"] = status
    run["seconds"] = time.monotonic() - run["started"]
    if not status:
        return run
    run["answers"] = dw.request(port, "/api/status")[0]
    # The list files read as empty, then their first change.
    run["before"], run["write"] = {}, {}
    for c in group:
        if c["expect"] == "write":
            listed = "/api/favorites" if c["file"] == hc.FAVS else "/api/journal"
            run["before"][c["file"]] = dw.request(port, listed)
            path, body = hc.WRITES[c["file"]]
            run["write"][c["file"]] = dw.request(port, path, body)[0]
    return run


def judge(case, run):
    """What went wrong with one case on one build, or None."""
    if not run.get("status"):
        return "not ready in %.0f s: %s %s" % (run["seconds"], run.get("fatal", ""), run["program"].output()[-800:])
    if run.get("answers") != 200:
        return "/api/status answered %r after ready" % run.get("answers")
    data, name = run["data"], case["file"]
    aside = sorted(n for n in os.listdir(data) if n.startswith(name + ".damaged-"))
    # The error log: errors.log in the data folder for the window, the
    # program's own error output when it runs headless.
    log = read_text(os.path.join(data, "errors.log")) + run["program"].output()
    if case["expect"] == "write":
        got = run["before"][name]
        if got[0] != 200 or got[1] != []:
            return "the damaged list read as %r, not as an empty list" % (got,)
        if run["write"][name] != 200:
            return "its first change answered %r" % run["write"][name]
    if case["expect"] in ("start", "write"):
        if len(aside) != 1 or not ASIDE.search(aside[0]):
            return "set aside as %r, not once under a dated name" % aside
        if read_bytes(os.path.join(data, aside[0])) != case["content"]:
            return "%s does not hold the damaged bytes" % aside[0]
        line = "cannot be read; kept as " + aside[0]
        if line not in log:
            return "no line %r in the error log: %r" % (line, log[-600:])
        if case["expect"] == "write":
            try:
                now = json.loads(read_text(os.path.join(data, name)))
            except ValueError:
                now = None
            if not isinstance(now, list) or len(now) != (1 if name == hc.FAVS else 0):
                return "after the change %s holds %r" % (name, read_text(os.path.join(data, name))[:200])
        if name == hc.SETTINGS:
            warned = [w for w in run["status"]["loading"]["warnings"] if w.startswith("Файл настроек повреждён")]
            if len(warned) != 1 or aside[0] not in warned[0]:
                return "the start warned %r" % run["status"]["loading"]["warnings"]
    else:
        if aside:
            return "set aside as %r, though it is only read as missing" % aside
        if case["unchanged"] and read_bytes(os.path.join(data, name)) != case["content"]:
            return "%s was changed" % name
    if case["log"] and case["log"] not in log:
        return "no line %r in the error log: %r" % (case["log"], log[-600:])
    return None


def report_check(runs):
    """The problem report of the first start, whose data folder holds files
    under non-Latin names: saved beside the data folder under its own name,
    the reply naming it, the files listed by name."""
    wrong = {}
    for kind, run in runs.items():
        status, reply = dw.request(run["port"], "/api/report", {})
        want = os.path.join(os.path.dirname(run["data"]), "Orvane — отчёт о проблеме.zip")
        said = reply.get("path", "") if isinstance(reply, dict) else ""
        if kind == "windows" and said.startswith("Z:"):
            said = said[2:].replace("\\", "/")
        if status != 200 or said != want or not os.path.isfile(want):
            wrong[kind] = "answered %r %r; beside the data folder: %r" % (
                status, reply, sorted(os.listdir(os.path.dirname(run["data"]))))
            continue
        with zipfile.ZipFile(want) as z:
            state = json.loads(z.read("состояние.json").decode("utf-8"))
        files = state.get("файлы", {})
        missing = [n for n in (hc.STRANGER, "last_scan_рынок_to_market.json") if not any(f.startswith(n) for f in files)]
        if missing:
            wrong[kind] = "the report lists %r, not %r" % (sorted(files), missing)
    dw.check("the problem report from a data folder with non-Latin file names, on %s" % " and ".join(runs), not wrong,
             "; ".join("%s: %s" % kv for kv in wrong.items()))


def crowd_check(runs):
    """Connections reset halfway through a request and more idle ones than
    the server keeps (512): the oldest make room, a fresh request is
    answered, so is the next one."""
    wrong = {}
    for kind, run in runs.items():
        port = run["port"]
        for _ in range(20):
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                s.sendall(b"POST /api/lang HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"la")
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))  # closed with a reset
        idle = []
        try:
            for _ in range(600):
                s = socket.create_connection(("127.0.0.1", port), timeout=10)
                s.sendall(b"GET /api/status HTTP/1.1\r\n")
                idle.append(s)
            fresh = exchange(port, b"GET /api/status HTTP/1.1\r\nHost: {host}\r\n\r\n", 20)
        finally:
            for s in idle:
                s.close()
        after = dw.request(port, "/api/status")[0]
        if fresh[0] != 200 or after != 200:
            wrong[kind] = "with 600 idle connections /api/status answered %r, after them %r" % (fresh[0], after)
    dw.check("20 requests reset halfway and 600 idle connections: the next request answered on %s" %
             " and ".join(runs), not wrong, "; ".join("%s: %s" % kv for kv in wrong.items()))


def whole_reply(got):
    head, sep, body = got.partition(b"\r\n\r\n")
    m = re.search(rb"(?im)^content-length:\s*(\d+)\s*$", head)
    return bool(sep and m and len(body) >= int(m.group(1)))


def replies_on(sock, count, timeout=20):
    """`count` whole replies read from a kept-alive connection, as
    (status, body) pairs; fewer when it closes or the time-out passes."""
    sock.settimeout(timeout)
    got, out = b"", []
    try:
        while len(out) < count:
            while not whole_reply(got):
                chunk = sock.recv(65536)
                if not chunk:
                    return out
                got += chunk
            head, _, rest = got.partition(b"\r\n\r\n")
            n = int(re.search(rb"(?im)^content-length:\s*(\d+)\s*$", head).group(1))
            out.append((int(head.split(b" ", 2)[1]), rest[:n]))
            got = rest[n:]
    except OSError:
        pass
    return out


def keep_alive_check(runs):
    """A pipelined pair answered in order, then 1,000 requests one after
    another, all on one kept-alive connection."""
    wrong = {}
    for kind, run in runs.items():
        port = run["port"]
        host = b"127.0.0.1:%d" % port
        with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
            s.sendall(b"GET /api/favorites HTTP/1.1\r\nHost: " + host + b"\r\n\r\n" +
                      b"GET /api/nothing HTTP/1.1\r\nHost: " + host + b"\r\n\r\n")
            pair = replies_on(s, 2)
            statuses = [st for st, _ in pair]
            answered = 0
            for _ in range(1000):
                s.sendall(b"GET /api/status HTTP/1.1\r\nHost: " + host + b"\r\n\r\n")
                one = replies_on(s, 1)
                if not one or one[0][0] != 200:
                    break
                answered += 1
        if statuses != [200, 404] or answered != 1000:
            wrong[kind] = "the pipelined pair answered %r; %d of 1,000 kept-alive requests answered" % (
                statuses, answered)
    dw.check("a pipelined pair and 1,000 requests on one kept-alive connection on %s" % " and ".join(runs),
             not wrong, "; ".join("%s: %s" % kv for kv in wrong.items()))


def exchange(port, raw, timeout=45):
    raw = raw.replace(b"{host}", b"127.0.0.1:%d" % port).replace(b"{origin}", b"http://127.0.0.1:%d" % port)
    got = b""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(raw)
        except OSError:
            pass  # the server may answer and close before it has read all
        s.settimeout(timeout)
        try:
            # Until the server closes, or one whole reply has come on a
            # connection it keeps alive.
            while not whole_reply(got):
                chunk = s.recv(65536)
                if not chunk:
                    break
                got += chunk
        except OSError:
            pass
    head, _, body = got.partition(b"\r\n\r\n")
    m = re.match(rb"HTTP/1\.[01] (\d{3}) ", head)
    status = int(m.group(1)) if m else None
    try:
        doc = json.loads(body.decode("utf-8"))
    except ValueError:
        doc = body[:200]
    error = doc.get("error") if isinstance(doc, dict) else None
    return status, error, doc


def bad_requests(runs):
    """Every bad request to every running build at once (the short body
    waits out the read time); returns one check per case."""
    with ThreadPoolExecutor(max_workers=2 * len(hc.BAD_REQUESTS)) as pool:
        replies = {(c["name"], kind): pool.submit(exchange, run["port"], c["raw"])
                   for c in hc.BAD_REQUESTS for kind, run in runs.items()}
        checks = []
        for c in hc.BAD_REQUESTS:
            got = {kind: replies[(c["name"], kind)].result() for kind in runs}
            wrong = {kind: (s, e) for kind, (s, e, _) in got.items() if (s, e) != (c["status"], c["error"])}
            checks.append(("bad request, %s: %d %s on %s" % (c["name"], c["status"], c["error"], " and ".join(runs)),
                           not wrong, "; ".join("%s answered %r %r" % (k, s, e) for k, (s, e) in wrong.items())))
        return checks


def run(args, urls, work, kinds):
    started = time.monotonic()
    base, _ = dw.russian_env(urls, work)
    builds = {k: Build(k, args, base, work) for k in kinds}
    groups = groups_of(hc.DAMAGED_FILES)
    ports = iter(distinct_ports(len(groups) * len(builds)))
    jobs = [(i, k, g, next(ports)) for i, g in enumerate(groups) for k in builds]
    runs, programs = {}, []
    try:
        # All starts at once: each waits mostly on Wine and the simulator. The
        # bad requests go to the first start as soon as it is ready on every
        # build, while the others still start.
        with ThreadPoolExecutor(max_workers=len(jobs) + 1) as pool:
            futures = {(i, k): pool.submit(start_group, builds[k], i, g, port, programs) for i, k, g, port in jobs}
            first = {k: futures[(0, k)].result() for k in builds}
            first = {k: r for k, r in first.items() if r.get("status")}
            requests = pool.submit(bad_requests, first) if first else None
            for key, f in futures.items():
                runs[key] = f.result()
            for i, g in enumerate(groups):
                for k in builds:
                    r = runs[(i, k)]
                    print("      start %d on %s: %d damaged files, %s in %.1f s" %
                          (i + 1, k, len(g), "ready" if r.get("status") else "NOT ready", r["seconds"]), flush=True)
            for i, g in enumerate(groups):
                for c in g:
                    wrong = {k: judge(c, runs[(i, k)]) for k in builds}
                    wrong = {k: w for k, w in wrong.items() if w}
                    what = {"start": "set aside at the start", "write": "set aside by the first change",
                            "ignore": "read as missing and left"}[c["expect"]]
                    dw.check("damaged %s: %s on %s" % (c["name"], what, " and ".join(builds)), not wrong,
                             "; ".join("%s: %s" % kv for kv in wrong.items()))
            if first:
                report_check(first)
            for args_ in requests.result() if requests else []:
                dw.check(*args_)
            if first:
                keep_alive_check(first)
                crowd_check(first)
            if len(first) != len(builds):
                dw.check("the bad requests ran on every build", False, "not ready: %s" % sorted(set(builds) - set(first)))
    finally:
        for p in programs:
            p.stop()
    print("      the hostile tables took %.0f s" % (time.monotonic() - started), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--linux-build", required=True)
    ap.add_argument("--windows-build")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="orvane-hostile-")
    sim, urls = dw.start_sim(args.linux_build, work)
    try:
        run(args, urls, work, ["linux"] + (["windows"] if args.windows_build else []))
    finally:
        sim.terminate()
        sim.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    print("hostile tables: %d passed, %d failed" % (dw.CHECKS["passed"], dw.CHECKS["failed"]))
    sys.exit(1 if dw.CHECKS["failed"] else 0)


if __name__ == "__main__":
    main()
