#!/usr/bin/env python3
"""Builds static/index.html from the page sources in page/.

The program serves one self-contained file, so the page's style sheet and
scripts are put into it here: every line "<!-- inline: NAME -->" of
page/index.html is replaced by the file page/NAME inside a <style> (.css) or
<script> (.js) element.

    python3 tools/page/build.py           write static/index.html
    python3 tools/page/build.py --check   fail when static/index.html is not
                                          what the sources give
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SOURCES = ROOT / "page"
TARGET = ROOT / "static" / "index.html"
MARK = re.compile(r"^(\s*)<!-- inline: ([\w./-]+) -->\s*$")
NOTE = "<!-- Built from page/ by tools/page/build.py: edit the sources there. -->\n"


def build() -> str:
    out = []
    for line in (SOURCES / "index.html").read_text(encoding="utf-8").splitlines(keepends=True):
        m = MARK.match(line)
        if not m:
            out.append(line)
            if line.lower().startswith("<!doctype"):
                out.append(NOTE)
            continue
        name = m.group(2)
        path = (SOURCES / name).resolve()
        if SOURCES.resolve() not in path.parents:
            raise SystemExit(f"build.py: {name} lies outside page/")
        text = path.read_text(encoding="utf-8")
        if name.endswith(".css"):
            tag = "style"
        elif name.endswith(".js"):
            tag = "script"
        else:
            raise SystemExit(f"build.py: cannot inline {name}")
        if re.search(rf"</{tag}", text, re.IGNORECASE):
            raise SystemExit(f"build.py: {name} contains </{tag}, which would end the element early")
        if not text.endswith("\n"):
            text += "\n"
        out.append(f"<{tag}>\n/* {name} */\n{text}</{tag}>\n")
    return "".join(out)


def main() -> int:
    page = build()
    if "--check" in sys.argv[1:]:
        current = TARGET.read_text(encoding="utf-8") if TARGET.exists() else ""
        if current != page:
            print("static/index.html is not built from page/: run python3 tools/page/build.py", file=sys.stderr)
            return 1
        return 0
    TARGET.write_text(page, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
