"""Helpers of the Linux packaging tests: temporary homes, the program's
processes, a virtual display and the local API."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

RESULTS = {"passed": 0, "failed": 0}


def check(name, ok, detail=""):
    RESULTS["passed" if ok else "failed"] += 1
    print(("ok    " if ok else "FAIL  ") + name + ("" if ok or not detail else ": " + str(detail)), flush=True)
    return ok


def finish():
    print("%d passed, %d failed" % (RESULTS["passed"], RESULTS["failed"]), flush=True)
    sys.exit(1 if RESULTS["failed"] else 0)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(pred, timeout, step=0.2):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = pred()
            if value:
                return value
        except (OSError, ValueError, KeyError):
            pass
        time.sleep(step)
    return None


def api(port, path, body=None, timeout=10):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path),
                                 data=None if body is None else json.dumps(body).encode(),
                                 method="GET" if body is None else "POST")
    if body is not None:
        req.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, json.loads(r.read().decode("utf-8"))
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("utf-8", "replace")


def make_run(source, build, out, exe=None, version=None):
    """The .run of a build folder (or of another executable of it)."""
    cmd = ["bash", os.path.join(source, "packaging", "linux", "make-run.sh"), build, out]
    if exe:
        cmd += ["--exe", exe]
    if version:
        cmd += ["--version", version]
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]


def home_env(home, **extra):
    """An environment whose home is a fresh folder: no XDG folders of the
    machine, English texts, no display unless given."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "ORVN_"))}
    env.update({"HOME": home, "LANG": "C.UTF-8", "LC_ALL": "", "LC_MESSAGES": "",
                "DISPLAY": "", "WAYLAND_DISPLAY": ""})
    env.update(extra)
    return env


def run(cmd, env, timeout=120, stdin=subprocess.DEVNULL):
    return subprocess.run(cmd, env=env, stdin=stdin, capture_output=True, text=True, timeout=timeout)


def processes_of(exe):
    """The ids of the processes running this executable file."""
    out = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            target = os.readlink("/proc/%s/exe" % name)
        except OSError:
            continue
        if target in (exe, exe + " (deleted)"):
            out.append(int(name))
    return out


def end_processes(exe):
    for pid in processes_of(exe):
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    if not wait_for(lambda: not processes_of(exe), 10):
        for pid in processes_of(exe):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


class VirtualDisplay:
    """Xvfb on a display number it picks itself."""

    def __init__(self):
        self.proc = None
        self.name = ""
        xvfb = shutil.which("Xvfb")
        if not xvfb:
            return
        r, w = os.pipe()
        self.proc = subprocess.Popen([xvfb, "-displayfd", str(w), "-screen", "0", "1366x900x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            line = f.readline().strip()
        self.name = ":" + line if line else ""

    def close(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(10)


def temp_folder(prefix):
    return tempfile.mkdtemp(prefix=prefix)
