#!/usr/bin/env python3
"""Writes the world's SVG pictures: per theme (themes/<theme>/) the ground fill and surface band, the
background sky, hill bands and drifting sprites, the tree pieces, and theme versions of the obstacles;
the shared obstacles (obstacles/: planks, rollers, drawbridge boards, icicle pieces) and the pickups
(pickups/: coins of every value, the fuel can, the finish flag). Sizes are the drawn pixel sizes at
48 pixels per metre. Repeating pictures (fill, surface, hills) wrap seamlessly left to right (and the
fill top to bottom). Re-run after changing a palette: python3 draw_world_art.py; with a directory
argument the pictures go under it (DIR/themes, DIR/obstacles, DIR/pickups) instead of assets/art."""
import math
import os
import random
import sys

ART = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HERE = os.path.join(ART, "themes")


def write(path, w, h, body, comment):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n' % (w, h, w, h))
        f.write("  <!-- %s -->\n" % comment)
        f.write(body)
        f.write("</svg>\n")


def wrapped(x, y, w, h, draw):
    """draw(x, y) at the point and at its copies one picture over, so the picture tiles seamlessly."""
    out = []
    for dx in (-w, 0, w):
        for dy in (-h, 0, h):
            out.append(draw(x + dx, y + dy))
    return "".join(out)


THEMES = {
    "country": dict(sky=("#5fb2ee", "#d8f1ff"), far="#9fcf8c", near="#68ad50", grass="#5cb531", grassDark="#3b8a1c",
                    dirt="#8b5a32", dirtDark="#6b4224", dirtLight="#a8733f", cloud="#ffffff", tree="oak",
                    bark="#6b4424", leaf="#3f9a2e", leafDark="#2c7420", blades=True),
    "versus": dict(sky=("#5a3a8e", "#ffaa6e"), far="#a45d8a", near="#7c3f6e", grass="#e0a63a", grassDark="#b07a1c",
                   dirt="#8a3f2e", dirtDark="#6a2a1e", dirtLight="#a9543c", cloud="#ffd9c0", tree="oak",
                   bark="#5a3020", leaf="#d0622e", leafDark="#a0401c", blades=True),
    "desert": dict(sky=("#f0b860", "#fff1d2"), far="#eec27a", near="#dca257", grass="#f3d285", grassDark="#d4a85a",
                   dirt="#c98b4b", dirtDark="#a86c34", dirtLight="#deaa6c", cloud="#fff8ea", tree="cactus",
                   bark="#3f8a36", leaf="#4fa544", leafDark="#2e6e28", blades=False),
    "forest": dict(sky=("#7fc4b4", "#e2f4ec"), far="#5f8f6c", near="#3a6a4a", grass="#4e9a2c", grassDark="#2f6e1a",
                   dirt="#5a3c28", dirtDark="#3e2819", dirtLight="#74513a", cloud="#f4fff8", tree="pine",
                   bark="#5a3a22", leaf="#2f7a3a", leafDark="#1f5a2a", blades=True),
    "snow": dict(sky=("#8fc0e8", "#f2f9ff"), far="#d9e8f5", near="#b9d0e6", grass="#fafdff", grassDark="#c7dcef",
                 dirt="#7b8da3", dirtDark="#5d6e84", dirtLight="#9aaabd", cloud="#ffffff", tree="snowpine",
                 bark="#5a4a3e", leaf="#2f6a52", leafDark="#1f4c3a", blades=False),
    "moon": dict(sky=("#050818", "#1e2850"), far="#4a4f60", near="#6c7080", grass="#c2c5ce", grassDark="#9a9eaa",
                 dirt="#7a7e8a", dirtDark="#5c606c", dirtLight="#9094a0", cloud="#cfd8ff", tree="antenna",
                 bark="#8a8f9c", leaf="#d8dde8", leafDark="#5a6070", blades=False),
}


def fill_svg(t, seed):
    """128 x 128 repeating ground: soil with stones (strata in the desert, craters on the moon)."""
    rnd = random.Random(seed)
    w = h = 128
    body = '  <rect width="128" height="128" fill="%s"/>\n' % t["dirt"]
    for _ in range(26):
        x, y, r = rnd.uniform(0, w), rnd.uniform(0, h), rnd.uniform(2, 7)
        c = rnd.choice([t["dirtDark"], t["dirtLight"]])
        body += wrapped(x, y, w, h, lambda X, Y: '  <ellipse cx="%.1f" cy="%.1f" rx="%.1f" ry="%.1f" fill="%s" opacity="0.8"/>\n'
                        % (X, Y, r * 1.3, r, c))
    for _ in range(60):
        x, y = rnd.uniform(0, w), rnd.uniform(0, h)
        body += wrapped(x, y, w, h, lambda X, Y: '  <circle cx="%.1f" cy="%.1f" r="1.2" fill="%s" opacity="0.6"/>\n'
                        % (X, Y, t["dirtDark"]))
    return body


def surface_svg(t, seed):
    """128 x 32 band: 10 px stand out of the ground (blades or a soft lip), 22 px reach into it."""
    rnd = random.Random(seed)
    w = 128
    g = '  <defs><linearGradient id="band" x1="0" y1="0" x2="0" y2="1">' \
        '<stop offset="0" stop-color="%s"/><stop offset="0.55" stop-color="%s"/>' \
        '<stop offset="1" stop-color="%s" stop-opacity="0"/></linearGradient></defs>\n' % (t["grass"], t["grassDark"], t["grassDark"])
    body = g + '  <rect x="0" y="9" width="128" height="23" fill="url(#band)"/>\n'
    if t["blades"]:
        pts = []
        x = 0.0
        while x < w:
            bw = rnd.uniform(3, 6)
            tip = rnd.uniform(0, 5)
            pts.append("L %.1f,%.1f L %.1f,10" % (x + bw / 2, tip, x + bw))
            x += bw
        body += '  <path d="M 0,10 %s L 128,12 L 0,12 Z" fill="%s"/>\n' % (" ".join(pts), t["grass"])
        # Blades are clipped at the edges so both ends meet at the same height.
    else:
        # A rounded lip of sand, snow or dust, wavy with a period that divides the width.
        d = "M 0,%.1f " % 6
        for i in range(0, 129, 4):
            y = 6 + 2.0 * math.sin(2 * math.pi * i / 64) + 1.0 * math.sin(2 * math.pi * i / 32)
            d += "L %d,%.1f " % (i, y)
        body += '  <path d="%s L 128,14 L 0,14 Z" fill="%s"/>\n' % (d, t["grass"])
    for _ in range(14):
        x, y = rnd.uniform(0, w), rnd.uniform(13, 22)
        body += wrapped(x, y, w, 10000, lambda X, Y: '  <ellipse cx="%.1f" cy="%.1f" rx="3" ry="1.5" fill="%s" opacity="0.5"/>\n'
                        % (X, Y, t["grassDark"]))
    return body


def hill_svg(color, w, h, base, waves, seed, snowcap=None, craters=False):
    """A repeating band of hills: sums of sines whose periods divide the width."""
    rnd = random.Random(seed)
    d = "M 0,%d " % h
    pts = []
    for i in range(0, w + 1, 4):
        y = base
        for k, a, p in waves:
            y += a * math.sin(2 * math.pi * k * i / w + p)
        pts.append((i, y))
        d += "L %d,%.1f " % (i, y)
    d += "L %d,%d Z" % (w, h)
    body = '  <path d="%s" fill="%s"/>\n' % (d, color)
    if snowcap:
        for i, y in pts:
            pass
        cap = "M 0,%.1f " % pts[0][1] + " ".join("L %d,%.1f" % (i, y) for i, y in pts)
        cap += " " + " ".join("L %d,%.1f" % (i, y + 10) for i, y in reversed(pts)) + " Z"
        body += '  <path d="%s" fill="%s" opacity="0.9"/>\n' % (cap, snowcap)
    if craters:
        for _ in range(8):
            x = rnd.uniform(20, w - 20)
            y = min(h - 10, max(y for i, y in pts if abs(i - x) < 4) + rnd.uniform(15, 60))
            r = rnd.uniform(6, 14)
            body += '  <ellipse cx="%.1f" cy="%.1f" rx="%.1f" ry="%.1f" fill="#000000" opacity="0.18"/>\n' % (x, y, r, r * 0.4)
    return body


def cloud_svg(color, seed, w=180, h=90):
    rnd = random.Random(seed)
    body = ""
    for _ in range(6):
        cx, cy = rnd.uniform(45, w - 45), rnd.uniform(40, h - 30)
        r = rnd.uniform(20, 32)
        body += '  <circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s" opacity="0.92"/>\n' % (cx, cy, r, color)
    body += '  <rect x="30" y="%d" width="%d" height="22" rx="11" fill="%s" opacity="0.92"/>\n' % (h - 40, w - 60, color)
    return body


def sky_svg(top, bottom):
    return ('  <defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></linearGradient></defs>\n'
            '  <rect width="8" height="256" fill="url(#sky)"/>\n' % (top, bottom))


def stars_svg(seed):
    rnd = random.Random(seed)
    body = ""
    for _ in range(70):
        x, y, r = rnd.uniform(0, 512), rnd.uniform(0, 250), rnd.uniform(0.6, 1.8)
        body += wrapped(x, y, 512, 100000, lambda X, Y: '  <circle cx="%.1f" cy="%.1f" r="%.1f" fill="#ffffff" opacity="%.2f"/>\n'
                        % (X, Y, r, rnd.uniform(0.5, 1.0)))
    return body


def planet_svg():
    return ('  <defs><radialGradient id="p" cx="0.35" cy="0.35" r="0.7"><stop offset="0" stop-color="#8fd0ff"/>'
            '<stop offset="0.7" stop-color="#2f6fc0"/><stop offset="1" stop-color="#16335e"/></radialGradient></defs>\n'
            '  <circle cx="60" cy="60" r="54" fill="url(#p)"/>\n'
            '  <path d="M 30,40 C 45,30 60,45 72,38 C 80,50 62,62 50,58 C 40,66 28,56 30,40 Z" fill="#4fa85a" opacity="0.9"/>\n'
            '  <path d="M 70,78 C 84,70 96,80 92,92 C 80,98 70,92 70,78 Z" fill="#4fa85a" opacity="0.9"/>\n')


# --- trees: root 16x48, bottom and middle 44x64, top 96x100 (pictures centred on their pieces)

def tree_pieces(t):
    kind, bark, leaf, dark = t["tree"], t["bark"], t["leaf"], t["leafDark"]
    trunk = lambda w, h, top, bottom: '  <path d="M %.1f,0 L %.1f,0 L %.1f,%d L %.1f,%d Z" fill="%s"/>\n' % (
        (w - top) / 2, (w + top) / 2, (w + bottom) / 2, h, (w - bottom) / 2, h, bark)
    if kind in ("oak",):
        root = trunk(16, 48, 10, 14) + '  <path d="M 1,48 Q 8,40 15,48 Z" fill="%s"/>\n' % dark
        bottom = trunk(44, 64, 10, 14) + '  <ellipse cx="30" cy="20" rx="10" ry="7" fill="%s"/>\n' % leaf
        middle = trunk(44, 64, 8, 11) + '  <ellipse cx="14" cy="26" rx="10" ry="7" fill="%s"/>\n' % leaf
        top = (trunk(96, 100, 8, 10) +
               '  <circle cx="48" cy="42" r="34" fill="%s"/>\n  <circle cx="28" cy="54" r="22" fill="%s"/>\n'
               '  <circle cx="70" cy="52" r="24" fill="%s"/>\n  <circle cx="44" cy="30" r="18" fill="%s" opacity="0.7"/>\n'
               % (dark, leaf, leaf, "#ffffff"))
        top = top.replace('fill="#ffffff" opacity="0.7"', 'fill="%s" opacity="0.6"' % leaf)
    elif kind in ("pine", "snowpine"):
        snow = kind == "snowpine"
        tier = lambda w, h, half: ('  <path d="M %.1f,2 L %.1f,%d L %.1f,%d Z" fill="%s"/>\n' % (w / 2, w / 2 + half, h - 6, w / 2 - half, h - 6, leaf)
                                   + ('  <path d="M %.1f,2 L %.1f,%d L %.1f,%d Z" fill="#f4f9ff"/>\n' % (w / 2, w / 2 + half * 0.45, int(h * 0.35), w / 2 - half * 0.45, int(h * 0.35)) if snow else "")
                                   + '  <path d="M %.1f,%d L %.1f,%d L %.1f,%d Z" fill="%s" opacity="0.6"/>\n' % (w / 2, h - 6, w / 2 + half, h - 6, w / 2, h * 0.5, dark))
        root = trunk(16, 48, 8, 12)
        bottom = trunk(44, 64, 6, 8) + tier(44, 64, 22)
        middle = trunk(44, 64, 5, 6) + tier(44, 64, 18)
        top = tier(96, 100, 26) + '  <path d="M 48,0 L 60,40 L 36,40 Z" fill="%s"/>\n' % (("#f4f9ff" if snow else leaf))
    elif kind == "cactus":
        col = lambda w, h, cw: '  <rect x="%.1f" y="0" width="%.1f" height="%d" rx="%.1f" fill="%s"/>\n' % ((w - cw) / 2, cw, h, cw / 2 - 1, leaf)
        ribs = lambda w, h: "".join('  <line x1="%.1f" y1="2" x2="%.1f" y2="%d" stroke="%s" stroke-width="1.2"/>\n' % (w / 2 + o, w / 2 + o, h - 2, dark) for o in (-3, 0, 3))
        root = col(16, 48, 12) + ribs(16, 48)
        bottom = col(44, 64, 14) + ribs(44, 64) + '  <path d="M 29,40 L 38,40 L 38,14" fill="none" stroke="%s" stroke-width="8" stroke-linecap="round"/>\n' % leaf
        middle = col(44, 64, 13) + ribs(44, 64) + '  <path d="M 16,44 L 6,44 L 6,20" fill="none" stroke="%s" stroke-width="7" stroke-linecap="round"/>\n' % leaf
        top = ('  <rect x="41" y="30" width="14" height="70" rx="7" fill="%s"/>\n' % leaf + ribs(96, 100).replace('y1="2"', 'y1="34"')
               + '  <circle cx="48" cy="32" r="5" fill="#f06a9a"/>\n')
    else:  # antenna: a mast of girders with a dish
        mast = lambda w, h: ('  <rect x="%.1f" y="0" width="6" height="%d" fill="%s"/>\n' % (w / 2 - 3, h, bark)
                             + "".join('  <line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="%s" stroke-width="1.5"/>\n' % (w / 2 - 5, y, w / 2 + 5, y + 8, dark) for y in range(0, h - 8, 10)))
        root = mast(16, 48) + '  <rect x="0" y="40" width="16" height="8" fill="%s"/>\n' % dark
        bottom = mast(44, 64)
        middle = mast(44, 64)
        top = mast(96, 100).replace('height="100"', 'height="70"') + (
            '  <path d="M 20,30 Q 48,70 76,30 Z" fill="%s" stroke="%s" stroke-width="2"/>\n'
            '  <circle cx="48" cy="40" r="4" fill="#ff4040"/>\n' % (t["leaf"], dark)).replace('height="70"', 'height="70"')
    return {"tree_root": (16, 48, root), "tree_bottom": (44, 64, bottom), "tree_middle": (44, 64, middle),
            "tree_top": (96, 100, top)}


# --- obstacles: plank 30x16, roller 26x26, boards 256x14 and 384x14, icicle pieces

def plank(wood, dark):
    return ('  <rect x="1" y="1" width="28" height="14" rx="2" fill="%s" stroke="%s" stroke-width="1.5"/>\n'
            '  <line x1="4" y1="6" x2="26" y2="6" stroke="%s" stroke-width="1" opacity="0.6"/>\n'
            '  <circle cx="5" cy="10" r="1.4" fill="%s"/><circle cx="25" cy="10" r="1.4" fill="%s"/>\n' % (wood, dark, dark, dark, dark))


def roller(metal, dark):
    teeth = "".join('  <rect x="11.5" y="0" width="3" height="5" fill="%s" transform="rotate(%d 13 13)"/>\n' % (dark, a) for a in range(0, 360, 45))
    return teeth + ('  <circle cx="13" cy="13" r="10" fill="%s" stroke="%s" stroke-width="2"/>\n'
                    '  <circle cx="13" cy="13" r="3" fill="%s"/>\n' % (metal, dark, dark))


def board(w, wood, dark):
    body = '  <rect x="1" y="1" width="%d" height="12" rx="2" fill="%s" stroke="%s" stroke-width="1.5"/>\n' % (w - 2, wood, dark)
    for x in range(24, w - 10, 32):
        body += '  <line x1="%d" y1="2" x2="%d" y2="12" stroke="%s" stroke-width="1.2"/>\n' % (x, x, dark)
    body += '  <rect x="2" y="4" width="10" height="6" fill="%s"/>\n' % dark
    return body


def icicle(kind, ice, edge):
    """Icicle (or hanging rock) pieces, wider than their 0.15 m bodies so they read at a glance."""
    if kind == "rock1_1":
        return (24, 42, '  <path d="M 0,0 L 24,0 L 19,42 L 5,42 Z" fill="%s" stroke="%s" stroke-width="1.5"/>\n'
                '  <path d="M 6,2 L 10,2 L 9,38 Z" fill="#ffffff" opacity="0.55"/>\n' % (ice, edge))
    if kind == "rock1_2":
        return (20, 42, '  <path d="M 1,0 L 19,0 L 15,42 L 5,42 Z" fill="%s" stroke="%s" stroke-width="1.5"/>\n'
                '  <path d="M 6,1 L 9,1 L 8,40 Z" fill="#ffffff" opacity="0.55"/>\n' % (ice, edge))
    return (16, 48, '  <path d="M 1,0 L 15,0 L 8,48 Z" fill="%s" stroke="%s" stroke-width="1.5"/>\n'
            '  <path d="M 4,1 L 7,1 L 7.5,32 Z" fill="#ffffff" opacity="0.55"/>\n' % (ice, edge))


# --- pickups

COINS = {5: ("#e09a5a", "#8a4e1c", "#f6c9a0"), 25: ("#d9dee6", "#6c7584", "#ffffff"), 50: ("#f5c013", "#8a6100", "#fff3a0"),
         100: ("#f59a13", "#8a3f00", "#ffe0a0"), 200: ("#36c46a", "#145e30", "#b6f5cc"), 500: ("#b26cf2", "#4e1f82", "#ecd4ff")}


def coin(value):
    c, dark, light = COINS[value]
    size = 15 if value < 100 else 12
    return ('  <defs><radialGradient id="g" cx="0.35" cy="0.3" r="0.8"><stop offset="0" stop-color="%s"/>'
            '<stop offset="0.55" stop-color="%s"/><stop offset="1" stop-color="%s"/></radialGradient></defs>\n'
            '  <circle cx="21" cy="22" r="19" fill="%s"/>\n'
            '  <circle cx="21" cy="20.5" r="19" fill="url(#g)" stroke="%s" stroke-width="2.5"/>\n'
            '  <circle cx="21" cy="20.5" r="13.5" fill="none" stroke="%s" stroke-width="1.5" opacity="0.7"/>\n'
            '  <text x="21" y="%.1f" font-family="DejaVu Sans" font-weight="bold" font-size="%d" text-anchor="middle" '
            'fill="%s">%d</text>\n' % (light, c, dark, dark, dark, dark, 20.5 + size * 0.36, size, dark, value))


def gas_can():
    return ('  <rect x="5" y="10" width="30" height="36" rx="4" fill="#d8261c" stroke="#6a0e08" stroke-width="2.5"/>\n'
            '  <path d="M 9,10 L 9,5 L 20,5 L 20,10" fill="none" stroke="#6a0e08" stroke-width="3"/>\n'
            '  <rect x="25" y="3" width="8" height="8" rx="1" fill="#f2d23a" stroke="#6a0e08" stroke-width="1.5"/>\n'
            '  <path d="M 10,16 L 30,40 M 30,16 L 10,40" stroke="#a01810" stroke-width="2.5"/>\n'
            '  <path d="M 20,19 C 14,28 14,34 20,35 C 26,34 26,28 20,19 Z" fill="#fff2a0" stroke="#6a0e08" stroke-width="1.5"/>\n')


def flag():
    cells = ""
    for row in range(5):
        for col in range(6):
            if (row + col) % 2 == 0:
                cells += '  <rect x="%d" y="%d" width="10" height="10" fill="#1a1a1a"/>\n' % (12 + col * 10, 8 + row * 10)
    return ('  <rect x="4" y="2" width="6" height="186" fill="#6d6d6d"/>\n  <circle cx="7" cy="4" r="5" fill="#f2c21a"/>\n'
            '  <path d="M 10,8 L 72,8 Q 80,30 72,58 L 10,58 Z" fill="#ffffff" stroke="#1a1a1a" stroke-width="1.5"/>\n'
            + cells + '  <rect x="0" y="182" width="14" height="6" fill="#3a3a3a"/>\n')


def main():
    for name, t in THEMES.items():
        d = os.path.join(HERE, name)
        seed = sum(map(ord, name))
        write(os.path.join(d, "fill.svg"), 128, 128, fill_svg(t, seed), "%s: the ground under the surface, repeating" % name)
        write(os.path.join(d, "surface.svg"), 128, 32, surface_svg(t, seed + 1), "%s: the band along the ground's top" % name)
        write(os.path.join(d, "sky.svg"), 8, 256, sky_svg(*t["sky"]), "%s: the sky behind everything, stretched" % name)
        far_waves = [(1, 30, seed % 7), (2, 14, seed % 5), (5, 5, 1.0)]
        near_waves = [(2, 22, seed % 3), (3, 10, 2.0), (7, 4, 0.5)]
        snowcap = "#ffffff" if name == "snow" else None
        write(os.path.join(d, "hill_far.svg"), 512, 256, hill_svg(t["far"], 512, 256, 120, far_waves, seed, snowcap, name == "moon"),
              "%s: far hills, a band that repeats every 512 px" % name)
        write(os.path.join(d, "hill_near.svg"), 512, 200, hill_svg(t["near"], 512, 200, 110, near_waves, seed + 2, None, name == "moon"),
              "%s: near hills, a band that repeats every 512 px" % name)
        if name == "moon":
            write(os.path.join(d, "hill_stars.svg"), 512, 256, stars_svg(seed), "moon: the star field, a slowly scrolling band")
            write(os.path.join(d, "cloud1.svg"), 120, 120, planet_svg(), "moon: the planet rising over the horizon")
        else:
            write(os.path.join(d, "cloud1.svg"), 180, 90, cloud_svg(t["cloud"], seed), "%s: a drifting cloud" % name)
            write(os.path.join(d, "cloud2.svg"), 140, 70, cloud_svg(t["cloud"], seed + 9, 140, 70), "%s: a smaller cloud" % name)
        for piece, (w, h, body) in tree_pieces(t).items():
            write(os.path.join(d, piece + ".svg"), w, h, body, "%s: tree piece %s" % (name, piece))
    # Shared obstacles: wooden bridges and boards, ice.
    o = os.path.join(ART, "obstacles")
    write(os.path.join(o, "bridge.svg"), 30, 16, plank("#b7834a", "#5e3d1c"), "a bridge plank (0.6 m x 0.3 m)")
    write(os.path.join(o, "bridge2.svg"), 26, 26, roller("#9aa4b0", "#3c4350"), "a conveyor roller (0.25 m radius)")
    write(os.path.join(o, "drawBridge.svg"), 256, 14, board(256, "#a87440", "#5a3a1a"), "the 5.33 m drawbridge board")
    write(os.path.join(o, "drawBridge1.svg"), 384, 14, board(384, "#a87440", "#5a3a1a"), "the 8 m drawbridge board")
    for piece in ("rock1_1", "rock1_2", "rock1_3"):
        w, h, body = icicle(piece, "#cdefff", "#6aa6c8")
        write(os.path.join(o, piece + ".svg"), w, h, body, "icicle piece %s" % piece)
    # Themes whose obstacles look different: metal on the moon, stone drips in the desert.
    m = os.path.join(HERE, "moon")
    write(os.path.join(m, "bridge.svg"), 30, 16, plank("#9aa0ac", "#454a56"), "moon: a metal bridge plate")
    write(os.path.join(m, "drawBridge.svg"), 256, 14, board(256, "#9aa0ac", "#454a56"), "moon: the 5.33 m ramp")
    write(os.path.join(m, "drawBridge1.svg"), 384, 14, board(384, "#9aa0ac", "#454a56"), "moon: the 8 m ramp")
    for theme, ice, edge in (("desert", "#c98b4b", "#7a4e22"), ("moon", "#a0a4b0", "#50545e"), ("forest", "#7a6a5a", "#3e3024")):
        for piece in ("rock1_1", "rock1_2", "rock1_3"):
            w, h, body = icicle(piece, ice, edge)
            write(os.path.join(HERE, theme, piece + ".svg"), w, h, body, "%s: hanging rock piece %s" % (theme, piece))
    p = os.path.join(ART, "pickups")
    for value in COINS:
        write(os.path.join(p, "coin_%d.svg" % value), 42, 42, coin(value), "a coin worth %d" % value)
    write(os.path.join(p, "gas_can.svg"), 40, 48, gas_can(), "a fuel can")
    write(os.path.join(p, "flag.svg"), 80, 188, flag(), "the finish flag on its pole")


if __name__ == "__main__":
    main()
