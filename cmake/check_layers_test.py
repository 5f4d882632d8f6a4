#!/usr/bin/env python3
"""The layer check on a small tree: what it lets through and what it refuses."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_layers  # noqa: E402

LAYERS = {
    "low": {"folders": ["src/low", "src/side/shared"], "links": []},
    "middle": {"folders": ["src/middle", "protocol/middle"], "links": ["low"]},
    "side": {"folders": ["src/side"], "links": ["low"]},
    "top": {"folders": ["src/top"], "links": ["middle", "side"]},
}


class CheckLayers(unittest.TestCase):
    def problems(self, files):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            for layer in LAYERS.values():
                for name in layer["folders"]:
                    (root / name).mkdir(parents=True, exist_ok=True)
            for path, text in files.items():
                (root / path).parent.mkdir(parents=True, exist_ok=True)
                (root / path).write_text(text)
            return check_layers.violations(LAYERS, root)

    def test_downward_sideways_within_and_outside_includes_pass(self):
        self.assertEqual(self.problems({
            "src/top/a.cpp": '#include "src/middle/b.h"\n#include "src/side/c.h"\n#include "src/low/d.h"\n',
            "src/middle/b.h": '#include "protocol/middle/e.h"\n#include "build_settings.h"\n#include <vector>\n',
            "src/low/d.h": '#include "src/low/f.h"\n',
        }), [])

    def test_an_include_of_a_higher_or_unlinked_layer_is_refused(self):
        self.assertEqual(self.problems({
            "src/low/a.h": '#include "src/middle/b.h"\n',
            "src/side/c.cpp": '  #  include "protocol/middle/e.h"\n',
        }), [
            "src/low/a.h (low) includes src/middle/b.h (middle)",
            "src/side/c.cpp (side) includes protocol/middle/e.h (middle)",
        ])

    def test_layers_side_by_side_cannot_include_each_other(self):
        self.assertEqual(self.problems({
            "src/middle/b.cpp": '#include "src/side/c.h"\n',
            "src/side/c.cpp": '#include "src/middle/b.h"\n',
        }), [
            "src/middle/b.cpp (middle) includes src/side/c.h (side)",
            "src/side/c.cpp (side) includes src/middle/b.h (middle)",
        ])

    def test_a_folder_inside_a_module_may_belong_to_a_lower_layer(self):
        self.assertEqual(self.problems({
            "src/middle/b.cpp": '#include "src/side/shared/s.h"\n',
            "src/side/c.cpp": '#include "src/side/shared/s.h"\n',
            "src/side/shared/s.h": '#include "src/side/c.h"\n',
        }), ["src/side/shared/s.h (low) includes src/side/c.h (side)"])

    def test_a_header_in_a_folder_of_no_layer_is_refused(self):
        self.assertEqual(self.problems({
            "src/loose/h.h": "",
            "src/side/c.cpp": '#include "src/loose/h.h"\n#include "src/loose/generated.h"\n',
        }), ["src/side/c.cpp (side) includes src/loose/h.h (no layer)"])

    def test_tests_may_include_anything(self):
        self.assertEqual(self.problems({"src/low/a_test.cpp": '#include "src/top/t.h"\n'}), [])

    def test_a_folder_in_two_layers_is_refused(self):
        layers = dict(LAYERS, other={"folders": ["src/low"], "links": []})
        _, clashes = check_layers.folder_owners(layers)
        self.assertEqual(clashes, ["src/low holds sources of both low and other"])


if __name__ == "__main__":
    unittest.main()
