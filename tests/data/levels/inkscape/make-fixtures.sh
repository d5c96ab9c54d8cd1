#!/bin/sh
# Remakes the Inkscape fixtures: each drawing below is opened by Inkscape (1.2.2, Debian) from its command
# line, nudged (moved and moved back, so Inkscape rewrites every path in its own form) or edited as the
# fixture says, and saved as Inkscape SVG. With the first argument "check" it only says whether Inkscape
# is there. Usage: tests/data/levels/inkscape/make-fixtures.sh   (writes next to itself)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
command -v inkscape >/dev/null || { echo "inkscape is not installed (apt-get install inkscape)"; exit 1; }
[ "${1:-}" = check ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Inkscape's default preferences, and the one setting the old guide asked for (absolute paths; Inkscape's
# "force repeat commands" stays off).
mkdir -p "$work/default/.config/inkscape" "$work/absolute/.config/inkscape"
cat > "$work/absolute/.config/inkscape/preferences.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<inkscape version="1" xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape">
  <group id="options">
    <group id="svgoutput" pathstring_format="0" forcerepeatcommands="0" />
  </group>
</inkscape>
XML

# drawing NAME EXTRA_SHAPES GROUND: a 100 m x 20 m level, the car at 4 m, a plank bridge, the end at 90 m.
drawing() {
  cat > "$work/$1.svg" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<svg width="4800" height="960" viewBox="0 0 4800 960" version="1.1" xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd">
  <g inkscape:groupmode="layer" id="layer1" inkscape:label="physics:level">
    <path id="ground" game_data="type=terrain" physics="density=0" style="fill:none;stroke:#3f7f2a;stroke-width:8" d="$3"/>
    <rect id="start" game_data="type=herocar" physics="density=0" x="192" y="576" width="96" height="48" style="fill:#d23c28"/>
    <path id="bridge" game_data="type=bridge" physics="density=0" style="fill:none;stroke:#8a5a2a;stroke-width:6" d="M 3300,720 L 3700,720"/>
    <rect id="finish" game_data="type=end" physics="density=0" x="4320" y="528" width="24" height="192" style="fill:#202020"/>$2
  </g>
</svg>
XML
}

# save PREFS NAME ACTIONS: Inkscape opens the drawing, runs the actions and saves it as Inkscape SVG.
save() {
  HOME="$work/$1" inkscape --actions="$3;export-filename:$here/$2.svg;export-overwrite;export-do" \
    "$work/$2.svg" 2>/dev/null
}
nudge="select-all:all;transform-translate:0,1;transform-translate:0,-1"
curves="M 0,720 C 400,720 800,720 1200.4,720.5 C 1500,720 1800,660 2100,660 C 2400,660 2700,720 3000,720 C 3400,720 3800,720 4200,720 C 4400,720 4600,720 4800,720"

drawing default-save "" "$curves"
save default default-save "$nudge"

drawing absolute-norepeat "" "$curves"
save absolute absolute-norepeat "$nudge"

# The whole layer moved 2 m up (Inkscape writes the move on the layer's group).
drawing moved-layer "" "$curves"
save default moved-layer "select-by-id:layer1;transform-translate:0,-96"

# A ramp: a box turned 10 degrees so its top edge rises from the ground at 12.5 m (Inkscape keeps
# rotate() on the rect and moves its x and y).
drawing rotated-rect '
    <rect id="ramp" physics="density=0" x="465.85" y="813.25" width="240" height="48" transform="rotate(-10)" style="fill:#7a6a5a"/>' "$curves"
save default rotated-rect "$nudge"

# A boulder to push (dynamic) and a half-buried bump (static): circles.
drawing circle '
    <circle id="boulder" physics="density=0.1" cx="1000" cy="702" r="18" style="fill:#8a8a8a"/>
    <circle id="bump" physics="density=0" cx="2600" cy="750" r="72" style="fill:#6a6a6a"/>' "$curves"
save default circle "$nudge"

# The ground's hump drawn as an elliptical arc between straight runs.
drawing arc "" "M 0,720 L 1800,720 A 600,60 0 0 1 3000,720 L 4800,720"
save default arc "$nudge"

# The default save exported as Plain SVG: the layer labels are gone, the game attributes stay.
HOME="$work/default" inkscape --export-plain-svg --export-filename="$here/plain-svg.svg" "$here/default-save.svg" 2>/dev/null
