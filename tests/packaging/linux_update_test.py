#!/usr/bin/env python3
"""The whole self-update of the Linux build: version 1.0.0, installed by its
.run into a temporary HOME, finds 1.0.1 on the simulated update site,
downloads and verifies its .run, starts it with the four switches and ends;
the installer replaces the program and starts it again (in window mode, on a
virtual display), and 1.0.1 answers.

Both versions are the build's test programs orvane-update-<version>, which
trust the build folder's own key (update-test/key.pem); the simulator signs
its manifest with that key.

  linux_update_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (VirtualDisplay, api, check, end_processes, finish, free_port, home_env, make_run,  # noqa: E402
                    temp_folder, wait_for)

SOURCE, BUILD = sys.argv[1], sys.argv[2]
OLD, NEW = "1.0.0", "1.0.1"
work = temp_folder("orvane-update-test-")
display = VirtualDisplay()
sim = None
home = os.path.join(work, "home")
exe = os.path.join(home, ".local", "share", "orvane", "orvane")
try:
    started = time.monotonic()
    runs = {v: make_run(SOURCE, BUILD, os.path.join(work, v), exe=os.path.join(BUILD, "orvane-update-" + v), version=v)
            for v in (OLD, NEW)}
    os.makedirs(home)
    r = subprocess.run([runs[OLD], "/SILENT"], env=home_env(home), stdin=subprocess.DEVNULL, capture_output=True,
                       text=True, timeout=120)
    check("%s is installed by its .run into the temporary home" % OLD, r.returncode == 0 and os.path.isfile(exe),
          r.stderr)

    sim_out = open(os.path.join(work, "sim.out"), "w+")
    sim = subprocess.Popen([os.path.join(BUILD, "orvane-sim"), "--port", "0", "--data", "demo",
                            "--update-key", os.path.join(BUILD, "update-test", "key.pem"),
                            "--update-version", NEW, "--installer", runs[NEW]],
                           stdout=sim_out, stderr=subprocess.STDOUT)
    ready = wait_for(lambda: "# ready" in open(sim_out.name).read(), 30)
    text = open(sim_out.name).read()
    check("the simulated update site offers %s" % NEW, bool(ready), text)
    urls = dict(re.findall(r"^export (ORVN_URL_[A-Z_]+)=(\S+)$", text, re.M))

    api_port, window_port = free_port(), free_port()
    tmp = os.path.join(work, "tmp")  # the updater downloads into <temporary folder>/Orvane_update
    os.makedirs(tmp)
    env = home_env(home, PORT=str(api_port), ORVN_PORT=str(window_port), DISPLAY=display.name, GDK_BACKEND="x11",
                   TMPDIR=tmp,
                   **{k: v.strip("'\"") for k, v in urls.items()})
    old = subprocess.Popen([exe, "--headless", "--no-browser"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check("%s answers" % OLD, wait_for(lambda: api(api_port, "/api/status")[0] == 200, 60) is not None)
    code, state = api(api_port, "/api/update?check=1", timeout=30)
    check("%s finds %s, verified and installable" % (OLD, NEW), code == 200 and state.get("available") and
          state.get("latest") == NEW and state.get("can_install"), state)
    code, body = api(api_port, "/api/update", {})
    check("the install starts", code == 200, body)
    try:
        old_code = old.wait(120)
    except subprocess.TimeoutExpired:
        old_code = None
    check("%s downloads, starts the installer and ends with 0" % OLD, old_code == 0, old_code)

    def new_answers():
        c, s = api(window_port, "/api/status")
        return c == 200 and s.get("version") == NEW
    check("the installer replaced the program and started %s, which answers" % NEW,
          wait_for(new_answers, 120) is not None, open(os.path.join(home, ".local", "share", "orvane",
                                                                      "install.log")).read()
          if os.path.isfile(os.path.join(home, ".local", "share", "orvane", "install.log")) else "")
    check("the installer was downloaded under its own name",
          os.path.isfile(os.path.join(tmp, "Orvane_update", "Orvane-%s-linux-x86_64.run" % NEW)))
    version = subprocess.run([exe, "--version"], capture_output=True, text=True, env=home_env(home)).stdout.strip()
    check("the installed program is now %s" % NEW, version == "Orvane " + NEW, version)
    print("the update took %.1f s" % (time.monotonic() - started), flush=True)
finally:
    end_processes(exe)
    if sim:
        sim.terminate()
        sim.wait(10)
    display.close()
    shutil.rmtree(work, ignore_errors=True)
finish()
