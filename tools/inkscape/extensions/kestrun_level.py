#!/usr/bin/env python3
"""Kestrun level tools for Inkscape (Extensions > Kestrun > Kestrun Level).

"Game object" sets the attributes the game reads on the selected shapes: game_data (what the shape is)
and physics (static or dynamic, friction, bounce). "Check level" runs kestrun-levelcheck on the document
as Inkscape holds it and shows the report. The rules themselves are plain functions, usable and tested
without Inkscape; only KestrunLevel needs inkex, which comes with Inkscape.
"""

import os
import re
import shutil
import subprocess
import sys

KINDS = ("plain", "terrain", "terrain2", "herocar", "end", "cliff", "bridge", "bridge2", "drawbridge", "ice")
# Kinds whose span is the first segment of a path: a straight line drawn with two clicks.
LINE_KINDS = ("bridge", "bridge2", "drawbridge", "ice")
# What each kind must be drawn as (element names without namespace).
SHAPES = {
    "terrain": ("path", "polyline", "line"),
    "terrain2": ("path", "polyline", "line"),
    "bridge": ("path", "line", "polyline"),
    "bridge2": ("path", "line", "polyline"),
    "drawbridge": ("path", "line", "polyline"),
    "ice": ("path", "line", "polyline"),
}
READ_SHAPES = ("path", "rect", "circle", "ellipse", "line", "polyline", "polygon")
DEFAULT_FRICTION = 1.0
DEFAULT_RESTITUTION = 0.0


def number(v):
    """A number as the game's attribute lists take it: no exponent, no trailing zeros."""
    text = ("%.4f" % float(v)).rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def game_data(kind, value=""):
    """The game_data text of a kind, or None for a plain body (the attribute is removed)."""
    if kind not in KINDS:
        raise ValueError("unknown kind %r (kinds: %s)" % (kind, ", ".join(KINDS)))
    value = value.strip()
    if any(c in value for c in ",;:="):
        raise ValueError("a parameter is one word: %r holds , ; : or =" % value)
    if kind == "plain":
        return None
    if value and kind in ("bridge2", "drawbridge", "ice", "bridge"):
        return "type=%s,params=value:%s" % (kind, value)
    return "type=" + kind


def physics(kind, body, density=0.3, friction=DEFAULT_FRICTION, restitution=DEFAULT_RESTITUTION):
    """The physics text. The game keeps a shape static only with density 0, and every game object
    other than a plain body stays where it is drawn (its node moves it if it must)."""
    if body not in ("static", "dynamic"):
        raise ValueError("a body is static or dynamic, not %r" % body)
    if kind != "plain":
        body = "static"
    if body == "static":
        parts = ["density=0"]
    else:
        if not float(density) > 0:
            raise ValueError("a dynamic body needs a density above 0")
        parts = ["type=dynamic", "density=" + number(density)]
    if float(friction) != DEFAULT_FRICTION:
        parts.append("friction=" + number(friction))
    if float(restitution) != DEFAULT_RESTITUTION:
        parts.append("restitution=" + number(restitution))
    return ",".join(parts)


def local_name(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def set_object(element_name, attrs, kind, value="", body="static", density=0.3, friction=DEFAULT_FRICTION,
               restitution=DEFAULT_RESTITUTION):
    """Sets game_data and physics in attrs (a dict-like of one element's attributes) and returns the
    notes for the author (what the game will not read as meant)."""
    notes = []
    name = local_name(element_name)
    if name not in READ_SHAPES:
        return ["a <%s> is not read by the game: draw a path, rectangle, circle or polygon" % name]
    data = game_data(kind, value)
    attrs["physics"] = physics(kind, body, density, friction, restitution)
    if data is None:
        if "game_data" in attrs:
            del attrs["game_data"]
    else:
        attrs["game_data"] = data
    if kind in SHAPES and name not in SHAPES[kind]:
        notes.append("a %s is a path (drawn left to right with the Bezier tool), not a <%s>" % (kind, name))
    if kind in ("herocar", "end", "cliff") and name not in ("rect", "circle", "ellipse"):
        notes.append("a %s is placed at its body's origin, a rectangle's top-left corner; a <%s>'s is the "
                     "page's top-left: draw it as a rectangle" % (kind, name))
    if kind in LINE_KINDS and name == "path" and not starts_with_line(attrs.get("d", "")):
        notes.append("a %s's span is its path's first segment: draw it as a straight line of two clicks" % kind)
    if kind != "plain" and body == "dynamic":
        notes.append("a %s stays where it is drawn: it is made static" % kind)
    return notes


TOKEN = re.compile(r"[A-Za-z]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def starts_with_line(d):
    """Whether path data begins with a straight segment: M x,y then L, H, V or a second pair."""
    tokens = TOKEN.findall(d)
    if len(tokens) < 4 or tokens[0] not in ("M", "m"):
        return False
    nxt = tokens[3]
    return nxt in ("L", "l", "H", "h", "V", "v") or not nxt.isalpha()


def find_levelcheck(here=None):
    """The checker: $KESTRUN_LEVELCHECK, the path kestrun-levelcheck --install-inkscape wrote beside this
    file, or kestrun-levelcheck on the PATH. None when there is none."""
    env = os.environ.get("KESTRUN_LEVELCHECK")
    if env:
        return env
    here = here or os.path.dirname(os.path.abspath(__file__))
    conf = os.path.join(here, "kestrun_level.conf")
    if os.path.exists(conf):
        with open(conf, encoding="utf-8") as f:
            for line in f:
                if line.startswith("levelcheck="):
                    path = line.split("=", 1)[1].strip()
                    if os.access(path, os.X_OK):
                        return path
    return shutil.which("kestrun-levelcheck")


def check(svg_path, levelcheck, shown_name=None):
    """Runs the checker on a file; returns (raceable, report text). shown_name replaces the file's name
    in the report (the extension checks a copy of the document Inkscape hands it)."""
    if not levelcheck:
        return False, ("kestrun-levelcheck was not found: install Kestrun, or run kestrun-levelcheck "
                       "--install-inkscape once, or set KESTRUN_LEVELCHECK to its path.")
    try:
        done = subprocess.run([levelcheck, svg_path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=120, check=False)
    except (OSError, subprocess.TimeoutExpired) as e:
        return False, "kestrun-levelcheck could not run: %s" % e
    text = done.stdout.decode("utf-8", "replace")
    if shown_name and text.startswith(svg_path + "\n"):
        text = shown_name + "\n" + text[len(svg_path) + 1:]
    if done.returncode == 2:
        return False, text or "kestrun-levelcheck refused its arguments"
    return done.returncode == 0, text


try:
    import inkex
except ImportError:  # outside Inkscape: the functions above are all there is
    inkex = None

if inkex is not None:

    class KestrunLevel(inkex.EffectExtension):
        """The dialog's two pages: set the selected shapes' game object, or check the level."""

        def add_arguments(self, pars):
            pars.add_argument("--tab", default="object")
            pars.add_argument("--kind", default="plain")
            pars.add_argument("--value", default="")
            pars.add_argument("--body", default="static")
            pars.add_argument("--density", type=float, default=0.3)
            pars.add_argument("--friction", type=float, default=DEFAULT_FRICTION)
            pars.add_argument("--restitution", type=float, default=DEFAULT_RESTITUTION)

        def effect(self):
            if self.options.tab == "check":
                # The document as Inkscape holds it now, written as a save would write it.
                name = self.svg.get("sodipodi:docname") or "this document"
                ok, report = check(self.options.input_file, find_levelcheck(),
                                   "%s (as Inkscape holds it now: the lines are those of the file once saved)" % name)
                inkex.errormsg(report)
                return
            if not self.svg.selection:
                raise inkex.AbortExtension("Select the shapes to set first.")
            o = self.options
            notes = []
            for element in self.svg.selection.values():
                try:
                    for note in set_object(element.tag, element.attrib, o.kind, o.value, o.body, o.density,
                                           o.friction, o.restitution):
                        notes.append("%s: %s" % (element.get_id(), note))
                except ValueError as e:
                    raise inkex.AbortExtension(str(e))
            if notes:
                inkex.errormsg("\n".join(notes))


if __name__ == "__main__":
    if inkex is None:
        sys.exit("kestrun_level.py runs inside Inkscape (its inkex module); see docs/levels.md")
    KestrunLevel().run()
