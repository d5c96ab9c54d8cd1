"""The Inkscape level extension: its rules alone on the Inkscape fixtures, the checker it runs, and the
extension under inkex and under Inkscape itself where they are installed (skipped with a message
otherwise). Run by tests/tools/InkscapeExtensionTest.cpp with KESTRUN_SOURCE_DIR and KESTRUN_LEVELCHECK."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

SOURCE = os.environ.get("KESTRUN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
EXTENSIONS = os.path.join(SOURCE, "tools", "inkscape", "extensions")
FIXTURES = os.path.join(SOURCE, "tests", "data", "levels", "inkscape")
LEVELCHECK = os.environ.get("KESTRUN_LEVELCHECK", "")
INKEX_DIR = os.environ.get("KESTRUN_INKEX_DIR", "/usr/share/inkscape/extensions")  # Debian's inkscape
sys.path.insert(0, EXTENSIONS)

import kestrun_level as kl  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
# Written back with the prefixes the game reads ("inkscape:label"), not ElementTree's ns0, ns1.
for prefix, uri in (("", "http://www.w3.org/2000/svg"), ("inkscape", "http://www.inkscape.org/namespaces/inkscape"),
                    ("sodipodi", "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd")):
    ET.register_namespace(prefix, uri)


def system_python_with_inkex():
    """An interpreter that imports Inkscape's inkex (Debian's python3 with its lxml), or None."""
    for python in ("/usr/bin/python3", sys.executable):
        if not os.path.exists(python) or not os.path.isdir(INKEX_DIR):
            continue
        done = subprocess.run([python, "-c", "import inkex"], env=dict(os.environ, PYTHONPATH=INKEX_DIR),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        if done.returncode == 0:
            return python
    return None


def element(tree, ident):
    for e in tree.iter():
        if e.get("id") == ident:
            return e
    raise KeyError(ident)


class Rules(unittest.TestCase):
    def test_game_data_and_physics_of_each_choice(self):
        cases = [
            # kind, value, body, density, friction, restitution, game_data, physics
            ("plain", "", "static", 0.3, 1.0, 0.0, None, "density=0"),
            ("plain", "", "dynamic", 0.5, 0.8, 0.25, None, "type=dynamic,density=0.5,friction=0.8,restitution=0.25"),
            ("terrain", "", "static", 0.3, 1.0, 0.0, "type=terrain", "density=0"),
            ("herocar", "", "dynamic", 2.0, 1.0, 0.0, "type=herocar", "density=0"),  # objects stay put
            ("bridge2", "fast", "static", 0.3, 1.0, 0.0, "type=bridge2,params=value:fast", "density=0"),
            ("ice", " big ", "static", 0.3, 1.0, 0.0, "type=ice,params=value:big", "density=0"),
            ("end", "", "static", 0.3, 0.5, 0.0, "type=end", "density=0,friction=0.5"),
        ]
        for kind, value, body, density, friction, restitution, data, phys in cases:
            self.assertEqual(kl.game_data(kind, value), data, kind)
            self.assertEqual(kl.physics(kind, body, density, friction, restitution), phys, kind)
        for bad in (lambda: kl.game_data("Cliff"), lambda: kl.game_data("ice", "a;b"),
                    lambda: kl.physics("plain", "dynamic", 0), lambda: kl.physics("plain", "floating")):
            self.assertRaises(ValueError, bad)

    def test_shapes_of_the_fixtures_get_their_attributes_and_notes(self):
        tree = ET.parse(os.path.join(FIXTURES, "absolute-norepeat.svg"))
        bridge = element(tree, "bridge")  # Inkscape wrote "M 3300,720 H 3700"
        self.assertEqual(kl.set_object(bridge.tag, bridge.attrib, "bridge2", "reverse"), [])
        self.assertEqual(bridge.get("game_data"), "type=bridge2,params=value:reverse")
        start = element(tree, "start")
        notes = kl.set_object(start.tag, start.attrib, "terrain")
        self.assertEqual(notes, ["a terrain is a path (drawn left to right with the Bezier tool), not a <rect>"])
        ground = element(tree, "ground")  # a curve first: no span
        self.assertIn("first segment", kl.set_object(ground.tag, ground.attrib, "ice")[0])
        finish = element(tree, "finish")
        kl.set_object(finish.tag, finish.attrib, "plain", body="dynamic", density=1)
        self.assertNotIn("game_data", finish.attrib)
        self.assertEqual(finish.get("physics"), "type=dynamic,density=1")
        self.assertIn("draw it as a rectangle", kl.set_object(ground.tag, ground.attrib, "herocar")[0])
        text = ET.Element(SVG + "text")
        self.assertIn("is not read", kl.set_object(text.tag, text.attrib, "plain")[0])
        self.assertNotIn("physics", text.attrib)

    def test_the_checker_is_found_and_its_report_returned(self):
        with tempfile.TemporaryDirectory() as d:
            conf = os.path.join(d, "kestrun_level.conf")
            with open(conf, "w", encoding="utf-8") as f:
                f.write("levelcheck=/bin/true\n")
            saved = os.environ.pop("KESTRUN_LEVELCHECK", None)
            try:
                self.assertEqual(kl.find_levelcheck(d), "/bin/true")
                os.environ["KESTRUN_LEVELCHECK"] = "/x/kestrun-levelcheck"
                self.assertEqual(kl.find_levelcheck(d), "/x/kestrun-levelcheck")
            finally:
                os.environ.pop("KESTRUN_LEVELCHECK", None)
                if saved is not None:
                    os.environ["KESTRUN_LEVELCHECK"] = saved
        ok, text = kl.check("x.svg", None)
        self.assertFalse(ok)
        self.assertIn("--install-inkscape", text)

    @unittest.skipUnless(LEVELCHECK, "KESTRUN_LEVELCHECK not given: the checker is not run")
    def test_a_level_set_up_with_the_rules_is_checked(self):
        tree = ET.parse(os.path.join(FIXTURES, "default-save.svg"))
        finish = element(tree, "finish")
        kl.set_object(finish.tag, finish.attrib, "plain", body="dynamic", density=0.5)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "level.svg")
            tree.write(path, xml_declaration=True, encoding="UTF-8")
            ok, report = kl.check(path, LEVELCHECK, "mine.svg")
        self.assertTrue(ok, report)
        self.assertTrue(report.startswith("mine.svg\n  size: 4800 x 960 px"), report)
        self.assertIn("  plain      box 0.50 x 4.00 m, dynamic", report)
        self.assertIn("warning: no end", report)


class UnderInkscape(unittest.TestCase):
    def test_the_extension_sets_the_selected_shape_under_inkex(self):
        python = system_python_with_inkex()
        if not python:
            self.skipTest("Inkscape's inkex (Debian package inkscape, with python3-lxml) is not installed")
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out.svg")
            with open(out, "wb") as f:
                done = subprocess.run([python, os.path.join(EXTENSIONS, "kestrun_level.py"), "--id=bridge",
                                       "--kind=ice", "--value=big", os.path.join(FIXTURES, "circle.svg")],
                                      env=dict(os.environ, PYTHONPATH=INKEX_DIR), stdout=f,
                                      stderr=subprocess.PIPE, check=False)
            self.assertEqual(done.returncode, 0, done.stderr)
            bridge = element(ET.parse(out), "bridge")
            self.assertEqual(bridge.get("game_data"), "type=ice,params=value:big")
            self.assertEqual(bridge.get("physics"), "density=0")
            if LEVELCHECK:
                done = subprocess.run([python, os.path.join(EXTENSIONS, "kestrun_level.py"), "--tab=check", out],
                                      env=dict(os.environ, PYTHONPATH=INKEX_DIR), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, check=False)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(b"  ice        at (68.75, 5.00) m value big", done.stderr)
                self.assertIn(b"circle.svg (as Inkscape holds it now", done.stderr)

    def test_inkscape_loads_the_installed_extension_and_template(self):
        inkscape = shutil.which("inkscape")
        if not inkscape or not LEVELCHECK:
            self.skipTest("Inkscape is not installed: the installed extension and template are not tried in it")
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
            done = subprocess.run([LEVELCHECK, "--install-inkscape"], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, check=False)
            self.assertEqual(done.returncode, 0, done.stdout)
            folder = os.path.join(home, ".config", "inkscape")
            for name in ("templates/kestrun-level.svg", "extensions/kestrun_level.inx",
                         "extensions/kestrun_level.py", "extensions/kestrun_level.conf"):
                self.assertTrue(os.path.exists(os.path.join(folder, name)), name)
            # Inkscape checks every extension it finds as it starts and logs the ones it cannot load.
            out = os.path.join(home, "new-level.svg")
            done = subprocess.run([inkscape, "--actions=select-all:all;transform-translate:0,1;"
                                   "transform-translate:0,-1;export-filename:%s;export-overwrite;export-do" % out,
                                   os.path.join(folder, "templates", "kestrun-level.svg")],
                                  env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, check=False)
            self.assertEqual(done.returncode, 0, done.stdout)
            log = os.path.join(folder, "extension-errors.log")
            errors = ""
            if os.path.exists(log):
                with open(log, encoding="utf-8", errors="replace") as f:
                    errors = f.read()
            self.assertNotIn("Kestrun", errors)
            # A new level from the template, saved by Inkscape in its own path form, races.
            ok, report = kl.check(out, LEVELCHECK)
            self.assertTrue(ok, report)
            self.assertIn("  end        at (190.00, 9.00) m", report)


if __name__ == "__main__":
    unittest.main(verbosity=2)
