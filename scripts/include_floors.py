#!/usr/bin/env python3
"""Include floors of a source folder: its units (foo.h with foo.cc and
foo_<system>.cc) as the nodes, "a file of unit A includes a header of unit B"
as the edges. A unit that includes nothing of the folder stands on floor 1;
any other on one floor above the highest unit it includes. Includes that run
back up (units that include each other, directly or around a circle) are
counted once per circle and listed; the units of a circle share a floor.

    python3 scripts/include_floors.py src/server src/core
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def unit_of(path):
    base = os.path.splitext(path)[0]
    return re.sub(r"_(linux|windows)$", "", base)


def floors(root):
    src = os.path.dirname(os.path.normpath(root))  # includes are relative to src/
    units, edges = set(), {}
    for folder, _, files in os.walk(root):
        for f in files:
            if not f.endswith((".h", ".cc")):
                continue
            path = os.path.relpath(os.path.join(folder, f), src)
            u = unit_of(path)
            units.add(u)
            with open(os.path.join(folder, f), encoding="utf-8") as fh:
                for inc in INCLUDE.findall(fh.read()):
                    if inc.startswith(os.path.relpath(root, src) + "/") and unit_of(inc) != u:
                        edges.setdefault(u, set()).add(unit_of(inc))
    # Strongly connected components (Tarjan), then the longest path over them.
    index, low, stack, on, comp, n = {}, {}, [], set(), {}, [0]

    def visit(v):
        index[v] = low[v] = n[0]
        n[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in units:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            while True:
                w = stack.pop()
                on.discard(w)
                comp[w] = v
                if w == v:
                    break

    sys.setrecursionlimit(10000)
    for v in sorted(units):
        if v not in index:
            visit(v)
    sizes = {}
    for v in units:
        sizes[comp[v]] = sizes.get(comp[v], 0) + 1
    circles = [sorted(v for v in units if comp[v] == c) for c, k in sizes.items() if k > 1]
    memo = {}

    def floor(c):
        if c not in memo:
            memo[c] = 0
            below = {comp[w] for v in units if comp[v] == c for w in edges.get(v, ()) if w in units and comp[w] != c}
            memo[c] = 1 + max((floor(b) for b in below), default=0)
        return memo[c]

    top = max((floor(comp[v]) for v in units), default=0)
    return len(units), top, circles


for root in sys.argv[1:] or ["src/server", "src/core"]:
    count, top, circles = floors(root)
    print(f"{root}: {count} units, {top} floors, {len(circles)} includes running back up")
    for c in circles:
        print("   " + " <-> ".join(c))
