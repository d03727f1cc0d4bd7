#!/usr/bin/env python3
"""Builds static/index.html from the page sources in page/.

The program serves one self-contained file, so the page's style sheet and
scripts are put into it here:

  <!-- inline: NAME.css -->         the file page/NAME.css in a <style>
  <!-- inline-modules: js/main.js --> the ES module page/js/main.js and every
                                      module it imports, in one <script>

The modules are plain ES modules (they run as they are under Node for the
tests). Inlined, each becomes a function scope whose exports are gathered in
one table, in an order computed from the imports, so no module depends on an
order written anywhere. The forms the build understands, one statement each:

  import { a, b as c } from './x.js';     import * as x from './x.js';
  export function f() / export async function f() / export class C
  export const a = ...;                    export { a, b };

Only relative imports of files inside page/ are allowed, imports stand at
the top level, `export let`, `export var`, `export default` and import
cycles are refused with the module named.

    python3 tools/page/build.py           write static/index.html
    python3 tools/page/build.py --check   fail when static/index.html is not
                                          what the sources give
"""
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SOURCES = ROOT / "page"
TARGET = ROOT / "static" / "index.html"
MARK = re.compile(r"^(\s*)<!-- inline(-modules)?: ([\w./-]+) -->\s*$")
NOTE = "<!-- Built from page/ by tools/page/build.py: edit the sources there. -->\n"

IMPORT = re.compile(
    r"^import\s+(?:\{([^}]*)\}|\*\s+as\s+([A-Za-z_$][\w$]*))\s+from\s+['\"]([^'\"]+)['\"];?[ \t]*$", re.M)
EXPORT_DECL = re.compile(r"^export\s+((?:async\s+)?function\s*\*?\s*|class\s+|const\s+)([A-Za-z_$][\w$]*)", re.M)
EXPORT_LIST = re.compile(r"^export\s*\{([^}]*)\};?[ \t]*$", re.M)
EXPORT_ANY = re.compile(r"^\s*export\b", re.M)
IMPORT_ANY = re.compile(r"^\s*import\b", re.M)


def fail(message: str):
    raise SystemExit(f"build.py: {message}")


def source_path(name: str) -> pathlib.Path:
    path = (SOURCES / name).resolve()
    if SOURCES.resolve() not in path.parents:
        fail(f"{name} lies outside page/")
    if not path.is_file():
        fail(f"{name} does not exist")
    return path


def module_name(path: pathlib.Path) -> str:
    return path.relative_to(SOURCES.resolve()).as_posix()


class Module:
    def __init__(self, path: pathlib.Path):
        self.path = path
        self.name = module_name(path)
        self.text = path.read_text(encoding="utf-8")
        self.imports = []  # (names or None, namespace or None, module name)
        self.exports = []
        body = self.text
        for m in IMPORT.finditer(self.text):
            spec = m.group(3)
            if not spec.startswith("./") and not spec.startswith("../"):
                fail(f"{self.name}: only relative imports are inlined: {spec}")
            target = (path.parent / spec).resolve()
            if SOURCES.resolve() not in target.parents or not target.is_file():
                fail(f"{self.name}: {spec} is no file inside page/")
            self.imports.append((m.group(1), m.group(2), module_name(target)))
        body = IMPORT.sub(lambda m: "\0import\0", body)
        if IMPORT_ANY.search(body.replace("\0import\0", "")):
            fail(f"{self.name}: an import the build cannot read (one statement per line, at the top level)")
        for m in EXPORT_DECL.finditer(body):
            self.exports.append(m.group(2))
        body = EXPORT_DECL.sub(lambda m: m.group(1) + m.group(2), body)
        for m in EXPORT_LIST.finditer(body):
            for part in m.group(1).split(","):
                part = part.strip()
                if not part:
                    continue
                if " as " in part:
                    fail(f"{self.name}: renamed exports are not inlined: {part}")
                self.exports.append(part)
        body = EXPORT_LIST.sub("", body)
        if EXPORT_ANY.search(body):
            fail(f"{self.name}: an export the build cannot read (export let, var or default?)")
        self.body = body

    def deps(self):
        return [m for (_, _, m) in self.imports]

    def render(self) -> str:
        lines = []
        for names, namespace, target in self.imports:
            ref = f"__modules[{json.dumps(target)}]"
            if namespace:
                lines.append(f"const {namespace} = {ref};")
            else:
                parts = []
                for n in names.split(","):
                    n = n.strip()
                    if not n:
                        continue
                    if " as " in n:
                        a, b = [x.strip() for x in n.split(" as ")]
                        parts.append(f"{a}: {b}")
                    else:
                        parts.append(n)
                lines.append(f"const {{ {', '.join(parts)} }} = {ref};")
        imports = iter(lines)
        body = re.sub("\0import\0", lambda m: next(imports), self.body)
        exports = ", ".join(self.exports)
        return (f"/* {self.name} */\n__modules[{json.dumps(self.name)}] = (() => {{\n"
                f"{body.rstrip()}\nreturn Object.freeze({{ {exports} }});\n}})();\n")


def bundle(entry: str) -> str:
    modules = {}
    order = []
    state = {}

    def visit(name, chain):
        if state.get(name) == "done":
            return
        if state.get(name) == "open":
            cycle = chain[chain.index(name):] + [name]
            fail("import cycle: " + " -> ".join(cycle))
        state[name] = "open"
        mod = modules.get(name) or Module(source_path(name))
        modules[name] = mod
        for dep in mod.deps():
            visit(dep, chain + [name])
        state[name] = "done"
        order.append(mod)

    visit(module_name(source_path(entry)), [])
    parts = ["const __modules = Object.create(null);\n"]
    parts += [m.render() for m in order]
    text = "".join(parts)
    if re.search(r"</script", text, re.IGNORECASE):
        fail(f"the modules of {entry} contain </script, which would end the element early")
    return f"<script type=\"module\">\n{text}</script>\n"


def build() -> str:
    out = []
    for line in (SOURCES / "index.html").read_text(encoding="utf-8").splitlines(keepends=True):
        m = MARK.match(line)
        if not m:
            out.append(line)
            if line.lower().startswith("<!doctype"):
                out.append(NOTE)
            continue
        name = m.group(3)
        if m.group(2):
            out.append(bundle(name))
            continue
        text = source_path(name).read_text(encoding="utf-8")
        if not name.endswith(".css"):
            fail(f"cannot inline {name} as a style sheet")
        if re.search(r"</style", text, re.IGNORECASE):
            fail(f"{name} contains </style, which would end the element early")
        if not text.endswith("\n"):
            text += "\n"
        out.append(f"<style>\n/* {name} */\n{text}</style>\n")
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
