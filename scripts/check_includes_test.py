#!/usr/bin/env python3
"""Runs the include check on small source trees: an engine model with two
sub-modules beneath it, as the real engine folder is laid out, and one fault
at a time."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_includes  # noqa: E402

# engine is the model; engine/install and engine/library are sub-modules,
# library above install.
MODULES = {
    "base": "",
    "engine": "base",
    "engine/install": "engine base",
    "engine/library": "engine engine/install base",
}
FILES = {
    "base/base.hpp": "",
    "base/internal/detail.hpp": "",
    "engine/engine.hpp": '#include "base/base.hpp"\n',
    "engine/install/queue.hpp": '#include "engine/engine.hpp"\n',
    "engine/library/move.hpp": '#include "engine/engine.hpp"\n#include "engine/install/queue.hpp"\n',
}


def tree(root, modules, files):
    for module, deps in modules.items():
        folder = root / "core" / "src" / module
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "CMakeLists.txt").write_text(f"kv_module(DEPS {deps} LIBS fmt::fmt)\n")
    for name, text in files.items():
        path = root / "core" / "src" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


class IncludeCheck(unittest.TestCase):
    def problems(self, modules=None, files=None):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            tree(root, {**MODULES, **(modules or {})}, {**FILES, **(files or {})})
            return check_includes.check(root)[1]

    def test_the_layout_as_declared_passes(self):
        self.assertEqual(self.problems(), [])

    def test_each_fault_is_reported_where_it_lies(self):
        cases = [
            # a sub-module including a sibling it does not declare
            ("sibling", {}, {"engine/install/worker.cpp": '#include "engine/library/move.hpp"\n'},
             "core/src/engine/install/worker.cpp:1: includes engine/library/move.hpp "
             "but engine/install does not declare engine/library in DEPS"),
            # the model including one of its sub-modules
            ("upward", {}, {"engine/engine.cpp": '#include "engine/install/queue.hpp"\n'},
             "core/src/engine/engine.cpp:1: includes engine/install/queue.hpp "
             "but engine does not declare engine/install in DEPS"),
            # the model declaring it as well: the declarations then go round
            ("circle", {"engine": "base engine/install"}, {},
             "declared dependencies go round: engine -> engine/install -> engine"),
            ("internal", {}, {"engine/install/queue.cpp": '#include "base/internal/detail.hpp"\n'},
             "core/src/engine/install/queue.cpp:1: includes base/internal/detail.hpp, an internal header of base"),
            ("unknown name", {"engine/install": "engine base engine/pipeline"}, {},
             "core/src/engine/install/CMakeLists.txt: DEPS names engine/pipeline, which is no module"),
        ]
        for name, modules, files, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.problems(modules, files), [expected])

    def test_a_header_of_a_parent_folder_belongs_to_the_parent(self):
        # engine/layout.hpp lies in the model, not in a sub-module of that name
        files = {"engine/layout.hpp": "", "engine/install/sweeps.cpp": '#include "engine/layout.hpp"\n'}
        self.assertEqual(self.problems(files=files), [])


if __name__ == "__main__":
    unittest.main()
