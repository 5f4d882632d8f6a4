#!/usr/bin/env python3
"""Runs tools/publish as a program on small source folders and checks what it writes."""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

PUBLISH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "publish")
# The names that the updater and the publisher must judge alike; the updater's own test reads
# the same table.
SHARED_NAMES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                            "protocol", "files_manifest", "relative_path_cases.json")

# A common file, the game's executable, a realm variant and two options of one modification.
SAMPLE = {
    "common-client/system/l2.exe": b"MZ stand-in of the game",
    "common-client/system/l2.ini": b"[common]\n",
    "common-client/README.txt": b"",
    "common-client/system/seasonal/l2.ini": b"[seasonal]\n",
    "common-client/system/mods/interface/classic/interface.u": b"classic" * 100,
    "common-client/system/mods/interface/modern/interface.u": b"modern" * 100,
}


def write_tree(folder, files):
    for path, content in files.items():
        full = os.path.join(os.fsencode(folder), os.fsencode(path) if isinstance(path, str) else path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as stream:
            stream.write(content)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class PublishTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.source = os.path.join(self.folder.name, "source")
        os.mkdir(self.source)

    def publish(self, output_name, *options, source=None):
        output = os.path.join(self.folder.name, output_name)
        result = subprocess.run([sys.executable, PUBLISH, source or self.source, output, *options],
                                capture_output=True, text=True, check=False)
        return result, output

    def test_publishes_every_file_with_its_digests_and_marks(self):
        write_tree(self.source, SAMPLE)
        result, output = self.publish("out", "--release", "2026.12 & more",
                                      "--critical", "common-client/system/l2.exe",
                                      "--once", "*/l2.ini")
        self.assertEqual(result.returncode, 0, result.stderr)

        root = ElementTree.parse(os.path.join(output, "files.xml")).getroot()
        self.assertEqual(root.tag, "data")
        self.assertEqual(root.attrib, {"protocol": "1", "compression": "zstd",
                                       "hashAlgorithm": "sha256", "release": "2026.12 & more"})
        entries = list(root)
        paths = [entry.get("path") for entry in entries]
        self.assertEqual(paths, sorted(SAMPLE, key=lambda path: path.encode()))
        for entry in entries:
            path = entry.get("path")
            payload_path = os.path.join(output, path + ".zst")
            with open(payload_path, "rb") as stream:
                payload = stream.read()
            plain = subprocess.run(["zstd", "-d", "-q", "-c", "--", payload_path],
                                   capture_output=True, check=True).stdout
            self.assertEqual(plain, SAMPLE[path], path)
            self.assertEqual(entry.get("hash"), sha256(SAMPLE[path]), path)
            self.assertEqual(entry.get("packedHash"), sha256(payload), path)
            self.assertEqual(entry.get("rawSize"), str(len(SAMPLE[path])), path)
            self.assertEqual(entry.get("size"), str(len(payload)), path)
            self.assertEqual(entry.tag, "critical" if path == "common-client/system/l2.exe"
                             else "normal", path)
            self.assertEqual(entry.get("once"), "once" if path.endswith("/l2.ini") else None,
                             path)

        again, second = self.publish("again", "--release", "2026.12 & more",
                                     "--critical", "common-client/system/l2.exe",
                                     "--once", "*/l2.ini")
        self.assertEqual(again.returncode, 0, again.stderr)
        for path in ["files.xml"] + [path + ".zst" for path in SAMPLE]:
            with open(os.path.join(output, path), "rb") as first_copy, \
                    open(os.path.join(second, path), "rb") as second_copy:
                self.assertEqual(first_copy.read(), second_copy.read(), path)

    def test_refuses_trees_the_updater_would_refuse(self):
        common = {"common-client/ok.ini": b"x"}
        cases = [
            ({"system/l2.exe": b"x"}, "Place system/l2.exe under common-client/, with "
             "realm/mod variants inside common-client/system/."),
            ({"common-client/system/L2.ini": b"x", "common-client/system/l2.ini": b"x"},
             "Paths collide on Windows: common-client/system/l2.ini"),
            ({"common-client/what?.dat": b"x"}, "Invalid client-relative path: "
             "common-client/what?.dat"),
            ({"common-client/name.": b"x"}, "Invalid client-relative path: common-client/name."),
            ({"common-client/dir\\file": b"x"}, "Invalid client-relative path: "
             "common-client/dir\\file"),
            ({b"common-client/\xff.dat": b"x"}, "Paths must be valid UTF-8."),
            ({"common-client/system/low_effect_patch/System/a.dat": b"x"},
             "Patch files are already relative to system/: "
             "common-client/system/low_effect_patch/System/a.dat"),
            ({"common-client/system/mods/grp": b"x"}, "Mod common-client/system/mods/grp must "
             "contain a system-relative file inside its group/option folder."),
            ({"common-client/system/mods/grp/opt/system/x.dat": b"x"}, "Move the files in "
             "common-client/system/mods/grp/opt/system/x.dat up one folder"),
            ({"common-client/system/Mods/x.dat": b"x"}, "Variant storage folder is not an "
             "install destination: common-client/system/Mods/x.dat"),
            ({"common-client/System": b"x", "common-client/system/x.dat": b"x"},
             "File/directory collision: common-client/system/x.dat"),
        ]
        for number, (files, message) in enumerate(cases):
            with self.subTest(files=list(files)):
                source = os.path.join(self.folder.name, f"source-{number}")
                write_tree(source, {**common, **files})
                result, output = self.publish(f"out-{number}", "--release", "r", source=source)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(output, "files.xml")))

    def test_judges_the_shared_table_of_names_as_the_updater_does(self):
        with open(SHARED_NAMES, encoding="utf-8") as stream:
            table = json.load(stream)

        def on_disk(path):
            # Names a folder on disk can hold as they are; the others never reach the publisher.
            pieces = path.split("/")
            return "\\" not in path and all(piece not in ("", ".", "..") for piece in pieces)

        cases = [(path, True) for path in table["accepted"]] + \
                [(path, False) for path in table["refused"]]
        tried = 0
        for number, (path, accepted) in enumerate(cases):
            if not on_disk(path):
                continue
            tried += 1
            with self.subTest(path=path):
                source = os.path.join(self.folder.name, f"names-{number}")
                write_tree(source, {"common-client/system/l2.exe": b"x", path: b"x"})
                result, output = self.publish(f"names-out-{number}", "--release", "r",
                                              source=source)
                if accepted:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr,
                                     f"publish: Invalid client-relative path: {path}\n")
                    self.assertFalse(os.path.exists(output))
        self.assertGreater(tried, len(table["accepted"]))

    def test_refuses_releases_it_cannot_publish_whole(self):
        write_tree(self.source, {"common-client/system/seasonal/l2.ini": b"x"})
        result, _ = self.publish("variants-only", "--release", "r")
        self.assertIn("The manifest must include the common-client inventory for repairs.",
                      result.stderr)

        write_tree(self.source, SAMPLE)
        os.symlink("l2.exe", os.path.join(self.source, "common-client/system/link.exe"))
        result, _ = self.publish("link", "--release", "r")
        self.assertIn("Links are not published", result.stderr)
        os.remove(os.path.join(self.source, "common-client/system/link.exe"))

        for options, message in [
            (["--release", ""], "The manifest needs a release number and game files."),
            (["--release", "r", "--once", "*.missing"], "--once *.missing matches no "
             "published file."),
        ]:
            with self.subTest(options=options):
                result, _ = self.publish("refused", *options)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)

        os.mkdir(os.path.join(self.folder.name, "used"))
        write_tree(os.path.join(self.folder.name, "used"), {"old.zst": b"x"})
        result, _ = self.publish("used", "--release", "r")
        self.assertIn("Output folder is not empty", result.stderr)


if __name__ == "__main__":
    unittest.main()
