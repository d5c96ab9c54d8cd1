# cmake -DCAR=<car icon svg> -DOUT=<icon svg> -P make-icon.cmake
# The application icon: the game's own jeep (its garage picture) on a square of sky and hill.
file(READ ${CAR} car)
string(REGEX REPLACE "^.*<svg[^>]*>" "" car "${car}")
string(REGEX REPLACE "</svg>[ \t\r\n]*$" "" car "${car}")
file(WRITE ${OUT} "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">
  <defs>
    <linearGradient id=\"sky\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">
      <stop offset=\"0\" stop-color=\"#5dade2\"/>
      <stop offset=\"1\" stop-color=\"#d6eaf8\"/>
    </linearGradient>
    <clipPath id=\"tile\"><rect x=\"8\" y=\"8\" width=\"240\" height=\"240\" rx=\"44\"/></clipPath>
  </defs>
  <g clip-path=\"url(#tile)\">
    <rect x=\"0\" y=\"0\" width=\"256\" height=\"256\" fill=\"url(#sky)\"/>
    <path d=\"M0 176 C 60 140 120 150 180 168 S 240 176 256 170 L 256 256 L 0 256 Z\" fill=\"#6b8e3a\"/>
    <path d=\"M0 196 C 70 168 140 176 256 190 L 256 256 L 0 256 Z\" fill=\"#556b2f\"/>
  </g>
  <rect x=\"8\" y=\"8\" width=\"240\" height=\"240\" rx=\"44\" fill=\"none\" stroke=\"#262626\" stroke-width=\"4\"/>
  <g transform=\"translate(20 64) scale(1.07)\">${car}</g>
</svg>
")
