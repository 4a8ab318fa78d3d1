#!/usr/bin/env python3
"""Fails when a core module includes a header of a module it does not declare.

A module is a folder of core/src holding a CMakeLists.txt with kv_module(...);
each file belongs to the deepest module folder above it. A file may include
its own module's headers and those of the modules named in DEPS, and never
another module's internal/ headers. The shell (src/) may include no core
internal/ header either. Prints each offending line and exits 1.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORE_SRC = ROOT / "core" / "src"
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


def find_modules():
    modules = {}
    for cmake_file in sorted(CORE_SRC.rglob("CMakeLists.txt")):
        deps = declared_deps(cmake_file)
        if deps is not None:
            modules[cmake_file.parent.relative_to(CORE_SRC).as_posix()] = deps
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


def main():
    modules = find_modules()
    problems = []
    for path in source_files(CORE_SRC):
        relative = path.relative_to(CORE_SRC).as_posix()
        module = owner(relative, modules)
        if module is None:
            problems.append(f"{path.relative_to(ROOT)}: lies in no module (no kv_module above it)")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or not (CORE_SRC / match.group(1)).is_file():
                continue
            included = match.group(1)
            target = owner(included, modules)
            if target is None or target == module:
                continue
            where = f"{path.relative_to(ROOT)}:{number}"
            if is_internal(included, target):
                problems.append(f"{where}: includes {included}, an internal header of {target}")
            elif target not in modules[module]:
                problems.append(f"{where}: includes {included} but {module} does not declare {target} in DEPS")
    shell = ROOT / "src"
    if shell.is_dir():
        for path in source_files(shell):
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match or not (CORE_SRC / match.group(1)).is_file():
                    continue
                target = owner(match.group(1), modules)
                if target and is_internal(match.group(1), target):
                    problems.append(f"{path.relative_to(ROOT)}:{number}: includes {match.group(1)}, "
                                    f"an internal header of {target}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"include check: {len(problems)} include(s) cross into undeclared or internal headers")
        return 1
    print(f"include check: {len(modules)} modules, every include declared")
    return 0


if __name__ == "__main__":
    sys.exit(main())
