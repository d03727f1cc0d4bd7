#!/usr/bin/env python3
"""Reads `ldd` output on standard input and prints "<soname> <Debian package>"
for every library found, asking dpkg which package holds each file (under
/lib or /usr/lib: on a merged-/usr system dpkg may know either)."""
import subprocess
import sys

libs = []
for line in sys.stdin:
    parts = line.split()
    if len(parts) >= 3 and parts[1] == "=>" and parts[2].startswith("/"):
        libs.append((parts[0], parts[2]))


def candidates(path):
    yield path
    if path.startswith("/usr/"):
        yield path[4:]
    else:
        yield "/usr" + path


paths = sorted({c for _, p in libs for c in candidates(p)})
owner = {}
if paths:
    out = subprocess.run(["dpkg-query", "-S"] + paths, capture_output=True, text=True).stdout
    for line in out.splitlines():
        pkg, sep, path = line.partition(": ")
        if sep and "," not in pkg:
            owner[path.strip()] = pkg.split(":")[0]
seen = set()
for soname, path in libs:
    pkg = next((owner[c] for c in candidates(path) if c in owner), None)
    if pkg and soname not in seen:
        seen.add(soname)
        print(soname, pkg)
