#!/usr/bin/env python3
"""Fails when a core module includes a header of a module it does not declare.

A module is a folder of core/src holding a CMakeLists.txt with kv_module(...);
each file belongs to the deepest module folder above it, so a sub-module
nested in another module's folder (engine/install in engine) is a module of
its own: the engine's model may include none of its sub-modules, and a
sub-module may include a sibling only when it names it in DEPS. A file may
include its own module's headers and those of the modules named in DEPS, and
never another module's internal/ headers. Every name in DEPS is a module, and
the declared dependencies never go round in a circle. The shell (src/) may
include no core internal/ header either. Prints each offending line and
exits 1.

    check_includes.py [ROOT]    ROOT: the source tree, by default this one's
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
KV_MODULE = re.compile(r"kv_module\s*\((.*?)\)", re.DOTALL)
KEYWORDS = {"DEPS", "LIBS", "TEST_LIBS"}
SOURCES = {".hpp", ".cpp", ".h", ".cc", ".ipp"}


def declared_deps(cmake_file):
    match = KV_MODULE.search(re.sub(r"#.*", "", cmake_file.read_text()))
    if not match:
        return None
    deps, section = set(), None
    for word in match.group(1).split():
        if word in KEYWORDS:
            section = word
        elif section == "DEPS":
            deps.add(word)
    return deps


def find_modules(core_src):
    modules = {}
    for cmake_file in sorted(core_src.rglob("CMakeLists.txt")):
        deps = declared_deps(cmake_file)
        if deps is not None:
            modules[cmake_file.parent.relative_to(core_src).as_posix()] = deps
    return modules


def owner(relative, modules):
    """The deepest module folder that holds `relative` (a path below core/src)."""
    parts = pathlib.PurePosixPath(relative).parts
    for end in range(len(parts) - 1, 0, -1):
        candidate = "/".join(parts[:end])
        if candidate in modules:
            return candidate
    return None


def is_internal(included, module):
    rest = included[len(module) + 1:] if module else included
    return "internal" in pathlib.PurePosixPath(rest).parts[:-1]


def source_files(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in SOURCES and p.is_file())


def declaration_problems(modules):
    """Unknown names in DEPS, and each circle of declared dependencies once."""
    problems = []
    for module, deps in sorted(modules.items()):
        for dep in sorted(deps - modules.keys()):
            problems.append(f"core/src/{module}/CMakeLists.txt: DEPS names {dep}, which is no module")
    state, path, circles = {}, [], set()

    def visit(module):
        state[module] = "open"
        path.append(module)
        for dep in sorted(modules[module] & modules.keys()):
            if state.get(dep) == "open":
                circle = path[path.index(dep):]
                start = circle.index(min(circle))
                circles.add(tuple(circle[start:] + circle[:start]))
            elif dep not in state:
                visit(dep)
        path.pop()
        state[module] = "done"

    for module in sorted(modules):
        if module not in state:
            visit(module)
    for circle in sorted(circles):
        problems.append("declared dependencies go round: " + " -> ".join(circle + (circle[0],)))
    return problems


def check(root):
    core_src = root / "core" / "src"
    modules = find_modules(core_src)
    problems = declaration_problems(modules)
    for path in source_files(core_src):
        relative = path.relative_to(core_src).as_posix()
        module = owner(relative, modules)
        if module is None:
            problems.append(f"{path.relative_to(root)}: lies in no module (no kv_module above it)")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or not (core_src / match.group(1)).is_file():
                continue
            included = match.group(1)
            target = owner(included, modules)
            if target is None or target == module:
                continue
            where = f"{path.relative_to(root)}:{number}"
            if is_internal(included, target):
                problems.append(f"{where}: includes {included}, an internal header of {target}")
            elif target not in modules[module]:
                problems.append(f"{where}: includes {included} but {module} does not declare {target} in DEPS")
    shell = root / "src"
    if shell.is_dir():
        for path in source_files(shell):
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match or not (core_src / match.group(1)).is_file():
                    continue
                target = owner(match.group(1), modules)
                if target and is_internal(match.group(1), target):
                    problems.append(f"{path.relative_to(root)}:{number}: includes {match.group(1)}, "
                                    f"an internal header of {target}")
    return modules, problems


def main(argv):
    root = pathlib.Path(argv[1]).resolve() if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    modules, problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"include check: {len(problems)} problem(s): includes that cross into undeclared or internal "
              f"headers, or dependencies declared wrongly")
        return 1
    print(f"include check: {len(modules)} modules, every include declared")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
