#!/usr/bin/env python3
"""The Debian package (cpack -G DEB): its control fields with the Depends that
dpkg-shlibdeps found, its files (the program in /opt/orvane, the menu entry
and the icon), lintian without errors or warnings, and the packaged program
itself, unpacked: it keeps its data in the user's folder and leaves updates
to the package manager.

  deb_test.py SOURCE_DIR BUILD_DIR
"""
import glob
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import api, check, finish, free_port, home_env, temp_folder, wait_for  # noqa: E402

SOURCE, BUILD = sys.argv[1], sys.argv[2]
PACKAGE_MANAGED = "Эту копию программы обновляет менеджер пакетов: обнови пакет orvane через него."
work = temp_folder("orvane-deb-test-")
app = None
try:
    r = subprocess.run(["cpack", "-G", "DEB", "-B", work, "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                       capture_output=True, text=True, cwd=BUILD)
    debs = glob.glob(os.path.join(work, "orvane_*_amd64.deb"))
    check("cpack -G DEB makes orvane_<version>_amd64.deb", r.returncode == 0 and len(debs) == 1, r.stdout + r.stderr)
    deb = debs[0]
    info = subprocess.run(["dpkg-deb", "-I", deb], capture_output=True, text=True).stdout
    fields = {}
    for line in info.splitlines():
        if line.startswith(" ") and not line.startswith("  ") and ":" in line:
            k, _, v = line.strip().partition(":")
            fields[k] = v.strip()
    depends = [d.split()[0] for d in fields.get("Depends", "").split(", ") if d]
    check("Depends comes from dpkg-shlibdeps: the window's libraries with versions",
          {"libwebkit2gtk-4.1-0", "libgtk-3-0", "libnotify4", "libcurl4", "libc6"} <= set(depends) and
          "(>=" in fields.get("Depends", ""), fields.get("Depends"))
    check("the control fields name the package and the maintainer",
          fields.get("Package") == "orvane" and fields.get("Architecture") == "amd64" and
          "@" in fields.get("Maintainer", ""), fields)
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True).stdout
    for path in ("./opt/orvane/orvane", "./opt/orvane/orvane.package", "./opt/orvane/static/index.html",
                 "./usr/share/applications/orvane.desktop", "./usr/share/icons/hicolor/256x256/apps/orvane.png",
                 "./usr/share/icons/hicolor/scalable/apps/orvane.svg", "./usr/bin/orvane -> /opt/orvane/orvane",
                 "./usr/share/doc/orvane/copyright"):
        check("the package holds " + path, path in listing)

    root = os.path.join(work, "root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    entry = os.path.join(root, "usr", "share", "applications", "orvane.desktop")
    v = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    text = open(entry, encoding="utf-8").read()
    check("its menu entry passes desktop-file-validate and starts /opt/orvane/orvane",
          v.returncode == 0 and not v.stdout.strip() and "Exec=/opt/orvane/orvane\n" in text and
          "StartupWMClass=Orvane\n" in text, v.stdout + text)

    if shutil.which("lintian"):
        r = subprocess.run(["lintian", deb], capture_output=True, text=True)
        tags = [line for line in (r.stdout + r.stderr).splitlines() if line[:2] in ("E:", "W:")]
        check("lintian finds no errors or warnings", not tags, "\n".join(tags))

    # The unpacked program as the package lays it: its data goes to the
    # user's folder, and its updater refuses with the package manager's reason.
    home = os.path.join(work, "home")
    os.makedirs(home)
    port = free_port()
    offline = {"ORVN_URL_%s" % n: "http://127.0.0.1:9" for n in (
        "SKINS", "LOCALIZATION", "MARKET", "STEAM_BULK", "SKINSTRACK", "CBR", "UPDATE", "UPDATE_MIRROR")}
    app = subprocess.Popen([os.path.join(root, "opt", "orvane", "orvane"), "--headless", "--no-browser"],
                           env=home_env(home, PORT=str(port), **offline),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    status = wait_for(lambda: api(port, "/api/status"), 60)
    check("the packaged program starts", bool(status) and status[0] == 200, status)
    code, upd = api(port, "/api/update")
    check("its updater leaves updates to the package manager", code == 200 and upd.get("can_install") is False and
          upd.get("why_not") == PACKAGE_MANAGED, upd)
    data = os.path.join(home, ".local", "share", "orvane", "data")
    check("its data folder is ~/.local/share/orvane/data, nothing beside the program",
          wait_for(lambda: os.path.isdir(data), 10) is not None and
          not os.path.exists(os.path.join(root, "opt", "orvane", "data")),
          os.listdir(os.path.join(root, "opt", "orvane")))
finally:
    if app:
        app.send_signal(signal.SIGINT)
        try:
            app.wait(30)
        except subprocess.TimeoutExpired:
            app.kill()
    shutil.rmtree(work, ignore_errors=True)
finish()
