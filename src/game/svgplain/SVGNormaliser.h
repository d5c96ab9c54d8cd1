// SVGNormaliser: rewrites a level as an editor saves it (standard SVG 1.1) into the form the level reader
// (SVGParser) takes: every path command, absolute or relative, repeated or not, becomes absolute M, L, C
// and Z (arcs and quadratics as cubics; L, H and V of a terrain path as straight cubics, since the ground
// takes only cubics); <circle>, <ellipse>, <line>, <polyline> and <polygon> become the paths and arcs the
// reader builds; every transform (on the root's viewBox, nested groups and layers, the shape itself, lists
// of functions) is applied the standard way and baked into coordinates, so no transform is left.
//
// Each element of the result starts on the line its source element started on, so the reader's and the
// checker's messages name the player's own lines. Every attribute the game reads is kept. What cannot be
// read is reported with its line. Uses only the engine's XML reader: no graphics, no audio.
//
//   SVGNormalised n = SVGNormaliser::normalise(fileText);
//   if (n.ok) reader.parse(n.svg);  // n.problems: warnings with their lines
#pragma once

#include <string>
#include <vector>

struct SVGNormalised {
    struct Problem {
        int line = 0;  // of the element, 0 for the whole file
        std::string text;
    };
    bool ok = false;  // false: the document is not well-formed XML (error says where)
    std::string error;
    std::string svg;  // the reader's form; empty when !ok
    std::vector<Problem> problems;
};

// An affine map in SVG's order: (x, y) -> (a x + c y + e, b x + d y + f).
struct SVGMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // this after o: apply o first, then this.
    SVGMatrix operator*(const SVGMatrix& o) const;
    void apply(double x, double y, double* ox, double* oy) const;
    double determinant() const { return a * d - b * c; }
};

// One absolute segment of a path after the normaliser has read it: 'M' (p[0]), 'L' (p[0]), 'C' (p[0],
// p[1] control points, p[2] end) or 'Z'.
struct SVGSegment {
    char kind = 'M';
    double x[3] = {0, 0, 0};
    double y[3] = {0, 0, 0};
};

class SVGNormaliser {
public:
    static SVGNormalised normalise(const std::string& svg);

    // SVG path data into absolute segments (every SVG 1.1 command; arcs and quadratics as cubics).
    // Stops at the first error, as SVG renders a path up to it: false then, with the reason and the
    // segments read before it.
    static bool parsePathData(const std::string& d, std::vector<SVGSegment>* out, std::string* error);
    // A transform list ("translate(10) rotate(30 5 5)"); false with the reason when it is malformed
    // (identity is then used, as SVG ignores a malformed transform).
    static bool parseTransform(const std::string& text, SVGMatrix* out, std::string* error);
    // Numbers of a points list or a path: "1.5.5" is 1.5 and .5, "-1-2" is -1 and -2.
    static std::vector<double> parseNumbers(const std::string& text, bool* ok);
    // Shortest text that reads back as the same double.
    static std::string number(double v);
};
