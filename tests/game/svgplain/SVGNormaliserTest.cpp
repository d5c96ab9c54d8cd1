/*
 * Checks that SVGNormaliser turns general SVG into the plain form SVGParser reads, while shapes
 * keep their place in the Box2D world. Some tests call the path and transform parsers directly and
 * compare segments or a mapped point; the others normalise a whole document and look at its text,
 * its problems, or the bodies and terrain points SVGParser builds from it. The helpers wrap
 * content in a physics layer and print segments and boxes as rounded text, so that a table row can
 * hold its expected result as a string. A parser works on a world passed as a raw pointer and
 * shares one autorelease pool with the others, so the world has to outlive the parser, and the
 * pool is cleared after use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/levelsvg/LevelCheck.h"
#include "game/levelgeom/SVGParser.h"
#include "game/svgplain/SVGNormaliser.h"
#include "support/TestSupport.h"

using kengine::RefPtr;

namespace {

// Prints segments in path syntax, one letter for each segment even when letters repeat, so that a
// curve split off from a packed C shows up as its own C.
std::string segments(const std::vector<SVGSegment>& segs) {
    std::string out;
    char buf[64];
    auto num = [&](double v) {
        // Values that would round to zero are replaced by plain 0.0, because -0.0001 would
        // otherwise print as "-0.000" and fail the text comparison.
        snprintf(buf, sizeof buf, "%.3f", std::fabs(v) < 5e-4 ? 0.0 : v);
        std::string s = buf;
        while (s.back() == '0') s.pop_back();
        // "%.3f" always writes a point, which stops the zero trimming before it reaches the whole
        // part: 10.000 becomes "10." and then "10", not "1".
        if (s.back() == '.') s.pop_back();
        return s;
    };
    for (const SVGSegment& s : segs) {
        if (!out.empty()) out += " ";
        out += s.kind;
        // The number of points used from x and y: two controls and the end for C, none for Z, one
        // for M and L.
        int n = s.kind == 'C' ? 3 : s.kind == 'Z' ? 0 : 1;
        for (int k = 0; k < n; ++k) out += " " + num(s.x[k]) + "," + num(s.y[k]);
    }
    return out;
}

// A 960 x 480 document whose content sits in a physics layer.
std::string doc(const std::string& content, const std::string& rootExtra = "width=\"960\" height=\"480\"") {
    return "<svg xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
           "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" " +
           rootExtra + ">\n<g inkscape:label=\"physics:level\">\n" + content + "\n</g>\n</svg>\n";
}

// Keeps a parser together with the world its bodies live in, since extent() and the tests read
// those bodies through raw pointers.
struct Read {
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, -10));
    RefPtr<SVGParser> parser;
    SVGNormalised normalised;
    // The body of a destructor runs before the members are destroyed, so the parser is let go and
    // the pool emptied while the world still exists.
    ~Read() {
        parser = nullptr;
        kengine::AutoreleasePool::instance().clear();
    }
};

// Runs the two stages a level goes through, normalise and then parse, with the race settings of
// LevelCheck.
std::unique_ptr<Read> readNormalised(const std::string& svg) {
    auto r = std::make_unique<Read>();
    r->normalised = SVGNormaliser::normalise(svg);
    // EXPECT and not ASSERT, because a fatal assertion returns nothing and so cannot stand in a
    // function with a result. After a failure the parser is still called with whatever svg holds.
    EXPECT_TRUE(r->normalised.ok) << r->normalised.error;
    r->parser =
        SVGParser::parserWithSVGData(r->normalised.svg, r->world.get(), LevelCheck::raceSettings(), nullptr);
    return r;
}

// The world box (metres) of a body's fixtures, without the shapes' skin.
b2AABB extent(const b2Body* body) {
    b2AABB box;
    // A b2AABB starts with unset corners, so the first child's box has to be copied; only later
    // ones can be merged by minimum and maximum.
    bool any = false;
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        for (int32 c = 0; c < f->GetShape()->GetChildCount(); ++c) {
            b2AABB fb;
            f->GetShape()->ComputeAABB(&fb, body->GetTransform(), c);
            // For a circle m_radius is its real size and must stay in the box. For the other
            // shapes it is the thin collision margin, which would blur the expected hundredths.
            float skin = f->GetType() == b2Shape::e_circle ? 0 : f->GetShape()->m_radius;
            fb.lowerBound += b2Vec2(skin, skin), fb.upperBound -= b2Vec2(skin, skin);
            box.lowerBound = any ? b2Min(box.lowerBound, fb.lowerBound) : fb.lowerBound;
            box.upperBound = any ? b2Max(box.upperBound, fb.upperBound) : fb.upperBound;
            any = true;
        }
    // A body without fixtures gives an empty box at its position, so that the caller never reads
    // unset corners.
    if (!any) box.lowerBound = box.upperBound = body->GetPosition();
    return box;
}

std::string boxText(const b2AABB& b) {
    char buf[128];
    // The limit is half of the last printed digit: -0.004 would print as "-0.00", so it is turned
    // into 0 first.
    auto r = [](float v) { return std::fabs(v) < 0.005f ? 0.0 : double(v); };  // no "-0.00"
    snprintf(buf, sizeof buf, "(%.2f, %.2f)-(%.2f, %.2f)", r(b.lowerBound.x), r(b.lowerBound.y),
             r(b.upperBound.x), r(b.upperBound.y));
    return buf;
}

}  // namespace

// Every command of SVG 1.1 in its absolute, relative, repeated and packed forms, as absolute segments.
TEST(SVGNormaliser, ReadsTheWholePathGrammar) {
    struct Case {
        // Numbers may touch wherever the next character cannot continue the last one. In
        // "M1.5.5L-1-2l.5.5e1" the second point ends 1.5 and starts .5, the minus sign separates
        // -1 from -2, and .5e1 is 5, so the relative line runs from -1,-2 to -0.5,3. An arc flag
        // is a single digit, so "0120 0" reads as flags 0 and 1 and then the point 20,0.
        const char* d;
        // A quadratic becomes a cubic whose controls lie two thirds of the way from each end to
        // the old control. For Q 1,2 2,0 from 0,0 that gives 0.667,1.333 and 1.333,1.333. T
        // mirrors the old control about the current point, 1,2 about 2,0 being 3,-2, which gives
        // 2.667,-1.333 as the next first control.
        const char* segments;
    } cases[] = {
        // Inkscape's absolute form without repeated commands: one C, many curves.
        {"M 0,1200 C 400,1200 800,1200 1200.4,1200.5 1500,1200 1600,1200 1700,1200",
         "M 0,1200 C 400,1200 800,1200 1200.4,1200.5 C 1500,1200 1600,1200 1700,1200"},
        // Its default: relative where shorter, pairs after m are lines.
        {"m 10,10 20,0 0,20 z m 5,5 l 1,1", "M 10,10 L 30,10 L 30,30 Z M 15,15 L 16,16"},
        {"M1.5.5L-1-2l.5.5e1", "M 1.5,0.5 L -1,-2 L -0.5,3"},
        {"M 0,0 H 10 V 5 h -5 v 5 H 1 2", "M 0,0 L 10,0 L 10,5 L 5,5 L 5,10 L 1,10 L 2,10"},
        {"M 0,0 c 0,1 1,2 2,2 s 2,1 2,2", "M 0,0 C 0,1 1,2 2,2 C 3,2 4,3 4,4"},
        // S after something other than a curve takes the current point as its first control.
        {"M 0,0 L 1,0 S 2,1 3,0", "M 0,0 L 1,0 C 1,0 2,1 3,0"},
        {"M 0,0 Q 1,2 2,0 T 4,0", "M 0,0 C 0.667,1.333 1.333,1.333 2,0 C 2.667,-1.333 3.333,-1.333 4,0"},
        {"M 0,0 q 1,2 2,0 t 2,0", "M 0,0 C 0.667,1.333 1.333,1.333 2,0 C 2.667,-1.333 3.333,-1.333 4,0"},
        // A half circle over the top (sweep 1 runs clockwise on the page), flags packed against numbers.
        {"M 0,0 A 10,10 0 0 1 20,0", "M 0,0 C 0,-5.523 4.477,-10 10,-10 C 15.523,-10 20,-5.523 20,0"},
        {"M0,0a10 10 0 0120 0", "M 0,0 C 0,-5.523 4.477,-10 10,-10 C 15.523,-10 20,-5.523 20,0"},
        // Radii too small are scaled up; a zero radius is a line; an arc to its own start is nothing.
        {"M 0,0 A 1,1 0 0 0 20,0", "M 0,0 C 0,5.523 4.477,10 10,10 C 15.523,10 20,5.523 20,0"},
        {"M 0,0 A 0,5 0 0 1 10,0 A 5,5 0 0 1 10,0", "M 0,0 L 10,0"},
        {"M 0,0 Z L 5,5", "M 0,0 Z L 5,5"},
        {"  M 1e2 , 2E-1  ", "M 100,0.2"},
    };
    for (const Case& c : cases) {
        std::vector<SVGSegment> segs;
        // Filled only on an error; it is printed here so that a failing row tells what the parser
        // disliked.
        std::string why;
        EXPECT_TRUE(SVGNormaliser::parsePathData(c.d, &segs, &why)) << c.d << ": " << why;
        EXPECT_EQ(segments(segs), c.segments) << c.d;
    }
}

// SVG draws a path up to its first error; the error names what and where.
TEST(SVGNormaliser, APathWithAnErrorKeepsWhatCameBeforeIt) {
    struct Case {
        const char* d;
        const char* segments;
        // Characters are counted from 1. An input that ends too early is reported one past its
        // end: "M 0,0 L 10,0 L 10" has 17 characters and gives 18.
        const char* why;
    } cases[] = {
        {"M 0,0 L 10,0 L 10", "M 0,0 L 10,0", "a missing number for 'L' at character 18"},
        {"L 0,0", "", "the path starts with 'L', not M at character 1"},
        {"M 0,0 X 1,1", "M 0,0", "unknown command 'X' at character 7"},
        {"M 0,0 A 5,5 0 2 1 10,0", "M 0,0", "an arc flag that is not 0 or 1 at character 15"},
        {"M 0,0 Z 5", "M 0,0 Z", "a number after Z at character 9"},
    };
    for (const Case& c : cases) {
        std::vector<SVGSegment> segs;
        std::string why;
        EXPECT_FALSE(SVGNormaliser::parsePathData(c.d, &segs, &why)) << c.d;
        // The segments are checked although the call returned false: the complete commands before
        // the error must be kept, and the broken one must add nothing, not even a half-read point.
        EXPECT_EQ(segments(segs), c.segments) << c.d;
        EXPECT_EQ(why, c.why) << c.d;
    }
}

// Maps the point (1, 0) through each parsed list, which is enough to tell the order and the
// direction of the functions apart. With "translate(10,0) scale(2)" the scale comes first, 1 * 2 +
// 10 = 12; the other way round it is (1 + 10) * 2 = 22. For "rotate(90 1 1)" the offset from the
// centre is (0, -1), which turns into (1, 0), so the point lands on (2, 1).
TEST(SVGNormaliser, ReadsTransformListsAsSVGComposesThem) {
    struct Case {
        const char* text;
        double x, y;  // where (1, 0) lands
        // Where this is false the expected point is (1, 0) itself: a refused text must leave a
        // matrix that moves nothing.
        bool ok;
    } cases[] = {
        {"translate(10)", 11, 0, true},
        {"translate(10 5)", 11, 5, true},
        {"scale(2,3)", 2, 0, true},
        {"rotate(90)", 0, 1, true},
        {"rotate(90 1 1)", 2, 1, true},
        // The rightmost function applies first.
        {"translate(10,0) scale(2)", 12, 0, true},
        {"scale(2) translate(10,0)", 22, 0, true},
        {"matrix(1 0 0 1 -4 2)", -3, 2, true},
        {"skewX(45)", 1, 0, true},
        {"skewY(45)", 1, 1, true},
        {"rotate(1,2)", 1, 0, false},
        {"translate(10", 1, 0, false},
        {"spin(3)", 1, 0, false},
    };
    for (const Case& c : cases) {
        SVGMatrix m;
        std::string why;
        EXPECT_EQ(SVGNormaliser::parseTransform(c.text, &m, &why), c.ok) << c.text;
        double x, y;
        m.apply(1, 0, &x, &y);
        // A tolerance is needed because the sine and cosine of 90 or 45 degrees are not exact in
        // floating point.
        EXPECT_NEAR(x, c.x, 1e-9) << c.text;
        EXPECT_NEAR(y, c.y, 1e-9) << c.text;
    }
}

// Each shape lands where an SVG viewer draws it, as the body the reader builds (world metres, y up,
// 48 px to the metre, the page 10 m high).
TEST(SVGNormaliser, ShapesLandWhereSVGDrawsThem) {
    // The boxes follow from 48 px to the metre with y turned over. In "nested groups" x runs from
    // 0 to 24, is doubled to 48 and moved by 96, so it covers 96 to 144 px, or 2 to 3 m, at y =
    // 10. In "rect turned" a quarter turn sends (x, y) to (-y, x), so the rect covers 0 to 48 px
    // across and 0 to 96 px down, which is 0 to 1 m and 10 down to 8 m.
    struct Case {
        const char* name;
        std::string content;
        // Attributes for the root tag; empty means the 960 x 480 page. A page of 254mm x 127mm is
        // the same size, since 254 mm are 10 inches of 96 px. A viewBox starting at x = 48 moves
        // the content left by 48 px, which puts the rect of that row at x = 0.
        std::string rootExtra;
        const char* box;
        // The ellipse row has half axes of 1 m and 0.5 m; their mean is 0.75 m, so the circle
        // around (2, 8) reaches from 1.25 to 2.75 and from 7.25 to 8.75.
        const char* warning;  // part of a warning at the shape's line, or nullptr
    } cases[] = {
        {"nested groups",
         "<g transform=\"translate(96,0)\"><g transform=\"scale(2)\">\n<path d=\"M 0,0 L 24,0\"/></g></g>",
         "", "(2.00, 10.00)-(3.00, 10.00)", nullptr},
        {"rect turned", "<rect x=\"0\" y=\"-48\" width=\"96\" height=\"48\" transform=\"rotate(90)\"/>", "",
         "(0.00, 8.00)-(1.00, 10.00)", nullptr},
        {"rect turned in a moved layer",
         "<g transform=\"translate(48,48)\">\n<rect x=\"0\" y=\"-48\" width=\"96\" height=\"48\" "
         "transform=\"rotate(90)\"/></g>",
         "", "(1.00, 7.00)-(2.00, 9.00)", nullptr},
        {"rect scaled and mirrored",
         "<rect x=\"0\" y=\"0\" width=\"48\" height=\"48\" transform=\"scale(-2,1)\"/>", "",
         "(-2.00, 9.00)-(0.00, 10.00)", nullptr},
        {"rect skewed", "<rect x=\"0\" y=\"0\" width=\"48\" height=\"48\" transform=\"skewX(45)\"/>", "",
         "(0.00, 9.00)-(2.00, 10.00)", "a skewed rect is read as a closed path"},
        {"circle scaled", "<g transform=\"scale(2)\">\n<circle cx=\"48\" cy=\"48\" r=\"24\"/></g>", "",
         "(1.00, 7.00)-(3.00, 9.00)", nullptr},
        {"ellipse", "<ellipse cx=\"96\" cy=\"96\" rx=\"48\" ry=\"24\"/>", "", "(1.25, 7.25)-(2.75, 8.75)",
         "an ellipse of 2.00 x 1.00 m is read as the circle of its mean radius, 0.75 m"},
        {"full arc path",
         "<path sodipodi:type=\"arc\" sodipodi:cx=\"48\" sodipodi:cy=\"48\" sodipodi:rx=\"24\" "
         "sodipodi:ry=\"24\" transform=\"translate(48,0)\" d=\"M 0,0\"/>",
         "", "(1.50, 8.50)-(2.50, 9.50)", nullptr},
        {"line", "<line x1=\"0\" y1=\"0\" x2=\"48\" y2=\"48\" transform=\"translate(48)\"/>", "",
         "(1.00, 9.00)-(2.00, 10.00)", nullptr},
        {"polyline", "<polyline points=\"0,0 48,0 48,48\"/>", "", "(0.00, 9.00)-(1.00, 10.00)", nullptr},
        {"polygon", "<polygon points=\"0 0 96 0 96 96\"/>", "", "(0.00, 8.00)-(2.00, 10.00)", nullptr},
        {"viewBox origin", "<rect x=\"48\" y=\"48\" width=\"48\" height=\"48\"/>",
         "width=\"960mm\" height=\"480mm\" viewBox=\"48 0 960 480\"", "(0.00, 8.00)-(1.00, 9.00)", nullptr},
        {"page in mm without viewBox", "<rect x=\"0\" y=\"0\" width=\"48\" height=\"48\"/>",
         "width=\"254mm\" height=\"127mm\"", "(0.00, 9.00)-(1.00, 10.00)", nullptr},
    };
    for (const Case& c : cases) {
        std::string svg = doc(c.content, c.rootExtra.empty() ? "width=\"960\" height=\"480\"" : c.rootExtra);
        auto r = readNormalised(svg);
        // Fatal, because the lines below index the first body.
        ASSERT_EQ(r->parser->getBodies().size(), 1u) << c.name << "\n" << r->normalised.svg;
        EXPECT_EQ(boxText(extent(r->parser->getBodies()[0].body)), c.box) << c.name << "\n"
                                                                          << r->normalised.svg;
        // A translation must have been worked into the coordinates. The search matches only a
        // transform attribute that begins with translate.
        EXPECT_EQ(r->normalised.svg.find("transform=\"translate"), std::string::npos) << c.name;
        std::string warnings;
        for (const SVGNormalised::Problem& p : r->normalised.problems) warnings += p.text + "\n";
        if (c.warning) {
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << c.name << ": " << warnings;
            ASSERT_FALSE(r->normalised.problems.empty());
            // The warning has to point at the element the body came from, so that an author can
            // find it in the source.
            EXPECT_EQ(r->normalised.problems[0].line, r->parser->getBodies()[0].line) << c.name;
        } else {
            // A shape that is read exactly must raise no warning at all, so any text here is a
            // failure.
            EXPECT_EQ(warnings, "") << c.name;
        }
    }
}

// The ground takes only cubics: a terrain's straight segments become straight curves, and the reader's
// and the checker's lines are the player's own.
TEST(SVGNormaliser, TerrainLinesBecomeCurvesAndEveryElementKeepsItsLine) {
    std::string svg =
        doc("<path game_data=\"type=terrain\" physics=\"density=0\"\n   d=\"m 0,240 h 480 v 48 l 480,0\"/>\n"
            "<rect\n   x=\"0\" y=\"0\" width=\"4\" height=\"4\"\n   game_data=\"type=herocar\"/>\n"
            "<path game_data=\"type=bridge\" d=\"m 96,240 h 96\"/>");
    auto r = readNormalised(svg);
    // Three curves of 8 points each, none from edges; the bridge's span is a straight line.
    EXPECT_EQ(r->parser->getTerrainPoints().size(), 24u);
    // Index 8 falls on the second curve, the vertical step, where x is 480 / 48 = 10. Index 16
    // falls on the third, at 240 + 48 = 288 px down, which is -6: terrain points count down from
    // the top of the page as 0, unlike the body boxes, whose top is 10.
    EXPECT_NEAR(r->parser->getTerrainPoints()[8].x, 10.0f, 1e-5);
    EXPECT_NEAR(r->parser->getTerrainPoints()[16].y, -6.0f, 1e-5);
    std::vector<int> lines;
    for (const SVGParser::BodyRecord& b : r->parser->getBodies()) lines.push_back(b.line);
    // The line of a body is the one where its tag opens, even when game_data stands further down,
    // as it does in the rect.
    EXPECT_EQ(lines, (std::vector<int>{3, 5, 8}));
    // Only the terrain turns into curves; the bridge keeps its straight line, with the relative h
    // 96 written as an absolute L.
    EXPECT_NE(r->normalised.svg.find("d=\"M 96,240 L 192,240\""), std::string::npos) << r->normalised.svg;
    EXPECT_NE(r->normalised.svg.find("game_data=\"type=herocar\""), std::string::npos);
    // A cave roof as Inkscape writes it, one C for two curves, keeps both.
    auto roof = readNormalised(
        doc("<path game_data=\"type=terrain2\" d=\"M 0,48 C 16,48 32,48 48,48 96,48 144,48 192,48\"/>"));
    // Two curves of 8 points each. Reading the packed C as a single curve would give 8.
    EXPECT_EQ(roof->parser->getTerrain2Points().size(), 16u);
    EXPECT_TRUE(roof->parser->getTerrainPoints().empty());
    SVGNormalised broken = SVGNormaliser::normalise("<svg>\n<g>\n</svg>");
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.error, "line 3: mismatched tag");
}

// The shipped maps are written in the reader's form: normalised, they give the very same world.
TEST(SVGNormaliser, EveryShippedLevelBuildsTheSameWorldNormalised) {
    std::vector<std::string> files{std::string(KESTRUN_SOURCE_DIR) + "/docs/levels/example.svg"};
    for (const char* folder : {"/assets/maps/endless", "/assets/maps/pvp"})
        for (const auto& e : std::filesystem::directory_iterator(std::string(KESTRUN_SOURCE_DIR) + folder))
            if (e.path().extension() == ".svg") files.push_back(e.path().string());
    // A lower bound on the number of files, so that emptied map folders cannot let the loop below
    // pass without testing much.
    ASSERT_GE(files.size(), 11u);
    for (const std::string& file : files) {
        std::string svg = testsupport::readFile(file);
        // Two worlds, so that the bodies from the original text and from the normalised text are
        // built independently under the same gravity.
        b2World direct(b2Vec2(0, -10)), plain(b2Vec2(0, -10));
        SVGNormalised n = SVGNormaliser::normalise(svg);
        ASSERT_TRUE(n.ok) << file;
        // The streamed message is evaluated only when the expectation fails, so problems[0] is not
        // touched while the list is empty.
        EXPECT_TRUE(n.problems.empty()) << file << ": " << n.problems[0].text;
        RefPtr<SVGParser> a(SVGParser::parserWithSVGData(svg, &direct, LevelCheck::raceSettings(), nullptr));
        RefPtr<SVGParser> b(SVGParser::parserWithSVGData(n.svg, &plain, LevelCheck::raceSettings(), nullptr));
        EXPECT_EQ(a->getSvgSize(), b->getSvgSize()) << file;
        // A fatal assertion inside a lambda leaves only the lambda, so a mismatch is reported and
        // the test goes on to the next comparison. Coordinates are compared with == and no
        // tolerance, because normalising must not change a single bit of them.
        auto samePoints = [&](const std::vector<b2Vec2>& p, const std::vector<b2Vec2>& q, const char* what) {
            ASSERT_EQ(p.size(), q.size()) << file << " " << what;
            for (size_t i = 0; i < p.size(); ++i)
                ASSERT_TRUE(p[i].x == q[i].x && p[i].y == q[i].y) << file << " " << what << " point " << i;
        };
        samePoints(a->getTerrainPoints(), b->getTerrainPoints(), "terrain");
        samePoints(a->getTerrain2Points(), b->getTerrain2Points(), "terrain2");
        // Fatal, because the loop uses the indexes of a for b as well.
        ASSERT_EQ(a->getBodies().size(), b->getBodies().size()) << file;
        for (size_t i = 0; i < a->getBodies().size(); ++i) {
            const b2Body* p = a->getBodies()[i].body;
            const b2Body* q = b->getBodies()[i].body;
            EXPECT_EQ(a->getBodies()[i].line, b->getBodies()[i].line) << file;
            EXPECT_EQ(a->getBodies()[i].gameAttribs, b->getBodies()[i].gameAttribs) << file;
            EXPECT_EQ(p->GetType(), q->GetType()) << file << " body " << i;
            EXPECT_TRUE(p->GetPosition() == q->GetPosition() && p->GetAngle() == q->GetAngle())
                << file << " body " << i;
            // Each body is flattened into one list of pairs, so that samePoints can compare
            // fixtures too. Bodies match only if their fixtures come in the same order.
            std::vector<b2Vec2> pv, qv;
            for (const b2Body* body : {p, q}) {
                std::vector<b2Vec2>& v = body == p ? pv : qv;
                for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
                    // Not a point: shape type and density are packed into a pair at the start of
                    // each fixture, so a change of either shows up as a differing entry.
                    v.emplace_back(float(f->GetType()), f->GetDensity());
                    if (f->GetType() == b2Shape::e_edge) {
                        auto* e = static_cast<const b2EdgeShape*>(f->GetShape());
                        v.push_back(e->m_vertex1), v.push_back(e->m_vertex2);
                    } else if (f->GetType() == b2Shape::e_polygon) {
                        auto* s = static_cast<const b2PolygonShape*>(f->GetShape());
                        // The vertices are taken in stored order, so a polygon that starts at
                        // another corner counts as different.
                        for (int32 k = 0; k < s->m_count; ++k) v.push_back(s->m_vertices[k]);
                    }
                }
            }
            samePoints(pv, qv, "fixtures");
        }
    }
    kengine::AutoreleasePool::instance().clear();
}

// Warnings concern what the reader reads: a sketch layer may hold anything; a named group inside a
// physics layer, which stops the reading, is named at its line.
TEST(SVGNormaliser, WarnsOnlyAboutWhatIsRead) {
    std::string svg =
        "<svg xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"960\" height=\"480\">\n"
        "<g inkscape:label=\"sketch\">\n<ellipse rx=\"4\" ry=\"8\"/><text>a note</text>\n</g>\n"
        "<g inkscape:label=\"physics:level\">\n<g inkscape:label=\"rocks\">\n<rect width=\"4\" height=\"4\"/></g>\n"
        "<g inkscape:label=\"physics:more\">\n<text>x</text></g></g>\n</svg>\n";
    SVGNormalised n = SVGNormaliser::normalise(svg);
    ASSERT_TRUE(n.ok);
    // Exactly two: nothing from the sketch, nothing for the rect within "rocks", and nothing for
    // "physics:more", whose label keeps reading on.
    ASSERT_EQ(n.problems.size(), 2u) << n.problems[0].text;
    EXPECT_EQ(n.problems[0].line, 6);
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message and leaves its ending free.
    EXPECT_EQ(n.problems[0].text.rfind("the group \"rocks\" inside a physics layer switches reading off", 0), 0u)
        << n.problems[0].text;
    EXPECT_EQ(n.problems[1].line, 9);
    EXPECT_EQ(n.problems[1].text.rfind("text is not read", 0), 0u);
}

// A level is drawn, never run: whatever a browser showing the file could run or fetch leaves it, with
// everything inside, and what the reader reads stays as it was.
TEST(SVGNormaliser, DropsWhatRunsOrFetchesAndKeepsWhatIsRead) {
    struct Case {
        std::string what, content;
        // Plain substrings, searched in the whole result. "script" without a bracket also catches
        // the prefixed svg:script, and "alert" or "go()" shows that the text inside went with its
        // element.
        std::vector<std::string> gone;  // none of these in the result
        // Guards against dropping too much: the rect beside a script, the local link with its
        // leading space and the url(#grad) fill must come through unchanged. An empty list checks
        // nothing.
        std::vector<std::string> kept;  // all of these
    };
    const std::vector<Case> cases = {
        {"a script and its text",
         "<script>alert('x')</script><rect width=\"4\" height=\"4\"/>",
         {"<script", "alert"},
         {"<rect"}},
        {"a script in another namespace",
         "<svg:script xmlns:svg=\"http://www.w3.org/2000/svg\">go()</svg:script>",
         {"script", "go()"},
         {}},
        {"a nested foreign object",
         "<foreignObject><div><b>x</b></div></foreignObject>",
         {"foreignObject", "<div", "<b>"},
         {}},
        {"event handlers in any case",
         "<rect onload=\"a()\" ONCLICK=\"b()\" width=\"4\" height=\"4\"/>",
         {"onload", "ONCLICK", "a()"},
         {"width=\"4\""}},
        {"external links, kept local ones",
         "<use xlink:href=\"http://evil.example/a.svg#x\"/><use href=\" #local\"/>"
         "<a href=\"javascript:go()\"/>",
         {"evil.example", "javascript"},
         {"href=\" #local\""}},
        {"loading styles",
         "<rect style=\"fill:url( 'http://evil.example/p')\" width=\"4\" height=\"4\"/>"
         "<rect style=\"fill:url(#grad)\" width=\"2\" height=\"2\"/>",
         {"evil.example"},
         {"url(#grad)"}},
        {"style sheets and animations",
         "<style>@import url(x.css);</style><rect width=\"4\" height=\"4\"><set attributeName=\"href\" "
         "to=\"javascript:x\"/><animate attributeName=\"x\"/></rect>",
         {"<style", "@import", "<set", "<animate", "javascript"},
         {"<rect"}},
        {"the reader's own attributes",
         "<rect game_data=\"type=herocar\" physics=\"density=0\" width=\"4\" height=\"4\"/>",
         {},
         {"game_data=\"type=herocar\"", "physics=\"density=0\""}},
    };
    for (const Case& c : cases) {
        // The content goes into the physics layer, so the rules are tested where the reader's own
        // elements stand.
        SVGNormalised n = SVGNormaliser::normalise(doc(c.content));
        ASSERT_TRUE(n.ok) << c.what << ": " << n.error;
        for (const std::string& g : c.gone)
            EXPECT_EQ(n.svg.find(g), std::string::npos) << c.what << ": " << n.svg;
        for (const std::string& k : c.kept)
            EXPECT_NE(n.svg.find(k), std::string::npos) << c.what << ": " << n.svg;
        // What follows a dropped element is read as before, and the result is itself a document.
        EXPECT_TRUE(SVGNormaliser::normalise(n.svg).ok) << c.what;
        // Dropping an element must not swallow the closing tags that follow it, so the end of the
        // root has to be there still.
        EXPECT_NE(n.svg.find("</svg>"), std::string::npos) << c.what;
    }
}
