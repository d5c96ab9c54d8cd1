#!/usr/bin/env python3
"""Writes the car assets from the designs in cars.json.

For each car: the physics model assets/car_json/<key>.json (the editor's scene JSON format), one SVG
picture per car part under assets/art/cars/<key>/ (drawn from the same shapes, so picture and body
agree), an icon assets/art/cars/icons/car_icon_<key>.svg, and the layout assets/car_ccb/car_<key>.ccbi
whose sprites are named after the bodies. It also checks the rules the game relies on: parts that
collide with the chassis or the wheels must not overlap them, and every fixture must be a shape
Box2D accepts.

Usage: tools/cargen/cargen.py [--check]   (--check: only verify that the committed files are current)
"""

import json
import math
import os
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PAD = 3  # pixels of margin around every picture


def fmt(v):
    """Numbers as short decimals (the format's plain-number form)."""
    if isinstance(v, float):
        r = round(v, 6)
        if r == int(r):
            return int(r)
        return r
    return v


def vec(x, y):
    if abs(x) < 1e-12 and abs(y) < 1e-12:
        return 0  # the format writes the zero vector as the number 0
    return {"x": fmt(x), "y": fmt(y)}


def verts(points):
    return {"x": [fmt(p[0]) for p in points], "y": [fmt(p[1]) for p in points]}


def shift(points, dx, dy):
    return [[p[0] + dx, p[1] + dy] for p in points]


def polygon_area(points):
    a = 0.0
    for i in range(len(points)):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % len(points)]
        a += x1 * y2 - x2 * y1
    return a / 2.0


def ccw(points):
    return points if polygon_area(points) > 0 else list(reversed(points))


def is_convex(points):
    sign = 0
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        cx, cy = points[(i + 2) % n]
        c = (bx - ax) * (cy - by) - (by - ay) * (cx - bx)
        if abs(c) < 1e-12:
            continue
        s = 1 if c > 0 else -1
        if sign and s != sign:
            return False
        sign = s
    return True


# ---------------------------------------------------------------- overlap checks (separating axes)

def circle_poly(c, r):
    return [[c[0] + r * math.cos(2 * math.pi * i / 16), c[1] + r * math.sin(2 * math.pi * i / 16)] for i in range(16)]


def project(points, axis):
    d = [p[0] * axis[0] + p[1] * axis[1] for p in points]
    return min(d), max(d)


def overlap(a, b, gap):
    """True when convex polygons a and b come closer than gap."""
    for poly in (a, b):
        n = len(poly)
        for i in range(n):
            ex = poly[(i + 1) % n][0] - poly[i][0]
            ey = poly[(i + 1) % n][1] - poly[i][1]
            length = math.hypot(ex, ey)
            if length < 1e-9:
                continue
            axis = (-ey / length, ex / length)
            amin, amax = project(a, axis)
            bmin, bmax = project(b, axis)
            if amax + gap <= bmin or bmax + gap <= amin:
                return False
    return True


# ---------------------------------------------------------------- the physics model

def fixture(shape, density, friction, restitution, name, group=None, category=None, mask=None):
    f = {"name": name, "density": fmt(density), "friction": fmt(friction), "restitution": fmt(restitution)}
    if category is not None:
        f["filter-categoryBits"] = category
    if mask is not None:
        f["filter-maskBits"] = mask
    if group is not None:
        f["filter-groupIndex"] = group
    f.update(shape)
    return f


def body(name, pos, fixtures, angular_damping=0.0, bullet=False):
    b = {"name": name, "type": 2, "position": vec(*pos), "angle": 0, "awake": True, "fixture": fixtures}
    if angular_damping:
        b["angularDamping"] = fmt(angular_damping)
    if bullet:
        b["bullet"] = True
    return b


def bounding_box(car):
    xs, ys = [], []
    for poly in car["chassis"]["polygons"]:
        xs += [p[0] for p in poly]
        ys += [p[1] for p in poly]
    w = car["wheels"]
    for wp in (w["rear"], w["front"]):
        xs += [wp[0] - w["radius"], wp[0] + w["radius"]]
        ys += [wp[1] - w["radius"], wp[1] + w["radius"]]
    d = car["driver"]
    h = d["head"]
    xs += [h["centre"][0] - h["radius"], h["centre"][0] + h["radius"]]
    ys += [h["centre"][1] + h["radius"]]
    for a in car["attachments"]:
        for poly in attachment_world_polys(a):
            xs += [p[0] for p in poly]
            ys += [p[1] for p in poly]
    return min(xs), min(ys), max(xs), max(ys)


def attachment_world_polys(a):
    px, py = a["position"]
    polys = []
    if "circle" in a:
        polys.append(circle_poly([px, py], a["circle"]))
    for poly in a.get("polygons", []):
        polys.append(shift(poly, px, py))
    if "extraCircle" in a:
        cx, cy, r = a["extraCircle"]
        polys.append(circle_poly([px + cx, py + cy], r))
    return polys


def check_car(car):
    errors = []
    chassis = car["chassis"]["polygons"]
    for i, poly in enumerate(chassis):
        if not (3 <= len(poly) <= 8) or not is_convex(poly) or abs(polygon_area(poly)) < 1e-4:
            errors.append("%s: chassis polygon %d is not a convex polygon of 3 to 8 points" % (car["key"], i))
    w = car["wheels"]
    wheels = [circle_poly(w["rear"], w["radius"]), circle_poly(w["front"], w["radius"])]
    for a in car["attachments"]:
        for poly in a.get("polygons", []):
            if not (3 <= len(poly) <= 8) or not is_convex(poly):
                errors.append("%s: %s has a polygon Box2D would reject" % (car["key"], a["name"]))
        # Attachments are in their own collision group, so they collide with every car part but the
        # driver (their mask leaves the driver out); they must not start inside one.
        for ap in attachment_world_polys(a):
            for i, cp in enumerate(chassis):
                if overlap(ap, cp, 0.015):
                    errors.append("%s: %s overlaps chassis polygon %d" % (car["key"], a["name"], i))
            for wp in wheels:
                if overlap(ap, wp, 0.1):
                    errors.append("%s: %s is too close to a wheel" % (car["key"], a["name"]))
    for i, a in enumerate(car["attachments"]):
        for b in car["attachments"][i + 1:]:
            for ap in attachment_world_polys(a):
                for bp in attachment_world_polys(b):
                    if overlap(ap, bp, 0.015):
                        errors.append("%s: %s overlaps %s" % (car["key"], a["name"], b["name"]))
    return errors


def car_model(car):
    """The car in the editor's scene format; the chassis origin sits at the centre of the car's box."""
    minx, miny, maxx, maxy = bounding_box(car)
    cx, cy = (minx + maxx) / 2.0, (miny + maxy) / 2.0
    ch = car["chassis"]
    w = car["wheels"]
    d = car["driver"]
    bodies = []
    joints = []

    def local(p):  # a point of the design frame in the chassis body's frame
        return [p[0] - cx, p[1] - cy]

    bodies.append(body("carBody", (cx, cy), [
        fixture({"polygon": {"vertices": verts(ccw(shift(poly, -cx, -cy)))}}, ch["density"], ch["friction"],
                ch["restitution"], "chassis%d" % i)
        for i, poly in enumerate(ch["polygons"])], ch.get("angularDamping", 0)))
    for name, pos in (("wheel1", w["rear"]), ("wheel2", w["front"])):
        bodies.append(body(name, pos, [fixture({"circle": {"center": 0, "radius": fmt(w["radius"])}}, w["density"],
                                               w["friction"], 0.05, "tyre")],
                           w.get("angularDamping", 0), bullet=True))
    seat = d["seat"]
    bodies.append(body("human", seat, [fixture({"polygon": {"vertices": verts(ccw(d["torso"]))}}, d["density"],
                                                0.5, 0.0, "torso")]))
    head = d["head"]
    bodies.append(body("stick", head["centre"], [fixture({"circle": {"center": 0, "radius": fmt(head["radius"])}},
                                                          d["density"], 0.5, 0.0, "head")]))
    first_attachment = len(bodies)
    for a in car["attachments"]:
        fx = []
        # Their own group (the game sets 3); the mask leaves the driver's category (0x0100) out.
        if "circle" in a:
            fx.append(fixture({"circle": {"center": 0, "radius": fmt(a["circle"])}}, a["density"], 0.6, 0.2, "part",
                              mask=0xFEFF))
        for poly in a.get("polygons", []):
            fx.append(fixture({"polygon": {"vertices": verts(ccw(poly))}}, a["density"], 0.6, 0.2, "part",
                              mask=0xFEFF))
        if "extraCircle" in a:
            ex, ey, er = a["extraCircle"]
            fx.append(fixture({"circle": {"center": vec(ex, ey), "radius": fmt(er)}}, a["density"], 0.6, 0.2,
                              "part", mask=0xFEFF))
        bodies.append(body(a["name"], a["position"], fx))
    # The editor's ground line, only there to place the car; the game destroys it after loading.
    ignore = {"name": "ignore", "type": 0, "position": vec(cx, 0), "fixture": [
        fixture({"polygon": {"vertices": verts([[minx - cx - 0.5, -0.02], [maxx - cx + 0.5, -0.02]])}}, 0, 0.5, 0,
                "editorGround")]}
    bodies.append(ignore)

    for i, (name, pos) in enumerate((("wheelJoint1", w["rear"]), ("wheelJoint2", w["front"]))):
        joints.append({"name": name, "type": "wheel", "bodyA": 0, "bodyB": 1 + i, "anchorA": vec(*local(pos)),
                       "anchorB": 0, "localAxisA": vec(0, 1), "enableMotor": False, "motorSpeed": 0,
                       "maxMotorTorque": 0, "springFrequency": fmt(w["springFrequency"]),
                       "springDampingRatio": fmt(w["springDampingRatio"]), "collideConnected": False})
    human, stick = 3, 4
    neck = d["neck"]
    joints.append({"name": "stickJoint1", "type": "weld", "bodyA": human, "bodyB": stick,
                   "anchorA": vec(neck[0] - seat[0], neck[1] - seat[1]),
                   "anchorB": vec(neck[0] - head["centre"][0], neck[1] - head["centre"][1]),
                   "refAngle": 0, "frequency": 6, "dampingRatio": 0.6})
    joints.append({"name": "stickJoint2", "type": "weld", "bodyA": 0, "bodyB": human, "anchorA": vec(*local(seat)),
                   "anchorB": 0, "refAngle": 0, "frequency": 0, "dampingRatio": 0})
    # A seat belt: slack while the seat weld holds; both go when the car falls apart.
    belt = d["belt"]
    chest = [seat[0], seat[1] + 0.4]
    joints.append({"name": "stickJoint3", "type": "rope", "bodyA": 0, "bodyB": human, "anchorA": vec(*local(belt)),
                   "anchorB": vec(0, 0.4),
                   "maxLength": fmt(math.hypot(chest[0] - belt[0], chest[1] - belt[1]) + 0.03)})
    for i, a in enumerate(car["attachments"]):
        anchor = a["anchor"]
        joints.append({"name": a["joint"], "type": "weld", "bodyA": 0, "bodyB": first_attachment + i,
                       "anchorA": vec(*local(anchor)),
                       "anchorB": vec(anchor[0] - a["position"][0], anchor[1] - a["position"][1]),
                       "refAngle": 0, "frequency": fmt(a.get("frequency", 0.0)),
                       "dampingRatio": fmt(a.get("dampingRatio", 0.0))})
    doc = {
        "gravity": vec(0, -12),
        "allowSleep": True,
        "autoClearForces": True,
        "continuousPhysics": True,
        "warmStarting": True,
        "subStepping": False,
        "positionIterations": 10,
        "velocityIterations": 10,
        "stepsPerSecond": 60,
        "body": bodies,
        "joint": joints,
    }
    return doc, (cx, cy), (minx, miny, maxx, maxy)


# ---------------------------------------------------------------- pictures

class Svg:
    """Shapes in metres of one body's frame (y up) drawn into a picture at ppm pixels per metre."""

    def __init__(self, ppm, outline, bounds):
        self.ppm = ppm
        self.outline = outline
        minx, miny, maxx, maxy = bounds
        self.minx, self.maxy = minx, maxy
        self.width = int(math.ceil((maxx - minx) * ppm)) + 2 * PAD
        self.height = int(math.ceil((maxy - miny) * ppm)) + 2 * PAD
        self.items = []

    def x(self, v):
        return round((v - self.minx) * self.ppm + PAD, 2)

    def y(self, v):
        return round((self.maxy - v) * self.ppm + PAD, 2)

    def s(self, v):
        return round(v * self.ppm, 2)

    def anchor(self):
        """The body origin as an anchor point (0-1, from the bottom left)."""
        return (self.x(0) / self.width, 1.0 - self.y(0) / self.height)

    def style(self, fill, stroke=None, width=0.04, opacity=None):
        st = 'fill="%s"' % (fill or "none")
        if stroke:
            st += ' stroke="%s" stroke-width="%s" stroke-linejoin="round" stroke-linecap="round"' % (
                stroke, self.s(width))
        if opacity is not None:
            st += ' opacity="%s"' % opacity
        return st

    def poly(self, points, fill, stroke=None, width=0.04, opacity=None):
        pts = " ".join("%s,%s" % (self.x(p[0]), self.y(p[1])) for p in points)
        self.items.append('<polygon points="%s" %s/>' % (pts, self.style(fill, stroke, width, opacity)))

    def circle(self, c, r, fill, stroke=None, width=0.04, opacity=None):
        self.items.append('<circle cx="%s" cy="%s" r="%s" %s/>' % (self.x(c[0]), self.y(c[1]), self.s(r),
                                                                   self.style(fill, stroke, width, opacity)))

    def rect(self, x, y, w, h, fill, stroke=None, width=0.04, rx=0.0, opacity=None):
        self.items.append('<rect x="%s" y="%s" width="%s" height="%s" rx="%s" %s/>' % (
            self.x(x), self.y(y + h), self.s(w), self.s(h), self.s(rx), self.style(fill, stroke, width, opacity)))

    def line(self, a, b, stroke, width):
        self.items.append('<line x1="%s" y1="%s" x2="%s" y2="%s" stroke="%s" stroke-width="%s" stroke-linecap="round"/>'
                          % (self.x(a[0]), self.y(a[1]), self.x(b[0]), self.y(b[1]), stroke, self.s(width)))

    def text(self, t, at, size, fill):
        self.items.append('<text x="%s" y="%s" font-family="DejaVu Sans, sans-serif" font-weight="bold" '
                          'font-size="%s" text-anchor="middle" fill="%s">%s</text>'
                          % (self.x(at[0]), self.y(at[1]), self.s(size), fill, t))

    def begin_cut(self, holes):
        self.cuts = getattr(self, "cuts", 0) + 1
        mask_id = "cut%d" % self.cuts
        shapes = "".join('<polygon points="%s" fill="black"/>' % " ".join(
            "%s,%s" % (self.x(p[0]), self.y(p[1])) for p in h) for h in holes)
        self.items.append('<mask id="%s" maskUnits="userSpaceOnUse" x="0" y="0" width="%d" height="%d">'
                          '<rect width="%d" height="%d" fill="white"/>%s</mask>'
                          % (mask_id, self.width, self.height, self.width, self.height, shapes))
        self.items.append('<g mask="url(#%s)">' % mask_id)

    def end_cut(self):
        self.items.append("</g>")

    def render(self):
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n  %s\n</svg>\n'
                % (self.width, self.height, self.width, self.height, "\n  ".join(self.items)))


def decor(svg, items, dx, dy, outline):
    for d in items:
        op = d.get("opacity")
        st = d.get("stroke")
        if st == "outline":
            st = outline
        if "poly" in d:
            svg.poly(shift(d["poly"], dx, dy), d["fill"], st, d.get("width", 0.03), op)
        elif "rect" in d:
            x, y, w, h = d["rect"]
            svg.rect(x + dx, y + dy, w, h, d["fill"], st, d.get("width", 0.03), d.get("rx", 0.0), op)
        elif "circle" in d:
            x, y, r = d["circle"]
            svg.circle([x + dx, y + dy], r, d["fill"], st, d.get("width", 0.03), op)
        elif "line" in d:
            a, b = d["line"]
            svg.line([a[0] + dx, a[1] + dy], [b[0] + dx, b[1] + dy], d.get("stroke", outline), d["width"])
        elif "text" in d:
            svg.text(d["text"], [d["at"][0] + dx, d["at"][1] + dy], d["size"], d["fill"])


def bounds_of(points, margin=0.0):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs) - margin, min(ys) - margin, max(xs) + margin, max(ys) + margin


def draw_chassis(svg, car, dx, dy, outline):
    ch = car["chassis"]
    polys = [shift(p, dx, dy) for p in ch["polygons"]]
    items = ch.get("decor", [])
    holes = [shift(d["poly"], dx, dy) for d in items if d.get("hole")]
    # Windows are cut out of the body so the driver behind it shows through the glass.
    if holes:
        svg.begin_cut(holes)
    # Outlines first, fills over them: the parts read as one body with one outline.
    for p in polys:
        svg.poly(p, ch["colour"], outline, 0.06)
    for p in polys:
        svg.poly(p, ch["colour"])
    if holes:
        svg.end_cut()
        for h in holes:
            svg.poly(h, "none", outline, 0.035)
    decor(svg, [d for d in items if not d.get("hole")], dx, dy, outline)
    for d in items:
        if d.get("hole"):
            svg.poly(shift(d["poly"], dx, dy), d["fill"], None, 0.03, d.get("opacity", 0.35))


def draw_wheel(svg, w, c, outline):
    r = w["radius"]
    svg.circle(c, r, w["tyre"], outline, 0.04)
    n = 14
    for i in range(n):
        a = 2 * math.pi * i / n
        p = [c[0] + math.cos(a) * r * 0.93, c[1] + math.sin(a) * r * 0.93]
        q = [c[0] + math.cos(a) * r * 0.8, c[1] + math.sin(a) * r * 0.8]
        svg.line(p, q, "#4a4a4a", r * 0.09)
    svg.circle(c, r * 0.6, w["rim"], outline, 0.03)
    for i in range(w.get("spokes", 5)):
        a = 2 * math.pi * i / w.get("spokes", 5) + 0.3
        svg.line(c, [c[0] + math.cos(a) * r * 0.55, c[1] + math.sin(a) * r * 0.55], w["hub"], r * 0.1)
    svg.circle(c, r * 0.2, w["hub"], outline, 0.02)
    # A mark on the rim so that turning shows.
    svg.circle([c[0] + r * 0.42, c[1]], r * 0.06, "#ffffff")


def draw_torso(svg, d, dx, dy, outline):
    seat = d["seat"]
    torso = shift(d["torso"], dx, dy)
    # Thigh reaching forward (mostly hidden by the body), torso, arm to the wheel.
    svg.rect(dx - 0.1, dy - 0.02, 0.45, 0.14, "#34495e", outline, 0.03, 0.05)
    svg.poly(torso, d["shirt"], outline, 0.035)
    sh = [dx + (d["torso"][2][0] + d["torso"][3][0]) / 2.0 + 0.02, dy + d["torso"][2][1] - 0.08]
    hand = [d["hands"][0] - seat[0] + dx, d["hands"][1] - seat[1] + dy]
    svg.line(sh, hand, outline, 0.12)
    svg.line(sh, hand, d["shirt"], 0.08)
    svg.circle(hand, 0.055, d["skin"], outline, 0.02)


def draw_head(svg, d, c, outline):
    r = d["head"]["radius"]
    svg.circle(c, r, d["skin"], outline, 0.035)
    # Helmet over the top, visor at the front.
    pts = [[c[0] + r * 1.04 * math.cos(a), c[1] + r * 1.04 * math.sin(a)]
           for a in [math.pi * (0.05 + 0.9 * i / 12) for i in range(13)]]
    pts.append([c[0] - r * 1.04, c[1] - r * 0.1])
    svg.poly(pts, d["helmet"], outline, 0.03)
    svg.rect(c[0] + r * 0.15, c[1] - r * 0.1, r * 0.9, r * 0.45, d["visor"], outline, 0.02, r * 0.15)


def draw_attachment(svg, a, dx, dy, outline):
    kind = a["art"]
    col, acc = a["colour"], a.get("accent", "#ffffff")
    if "circle" in a:
        r = a["circle"]
        c = [dx, dy]
        svg.circle(c, r, col, outline, 0.04)
        svg.circle(c, r * 0.55, "#9e9e9e", outline, 0.03)
        svg.circle(c, r * 0.2, acc, outline, 0.02)
    for poly in a.get("polygons", []):
        p = shift(poly, dx, dy)
        svg.poly(p, col, outline, 0.035)
    if "extraCircle" in a:
        ex, ey, er = a["extraCircle"]
        svg.circle([dx + ex, dy + ey], er, acc, outline, 0.02)
    if kind == "crate":
        b = bounds_of(a["polygons"][0])
        svg.line([b[0] + dx + 0.05, b[1] + dy + 0.05], [b[2] + dx - 0.05, b[3] + dy - 0.05], acc, 0.05)
        svg.line([b[0] + dx + 0.05, b[3] + dy - 0.05], [b[2] + dx - 0.05, b[1] + dy + 0.05], acc, 0.05)
        svg.rect(b[0] + dx, b[1] + dy, b[2] - b[0], b[3] - b[1], "none", outline, 0.035)
    elif kind == "can":
        b = bounds_of(a["polygons"][0])
        svg.line([b[0] + dx + 0.04, b[1] + dy + 0.05], [b[2] + dx - 0.04, b[3] + dy - 0.09], acc, 0.04)
        svg.line([b[0] + dx + 0.04, b[3] + dy - 0.09], [b[2] + dx - 0.04, b[1] + dy + 0.05], acc, 0.04)
    elif kind == "lights":
        b = bounds_of(a["polygons"][0])
        n = 4
        step = (b[2] - b[0]) / n
        for i in range(n):
            svg.circle([b[0] + dx + step * (i + 0.5), dy], 0.045, acc, outline, 0.015)
    elif kind == "dish":
        svg.circle([dx, dy + 0.33], 0.03, acc, outline, 0.01)
    elif kind == "plain":
        b = bounds_of(a["polygons"][0])
        svg.rect(b[0] + dx, b[3] + dy - 0.03, b[2] - b[0], 0.03, acc)


def part_pictures(car, ppm, outline):
    """One picture per body, each drawn in that body's frame around its origin."""
    minx, miny, maxx, maxy = bounding_box(car)
    cx, cy = (minx + maxx) / 2.0, (miny + maxy) / 2.0
    pics = {}
    # carBody
    pts = [p for poly in car["chassis"]["polygons"] for p in poly]
    for d in car["chassis"].get("decor", []):
        if "poly" in d:
            pts += d["poly"]
        if "rect" in d:
            x, y, w, h = d["rect"]
            pts += [[x, y], [x + w, y + h]]
    b = bounds_of(shift(pts, -cx, -cy), 0.04)
    svg = Svg(ppm, outline, b)
    draw_chassis(svg, car, -cx, -cy, outline)
    pics["carBody"] = svg
    w = car["wheels"]
    for name in ("wheel1", "wheel2"):
        r = w["radius"] + 0.03
        svg = Svg(ppm, outline, (-r, -r, r, r))
        draw_wheel(svg, w, [0, 0], outline)
        pics[name] = svg
    d = car["driver"]
    seat = d["seat"]
    hand = [d["hands"][0] - seat[0], d["hands"][1] - seat[1]]
    b = bounds_of(d["torso"] + [hand, [-0.12, -0.04], [0.37, 0.14]], 0.1)
    svg = Svg(ppm, outline, b)
    draw_torso(svg, d, 0, 0, outline)
    pics["human"] = svg
    r = d["head"]["radius"] * 1.1 + 0.03
    svg = Svg(ppm, outline, (-r, -r, r, r))
    draw_head(svg, d, [0, 0], outline)
    pics["stick"] = svg
    for a in car["attachments"]:
        px, py = a["position"]
        pts = [p for poly in attachment_world_polys(a) for p in shift(poly, -px, -py)]
        svg = Svg(ppm, outline, bounds_of(pts, 0.04))
        draw_attachment(svg, a, 0, 0, outline)
        pics[a["name"]] = svg
    return pics


def icon_picture(car, ppm, outline):
    """The whole car standing on its wheels, for the car list."""
    minx, miny, maxx, maxy = bounding_box(car)
    svg = Svg(ppm, outline, (minx - 0.05, miny - 0.05, maxx + 0.05, maxy + 0.05))
    for a in car["attachments"]:
        draw_attachment(svg, a, a["position"][0], a["position"][1], outline)
    d = car["driver"]
    draw_torso(svg, d, d["seat"][0], d["seat"][1], outline)
    draw_head(svg, d, d["head"]["centre"], outline)
    draw_chassis(svg, car, 0, 0, outline)
    w = car["wheels"]
    draw_wheel(svg, w, w["rear"], outline)
    draw_wheel(svg, w, w["front"], outline)
    return svg


# ---------------------------------------------------------------- the layout

# Drawing order of the parts: cargo and driver behind the body, wheels in front.
def part_order(car):
    return [a["name"] for a in car["attachments"]] + ["human", "stick", "carBody", "wheel1", "wheel2"]


def layout(car, pics, centre):
    """The drawn car as a layout document: a CarLayoutNode root with one sprite per body, bound to the
    root under the body's name and placed where the body starts (the hero car and ghosts move them)."""
    cx, cy = centre
    d = car["driver"]
    positions = {
        "carBody": (cx, cy),
        "wheel1": tuple(car["wheels"]["rear"]),
        "wheel2": tuple(car["wheels"]["front"]),
        "human": tuple(d["seat"]),
        "stick": tuple(d["head"]["centre"]),
    }
    for a in car["attachments"]:
        positions[a["name"]] = tuple(a["position"])
    minx, miny, maxx, maxy = bounding_box(car)
    ppm = 48
    children = []
    for z, name in enumerate(part_order(car)):
        pic = pics[name]
        ax, ay = pic.anchor()
        px, py = positions[name]
        children.append({
            "type": "sprite",
            "file": "car_ccb/%s/%s.png" % (car["key"], name),
            "member": name,
            "position": [round((px - minx) * ppm, 2), round((py - miny) * ppm, 2)],
            "anchor": [round(ax, 5), round(ay, 5)],
            "zOrder": z,
        })
    return {
        "format": "kestrun-layout",
        "version": 1,
        "comment": "Generated by tools/cargen from cars.json. Every sprite is bound to the root under the name "
                   "of the body it follows in car_json/%s.json; anchors sit on the body origins." % car["key"],
        "root": {
            "type": "node",
            "class": "CarLayoutNode",
            "contentSize": [round((maxx - minx) * ppm, 2), round((maxy - miny) * ppm, 2)],
            "children": children,
        },
    }


# ---------------------------------------------------------------- output

def write(path, text, check, stale):
    full = os.path.join(ROOT, path)
    old = None
    if os.path.exists(full):
        with open(full, encoding="utf-8") as f:
            old = f.read()
    if old == text:
        return
    if check:
        stale.append(path)
        return
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)
    print("wrote", path)


def main():
    check = "--check" in sys.argv[1:]
    with open(os.path.join(ROOT, "tools", "cargen", "cars.json"), encoding="utf-8") as f:
        spec = json.load(f)
    ppm = spec["pixelsPerMetre"]
    outline = spec["outline"]
    errors = []
    stale = []
    for car in spec["cars"]:
        errors += check_car(car)
    if errors:
        for e in errors:
            print("cargen:", e, file=sys.stderr)
        return 1
    for car in spec["cars"]:
        key = car["key"]
        doc, centre, _ = car_model(car)
        write("assets/car_json/%s.json" % key, json.dumps(doc, indent=1, sort_keys=True) + "\n", check, stale)
        pics = part_pictures(car, ppm, outline)
        for name, svg in sorted(pics.items()):
            write("assets/art/cars/%s/%s.svg" % (key, name), svg.render(), check, stale)
        write("assets/art/cars/icons/car_icon_%s.svg" % key, icon_picture(car, ppm, outline).render(), check, stale)
        write("assets/car_ccb/car_%s.ccbi" % key, json.dumps(layout(car, pics, centre), indent=1) + "\n", check,
              stale)
    if stale:
        for p in stale:
            print("cargen: out of date:", p, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
