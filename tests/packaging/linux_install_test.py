#!/usr/bin/env python3
"""The per-user Linux installer (.run) end to end, in temporary homes: a
silent install with its menu entry (checked by desktop-file-validate) and
icons, the installed program started headless, a reinstall that waits for the
running program, the uninstaller keeping the data folder, the library check
naming the missing Debian packages, the question asked in a terminal, and an
install folder whose name needs quoting in the menu entry.

  linux_install_test.py SOURCE_DIR BUILD_DIR
"""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (api, check, end_processes, finish, free_port, home_env, make_run, processes_of, run,  # noqa: E402
                    temp_folder, wait_for)

SOURCE, BUILD = sys.argv[1], sys.argv[2]
work = temp_folder("orvane-run-test-")
try:
    installer = make_run(SOURCE, BUILD, os.path.join(work, "out"))
    check("the installer is named Orvane-<version>-linux-x86_64.run",
          os.path.basename(installer).startswith("Orvane-") and installer.endswith("-linux-x86_64.run"), installer)

    r = run([installer, "--help"], home_env(work))
    check("--help names the updater's switches", all(s in r.stdout + r.stderr for s in
          ("/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/RELAUNCH=1")), r.stdout + r.stderr)

    # A silent install into a fresh home.
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = home_env(home)
    r = run([installer, "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART"], env)
    dest = os.path.join(home, ".local", "share", "orvane")
    check("the silent install ends with 0", r.returncode == 0, r.stderr)
    laid = [f for f in ("orvane", "orvane.installed", "uninstall.sh", "static/index.html", "static/i18n.json",
                        "icons/orvane-256.png") if os.path.isfile(os.path.join(dest, f))]
    check("it lays out ~/.local/share/orvane with the installed-build marker", len(laid) == 6, laid)
    check("it creates no data folder", not os.path.exists(os.path.join(dest, "data")))
    entry = os.path.join(home, ".local", "share", "applications", "orvane.desktop")
    text = open(entry, encoding="utf-8").read() if os.path.isfile(entry) else ""
    v = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    check("the menu entry passes desktop-file-validate", os.path.isfile(entry) and v.returncode == 0 and not v.stdout.strip(),
          v.stdout + v.stderr)
    check("the menu entry starts the installed program, with its icon and window class",
          'Exec="%s/orvane"' % dest in text and "Icon=orvane\n" in text and "StartupWMClass=Orvane\n" in text, text)
    icons = os.path.join(home, ".local", "share", "icons", "hicolor")
    sizes = sorted(d for d in os.listdir(icons) if os.path.isfile(os.path.join(icons, d, "apps",
                   "orvane.svg" if d == "scalable" else "orvane.png")))
    check("the icon is laid in the hicolor sizes", sizes == sorted(
        ["16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256", "scalable"]), sizes)

    # The installed program, headless: it knows it is the installed build.
    port = free_port()
    exe = os.path.join(dest, "orvane")
    offline = {"ORVN_URL_%s" % n: "http://127.0.0.1:9" for n in (
        "SKINS", "LOCALIZATION", "MARKET", "STEAM_BULK", "SKINSTRACK", "CBR", "UPDATE", "UPDATE_MIRROR")}
    app = subprocess.Popen([exe, "--headless", "--no-browser"], env=home_env(home, PORT=str(port), **offline),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    status = wait_for(lambda: api(port, "/api/status"), 60)
    check("the installed program answers /api/status headless", bool(status) and status[0] == 200, status)
    upd = api(port, "/api/update")
    check("it is the installed build in the per-user folder: the updater may install",
          upd[0] == 200 and upd[1].get("can_install") is True and upd[1].get("why_not") == "", upd)
    os.makedirs(os.path.join(dest, "data"), exist_ok=True)
    with open(os.path.join(dest, "data", "keep.txt"), "w") as f:
        f.write("the trader's data")

    # A reinstall while it runs waits for it to end, as after an update.
    started = time.monotonic()
    reinstall = subprocess.Popen([installer, "/SILENT"], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    time.sleep(2)
    check("the reinstall waits while the program runs", reinstall.poll() is None)
    app.send_signal(signal.SIGINT)
    app.wait(30)
    out, err = reinstall.communicate(timeout=30)
    check("once the program has ended the reinstall finishes", reinstall.returncode == 0 and
          time.monotonic() - started < 60, "%s after %.1f s" % (err, time.monotonic() - started))
    check("the reinstall keeps the data folder", os.path.isfile(os.path.join(dest, "data", "keep.txt")))

    # A copy that does not end within 15 s: the install gives up and leaves
    # the running program and its files as they were.
    port = free_port()
    app = subprocess.Popen([exe, "--headless", "--no-browser"], env=home_env(home, PORT=str(port), **offline),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: api(port, "/api/status"), 60)
    before = os.stat(exe)
    started = time.monotonic()
    r = run([installer, "/SILENT"], env, timeout=90)
    waited = time.monotonic() - started
    # 15 s of waiting, after the archive's unpacking and checks.
    check("a copy still running after 15 s: the install gives up with its reason (%.1f s)" % waited,
          r.returncode != 0 and 15 <= waited < 60 and "still running" in r.stderr, r.stderr[-300:])
    after = os.stat(exe)
    check("and the running program and its files stay as they were", app.poll() is None and
          (before.st_ino, before.st_mtime_ns) == (after.st_ino, after.st_mtime_ns) and api(port, "/api/status")[0] == 200)
    app.send_signal(signal.SIGINT)
    app.wait(30)

    # A failed update still leaves a program: asked to relaunch, the
    # installer starts the installed copy again and notes why in install.log.
    fake = os.path.join(work, "bin")
    os.makedirs(fake)
    with open(os.path.join(fake, "ldd"), "w") as f:
        f.write("#!/bin/sh\nprintf '\\tlibwebkit2gtk-4.1.so.0 => not found\\n\\tlibnotify.so.4 => not found\\n"
                "\\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x0)\\n'\n")
    with open(os.path.join(fake, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    for name in ("ldd", "xdg-open"):
        os.chmod(os.path.join(fake, name), 0o755)
    window_port = free_port()
    r = run([installer, "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/RELAUNCH=1"],
            home_env(home, PATH=fake + ":" + os.environ["PATH"], ORVN_PORT=str(window_port), **offline))
    log = os.path.join(dest, "install.log")
    check("a failed update with /RELAUNCH=1 starts the installed program again",
          r.returncode != 0 and wait_for(lambda: api(window_port, "/api/status")[0] == 200, 60) is not None, r.stderr)
    check("and notes the reason in install.log", os.path.isfile(log) and "libwebkit2gtk-4.1-0" in open(log).read())
    end_processes(exe)

    # The uninstaller.
    r = run([os.path.join(dest, "uninstall.sh"), "/SILENT"], env)
    left = sorted(os.listdir(dest)) if os.path.isdir(dest) else []
    check("the uninstaller removes the program and keeps only the data folder", r.returncode == 0 and left == ["data"],
          "%s %s" % (left, r.stderr))
    check("the uninstaller removes the menu entry and the icons", not os.path.exists(entry) and not any(
        os.path.exists(os.path.join(icons, d, "apps", "orvane.png")) for d in sizes))
    check("the data folder keeps the trader's files", os.path.isfile(os.path.join(dest, "data", "keep.txt")))

    # A system lacking the window's libraries: the packages are named and
    # nothing is installed.
    home2 = os.path.join(work, "home2")
    os.makedirs(home2)
    r = run([installer, "/SILENT"], home_env(home2, PATH=fake + ":" + os.environ["PATH"]))
    check("missing libraries: the install fails and names the Debian packages",
          r.returncode != 0 and "libwebkit2gtk-4.1-0" in r.stderr and "libnotify4" in r.stderr, r.stderr)
    check("missing libraries: nothing is installed", not os.path.exists(os.path.join(home2, ".local", "share", "orvane")))

    # In a terminal without /SILENT it says what it will do and asks.
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(installer, [installer], home_env(home2))
    seen = b""
    end = time.monotonic() + 60
    answered = False
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if not answered and b"[Y/n]" in seen:
            os.write(fd, b"n\n")
            answered = True
    _, code = os.waitpid(pid, 0)
    shown = seen.decode("utf-8", "replace")
    check("in a terminal it says where it installs and asks", answered and ".local/share/orvane" in shown, shown[-600:])
    check("answering no installs nothing", os.WEXITSTATUS(code) != 0 and not os.path.exists(
        os.path.join(home2, ".local", "share", "orvane", "orvane")))

    # An install folder whose name needs quoting in the menu entry.
    odd = os.path.join(work, 'my "data" $HOME 100%')
    os.makedirs(odd)
    r = run([installer, "/SILENT"], home_env(home2, XDG_DATA_HOME=odd))
    entry = os.path.join(odd, "applications", "orvane.desktop")
    v = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    text = open(entry, encoding="utf-8").read() if os.path.isfile(entry) else ""
    check("XDG_DATA_HOME is honoured, and a folder name with quotes, $ and % is escaped in Exec",
          r.returncode == 0 and os.path.isfile(os.path.join(odd, "orvane", "orvane")) and v.returncode == 0 and
          not v.stdout.strip() and
          'Exec="%s/my \\\\"data\\\\" \\\\$HOME 100%%%%/orvane/orvane"' % work in text,
          r.stderr + v.stdout + text)
    run([os.path.join(odd, "orvane", "uninstall.sh"), "/SILENT"], home_env(home2, XDG_DATA_HOME=odd))
    check("that install is uninstalled too, with its menu entry", not os.path.exists(os.path.join(odd, "orvane", "orvane"))
          and not os.path.exists(entry))
finally:
    for root in (work,):
        for d in ("home", "home2"):
            end_processes(os.path.join(root, d, ".local", "share", "orvane", "orvane"))
    shutil.rmtree(work, ignore_errors=True)
finish()
