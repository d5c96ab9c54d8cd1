/*
 * Feeds small SVG documents to the level reader and checks the Box2D bodies, fixtures, point
 * lists, callbacks and logged problems that come out. For most tests doc() wraps the shapes in a
 * physics layer, parse() reads them into a new world and returns both in a Parsed, and fixtures()
 * and edge() unpack a body for checking. Expected positions rest on 48 px to the metre and on y
 * being flipped against the page height, so page y 240 of 480 becomes 5 m. Other tests call the
 * reader's static helpers directly, drive its element handlers by hand, or read from disk through
 * the shared FileUtils search paths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "game/app/GameConstants.h"
#include "game/levelgeom/SVGParser.h"
#include "protocol/Rc4.h"
#include "support/TestSupport.h"

using kengine::AffineTransform;
using kengine::RefPtr;

namespace {

// Tolerance for lengths in metres, angles in radians and matrix entries; checks on sampled curve
// points and on mass set their own.
const float kEps = 1e-4f;

// A document 960 x 480 whose content sits in a physics layer.
std::string doc(const std::string& content, const std::string& rootExtra = "") {
    // The label must begin with "physics:" for the shapes inside to be read. At 48 px per metre
    // the page is 20 m by 10 m, and its height of 480 is the origin for every flipped y expected
    // in the tests that use it.
    return "<svg xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
           "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" width=\"960\" "
           "height=\"480\" " +
           rootExtra + "><g inkscape:label=\"physics:ground\">" + content + "</g></svg>";
}

// Keeps a world and the parser that filled it together, so that a test can go on inspecting bodies
// after parse() returns. The pointers from bodies() belong to the world and die with this object.
struct Parsed {
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, -10));
    RefPtr<SVGParser> parser;
    std::vector<std::string> callbacks;  // game_data texts in callback order
    std::vector<b2Body*> bodies() const {
        std::vector<b2Body*> v;
        for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) v.push_back(b);
        // Box2D puts each new body at the head of its list, so walking the list gives the newest
        // first.
        std::reverse(v.begin(), v.end());  // creation order
        return v;
    }
    // A destructor's body runs before its members are destroyed. The parser and whatever the pool
    // still holds therefore go while the world is alive.
    ~Parsed() {
        parser = nullptr;
        kengine::AutoreleasePool::instance().clear();
    }
};

// The document has been read by the time the factory returns, so callbacks fire before p->parser
// is assigned and may touch only raw->callbacks.
std::unique_ptr<Parsed> parse(const std::string& svg, SVGParserSettings s = SVGParserSettings()) {
    auto p = std::make_unique<Parsed>();
    // The lambda captures the plain address, which stays valid when the unique_ptr is moved out to
    // the caller.
    Parsed* raw = p.get();
    p->parser = SVGParser::parserWithSVGData(
        svg, p->world.get(), s, [raw](BodyAttr* a) { raw->callbacks.push_back(a->gameAttribs); });
    return p;
}

// Box2D also puts new fixtures at the head of the body's list. After the reversal index 0 is the
// first one built, so edges come in the order the path draws them.
std::vector<b2Fixture*> fixtures(b2Body* b) {
    std::vector<b2Fixture*> v;
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) v.push_back(f);
    std::reverse(v.begin(), v.end());
    return v;
}

// Gives null for any other shape type. Callers that dereference the result at once rely on the
// path having produced edges.
const b2EdgeShape* edge(b2Fixture* f) {
    return f->GetType() == b2Shape::e_edge ? static_cast<const b2EdgeShape*>(f->GetShape()) : nullptr;
}

}  // namespace

// The reader's edge cases, each a small document and what it must build.
TEST(SVGParser, ShapeEdgeCases) {
    struct Case {
        const char* name;
        std::string content;
        size_t bodies;
        // Checked only when there is a body. Each drawn segment makes one edge, so the closed
        // triangle has 3: two from its L commands and one from Z. Zero means that the body was
        // made but nothing was attached to it.
        size_t fixturesOfFirst;
        // For these shapes the density decides: density=0 gives a static body, and the default
        // density gives a dynamic one even when type=static is written. An explicit kinematic type
        // stands. The arc scaled to nothing ends up static without any density given.
        b2BodyType type;
        // The text "false" counts as set, so isSensor=false makes a sensor, while isSensor=0 does
        // not.
        bool sensor;
    } cases[] = {
        {"static line", "<path d=\"M 0,0 L 48,0\" physics=\"density=0\"/>", 1, 1, b2_staticBody, false},
        {"no attributes is dynamic", "<path d=\"M 0,0 L 48,0\"/>", 1, 1, b2_dynamicBody, false},
        {"isSensor=false is a sensor", "<path d=\"M 0,0 L 48,0\" physics=\"isSensor=false,density=0\"/>", 1,
         1, b2_staticBody, true},
        {"isSensor=0 is not", "<path d=\"M 0,0 L 48,0\" physics=\"isSensor=0,density=0\"/>", 1, 1,
         b2_staticBody, false},
        {"static type with density is dynamic", "<path d=\"M 0,0 L 48,0\" physics=\"type=static\"/>", 1, 1,
         b2_dynamicBody, false},
        {"kinematic stays", "<path d=\"M 0,0 L 48,0\" physics=\"type=kinematic,density=2\"/>", 1, 1,
         b2_kinematicBody, false},
        {"relative m draws nothing", "<path d=\"m 0,0 l 48,0\" physics=\"density=0\"/>", 1, 0, b2_staticBody,
         false},
        {"closed triangle", "<path d=\"M 0,0 L 48,0 L 48,48 Z\" physics=\"density=0\"/>", 1, 3, b2_staticBody,
         false},
        {"repeated point makes no edge", "<path d=\"M 0,0 L 0,0 L 48,0\" physics=\"density=0\"/>", 1, 1,
         b2_staticBody, false},
        {"rect", "<rect x=\"0\" y=\"0\" width=\"96\" height=\"48\" physics=\"density=0\"/>", 1, 1,
         b2_staticBody, false},
        {"negative width: no fixture",
         "<rect x=\"0\" y=\"0\" width=\"-96\" height=\"48\" physics=\"density=0\"/>", 1, 0, b2_staticBody,
         false},
        {"arc",
         "<path sodipodi:type=\"arc\" sodipodi:cx=\"0\" sodipodi:cy=\"0\" sodipodi:rx=\"24\" "
         "sodipodi:ry=\"24\"/>",
         1, 1, b2_dynamicBody, false},
        {"arc scaled to nothing",
         "<path sodipodi:type=\"arc\" sodipodi:cx=\"0\" sodipodi:cy=\"0\" sodipodi:rx=\"24\" "
         "sodipodi:ry=\"24\" transform=\"scale(0)\"/>",
         1, 0, b2_staticBody, false},
        {"circle element unsupported", "<circle cx=\"0\" cy=\"0\" r=\"10\"/>", 0, 0, b2_staticBody, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        auto p = parse(doc(c.content));
        auto bodies = p->bodies();
        // Stops the test rather than just noting the failure, because bodies[0] is used further
        // down.
        ASSERT_EQ(bodies.size(), c.bodies);
        // The circle case expects no body, so there is nothing more to look at.
        if (bodies.empty()) continue;
        auto fx = fixtures(bodies[0]);
        ASSERT_EQ(fx.size(), c.fixturesOfFirst);
        EXPECT_EQ(bodies[0]->GetType(), c.type);
        // The sensor flag lives on the fixture, so cases that expect none have no flag to compare.
        if (!fx.empty()) {
            EXPECT_EQ(fx[0]->IsSensor(), c.sensor);
        }
    }
}

TEST(SVGParser, LineEdgeIsInMetresRelativeToItsBody) {
    auto p = parse(
        doc("<path d=\"M 0,0 L 48,0 L 48,96\" physics=\"density=0\" transform=\"translate(96,240)\"/>"));
    auto bodies = p->bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // Body at (96 / 48, (480 - 240) / 48); points relative, y flipped.
    EXPECT_NEAR(bodies[0]->GetPosition().x, 2.0f, kEps);
    // (480 - 240) / 48 = 5: the page's y runs down and the world's runs up.
    EXPECT_NEAR(bodies[0]->GetPosition().y, 5.0f, kEps);
    auto fx = fixtures(bodies[0]);
    ASSERT_EQ(fx.size(), 2u);
    const b2EdgeShape* e0 = edge(fx[0]);
    const b2EdgeShape* e1 = edge(fx[1]);
    ASSERT_TRUE(e0 && e1);
    EXPECT_NEAR(e0->m_vertex1.x, 0, kEps);
    EXPECT_NEAR(e0->m_vertex2.x, 1, kEps);
    EXPECT_NEAR(e0->m_vertex2.y, 0, kEps);
    EXPECT_NEAR(e1->m_vertex2.x, 1, kEps);
    // 96 px down the page is 2 m down in the world, hence -2. The translation shows only in the
    // body's position, not in its vertices.
    EXPECT_NEAR(e1->m_vertex2.y, -2, kEps);
    // A two-sided edge collides from both faces, so the direction in which a path was drawn does
    // not matter.
    EXPECT_TRUE(e0->m_oneSided == false);
    // Box2D's usual polygon skin, twice its linear slop of 0.005 m.
    EXPECT_NEAR(e0->m_radius, 0.01f, kEps);
    b2Filter f = fx[0]->GetFilterData();
    EXPECT_EQ(f.categoryBits, 0x0001);
    EXPECT_EQ(f.maskBits, 0xFFFF);
    // Fixtures that share a negative group never collide with each other, whatever their category
    // and mask bits say.
    EXPECT_EQ(f.groupIndex, -1);
}

TEST(SVGParser, TerrainCurveGivesItsPointsNotEdges) {
    auto p = parse(doc(
        "<path d=\"M 0,0 C 48,0 96,0 144,0 L 144,48\" game_data=\"type=terrain\" physics=\"density=0\"/>"));
    const auto& pts = p->parser->getTerrainPoints();
    // The start appears twice, as pts[0] and as the curve's sample at t = 0. Six more samples, t =
    // 1/7 to 6/7, bring the count to 8.
    ASSERT_EQ(pts.size(), 8u);
    EXPECT_NEAR(pts[0].x, 0, kEps);
    EXPECT_NEAR(pts[1].x, 0, kEps);
    // Points 1/7 .. 6/7 of the way; the curve's end (3, 0) is not appended by this command.
    for (int i = 2; i < 8; ++i) EXPECT_NEAR(pts[size_t(i)].x, 3.0f * float(i - 1) / 7.0f, 1e-3f) << i;
    for (const b2Vec2& v : pts) EXPECT_NEAR(v.y, 0, kEps);
    EXPECT_TRUE(p->parser->getTerrain2Points().empty());
    // The "L" after the curve still becomes an edge of the terrain's own body, from the curve's end.
    auto fx = fixtures(p->bodies()[0]);
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_NEAR(edge(fx[0])->m_vertex1.x, 3, 1e-3f);
    EXPECT_NEAR(edge(fx[0])->m_vertex2.y, -1, kEps);
    // A terrain path is also reported through the callback like any other shape with game_data,
    // although its curve went into the point list.
    EXPECT_EQ(p->callbacks, std::vector<std::string>{"type=terrain"});
}

TEST(SVGParser, Terrain2AndOrdinaryCurves) {
    auto p =
        parse(doc("<path d=\"M 0,0 C 48,0 96,0 144,0\" game_data=\"type=terrain2\"/>"
                  "<path d=\"M 0,0 C 48,0 96,0 144,0\" physics=\"density=0\"/>"));
    EXPECT_TRUE(p->parser->getTerrainPoints().empty());
    // The type=terrain2 text sends the curve to the second list and leaves the first one empty.
    EXPECT_EQ(p->parser->getTerrain2Points().size(), 8u);
    // An ordinary curve: 8 points, the first equal to the start, so 7 edges.
    auto fx = fixtures(p->bodies()[1]);
    EXPECT_EQ(fx.size(), 7u);
}

// The second argument is the number of samples, spread evenly over t from 0 to 1 with both ends
// included.
TEST(SVGParser, BezierPoints) {
    b2Vec2 cp[4] = {b2Vec2(0, 0), b2Vec2(1, 2), b2Vec2(3, 2), b2Vec2(4, 0)};
    EXPECT_TRUE(SVGParser::calculate_bezier(cp, 0).empty());
    // With one sample there is no interval to divide t by, so the result is just the start point.
    auto one = SVGParser::calculate_bezier(cp, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], cp[0]);
    auto two = SVGParser::calculate_bezier(cp, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[1].x, 4, kEps);
    auto pts = SVGParser::calculate_bezier(cp, 8);
    ASSERT_EQ(pts.size(), 8u);
    // Compares each sample with the cubic Bernstein form worked out independently. For i = 3, t is
    // 3/7 and u is 4/7, which gives x = 576/343, about 1.68, and y = 504/343, about 1.47.
    for (unsigned i = 0; i < 8; ++i) {
        float t = float(i) / 7.0f, u = 1 - t;
        b2Vec2 want = u * u * u * cp[0] + 3 * u * u * t * cp[1] + 3 * u * t * t * cp[2] + t * t * t * cp[3];
        EXPECT_NEAR(pts[i].x, want.x, 1e-4f) << i;
        EXPECT_NEAR(pts[i].y, want.y, 1e-4f) << i;
    }
}

TEST(SVGParser, TransformFunctions) {
    struct Case {
        const char* text;
        // In the order a, b, c, d, tx, ty, where x' = a*x + c*y + tx and y' = b*x + d*y + ty. So
        // rotate(90) is {0, 1, -1, 0, 0, 0} and takes (1, 0) to (0, 1).
        AffineTransform want;
    } cases[] = {
        {"translate(10)", {1, 0, 0, 1, 10, 0}},
        {"translate(10,20)", {1, 0, 0, 1, 10, 20}},
        {"translate(10 20)", {1, 0, 0, 1, 10, 0}},  // commas only: one number
        {"scale(2)", {2, 0, 0, 2, 0, 0}},
        {"scale(2,3)", {2, 0, 0, 3, 0, 0}},
        {"rotate(90)", {0, 1, -1, 0, 0, 0}},
        {"rotate(90,5,5)", {0, 1, -1, 0, 0, 0}},
        {"matrix(1,2,3,4,5,6)", {1, 2, 3, 4, 5, 6}},
        {"skewX(45)", {1, 0, 1, 1, 0, 0}},
        {"skewY(45)", {1, 1, 0, 1, 0, 0}},
        {"translate(1,2) scale(3)", {1, 0, 0, 1, 1, 2}},  // only the first function
        {" translate(1,2)", {}},                          // must begin with the name
        {"", {}},
        {"flip(2)", {}},
    };
    for (const Case& c : cases) {
        // Only commas part the arguments, and only the first function in the text counts. The
        // centre given to rotate leaves no trace in the result, and a text that does not begin
        // with a known name yields a default transform.
        AffineTransform m = SVGParser::parseTransformAttribs(c.text);
        EXPECT_NEAR(m.a, c.want.a, kEps) << c.text;
        EXPECT_NEAR(m.b, c.want.b, kEps) << c.text;
        EXPECT_NEAR(m.c, c.want.c, kEps) << c.text;
        EXPECT_NEAR(m.d, c.want.d, kEps) << c.text;
        EXPECT_NEAR(m.tx, c.want.tx, kEps) << c.text;
        EXPECT_NEAR(m.ty, c.want.ty, kEps) << c.text;
    }
}

TEST(SVGParser, RotatedRectAndScaledArc) {
    auto p =
        parse(doc("<rect x=\"48\" y=\"96\" width=\"96\" height=\"48\" transform=\"rotate(90)\"/>"
                  "<path sodipodi:type=\"arc\" sodipodi:cx=\"24\" sodipodi:cy=\"24\" sodipodi:rx=\"24\" "
                  "sodipodi:ry=\"48\" transform=\"scale(2)\"/>"));
    auto bodies = p->bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // rotate(90) takes (48, 96) to (-96, 48); the body turns by -90 degrees.
    EXPECT_NEAR(bodies[0]->GetPosition().x, -2, kEps);
    // The rotated corner has page y 48, so the body stands at (480 - 48) / 48 = 9 m.
    EXPECT_NEAR(bodies[0]->GetPosition().y, (480 - 48) / 48.0f, kEps);
    // The sign changes because flipping y turns a clockwise page rotation into a negative world
    // angle.
    EXPECT_NEAR(bodies[0]->GetAngle(), -b2_pi / 2, 1e-4f);
    auto* box = static_cast<const b2PolygonShape*>(fixtures(bodies[0])[0]->GetShape());
    ASSERT_EQ(box->m_count, 4);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    // Takes the bounds instead of comparing vertices one by one, because Box2D may reorder a
    // polygon's corners when it builds the hull.
    for (int i = 0; i < box->m_count; ++i) {
        minX = std::min(minX, box->m_vertices[i].x), maxX = std::max(maxX, box->m_vertices[i].x);
        minY = std::min(minY, box->m_vertices[i].y), maxY = std::max(maxY, box->m_vertices[i].y);
    }
    EXPECT_NEAR(minX, 0, kEps);
    // 96 by 48 px is 2 by 1 m, measured from the corner at the body's origin to the right and
    // down. The rotation is carried by the body's angle, so the box itself stays aligned with its
    // axes.
    EXPECT_NEAR(maxX, 2, kEps);
    EXPECT_NEAR(minY, -1, kEps);
    EXPECT_NEAR(maxY, 0, kEps);
    EXPECT_NEAR(box->m_radius, 0.01f, kEps);
    // Centre (48, 48); radius the mean of 24*2 and 48*2.
    EXPECT_NEAR(bodies[1]->GetPosition().x, 1, kEps);
    EXPECT_NEAR(bodies[1]->GetPosition().y, (480 - 48) / 48.0f, kEps);
    // Scaled by 2 the radii are 48 and 96 px. Their mean of 72 px is 1.5 m, since a Box2D circle
    // has a single radius.
    EXPECT_NEAR(fixtures(bodies[1])[0]->GetShape()->m_radius, 1.5f, kEps);
    // Group 0 sets no group rule, so category and mask bits alone decide what an arc collides
    // with, unlike the -1 on the edges of a path.
    EXPECT_EQ(fixtures(bodies[1])[0]->GetFilterData().groupIndex, 0);
}

TEST(SVGParser, PhysicsAttributes) {
    testsupport::LogCapture log;
    auto p =
        parse(doc("<rect x=\"0\" y=\"0\" width=\"48\" height=\"48\" "
                  "physics=\"restitution=0.5,friction=0.25,density=2,fixedRotation=1,type=dynamic\"/>"
                  "<rect x=\"0\" y=\"0\" width=\"48\" height=\"48\" physics=\"type=wobbly,density=0\"/>"));
    auto bodies = p->bodies();
    b2Fixture* f = fixtures(bodies[0])[0];
    EXPECT_FLOAT_EQ(f->GetRestitution(), 0.5f);
    EXPECT_FLOAT_EQ(f->GetFriction(), 0.25f);
    // The keys are matched by name: they are given here in a different order from the one in which
    // they are checked.
    EXPECT_FLOAT_EQ(f->GetDensity(), 2.0f);
    EXPECT_TRUE(bodies[0]->IsFixedRotation());
    EXPECT_EQ(bodies[0]->GetType(), b2_dynamicBody);
    // Density 2 over one square metre.
    EXPECT_NEAR(bodies[0]->GetMass(), 2.0f, 1e-2f);  // 1 m x 1 m (plus the rounded skin)
    // Matched letter for letter against the reader's own message, so the two texts have to change
    // together.
    EXPECT_TRUE(log.contains("Unknow value 'wobbly' for type"));
    // The unknown type is only logged. The body is static because of density=0.
    EXPECT_EQ(bodies[1]->GetType(), b2_staticBody);
    // Defaults from the settings.
    SVGParserSettings s;
    s.defaultFriction = 0.7f;
    s.defaultRestitution = 0.1f;
    auto q = parse(doc("<rect x=\"0\" y=\"0\" width=\"48\" height=\"48\"/>"), s);
    b2Fixture* g = fixtures(q->bodies()[0])[0];
    EXPECT_FLOAT_EQ(g->GetFriction(), 0.7f);
    EXPECT_FLOAT_EQ(g->GetRestitution(), 0.1f);
    // The test leaves this setting alone, so 0.3 is the settings' own default. Being above zero,
    // it is also why shapes without attributes come out dynamic.
    EXPECT_FLOAT_EQ(g->GetDensity(), 0.3f);
}

TEST(SVGParser, LayersSwitchReadingOnAndOff) {
    std::string svg =
        "<svg xmlns:inkscape=\"x\" width=\"960\" height=\"480\">"
        "<path d=\"M 0,0 L 48,0\"/>"                                      // before any physics layer: skipped
        "<g inkscape:label=\"physics:a\"><path d=\"M 0,0 L 48,0\"/></g>"  // read
        "<g inkscape:label=\"background\"><path d=\"M 0,0 L 48,0\"/></g>"  // off
        "<g><path d=\"M 0,0 L 48,0\"/></g>"                                // unlabelled: still off
        "<path d=\"M 0,0 L 48,0\"/>"  // ending a group does not reset: off
        "<g inkscape:label=\"physics:b\"><path d=\"M 0,0 L 48,0\" game_data=\"type=end\"/></g>"  // on again
        "</svg>";
    auto p = parse(svg);
    // Of the six paths only those in physics:a and physics:b make bodies.
    EXPECT_EQ(p->bodies().size(), 2u);
    // The path in physics:a has no game_data, so it gets a body but no callback.
    EXPECT_EQ(p->callbacks, std::vector<std::string>{"type=end"});
}

// Group transforms land one slot below what the group's children read: they move the shapes that come
// after the group at the same depth, not the group's own children.
TEST(SVGParser, TransformStackSlots) {
    std::string svg =
        "<svg xmlns:inkscape=\"x\" width=\"960\" height=\"480\">"
        "<g inkscape:label=\"physics:a\">"   // depth 0 -> 1, slot 0 identity
        "<g transform=\"translate(96,0)\">"  // slot 1 = translate(96), depth 2
        "<rect x=\"0\" y=\"0\" width=\"48\" height=\"48\" game_data=\"child\"/>"  // reads slot 2: identity
        "</g>"                                                                    // depth 1
        "<rect x=\"0\" y=\"0\" width=\"48\" height=\"48\" game_data=\"after\"/>"  // reads slot 1: translated
        "<g transform=\"translate(48,0)\"></g>"                                   // slot 1 = translate(48+96)
        "<rect x=\"0\" y=\"0\" width=\"48\" height=\"48\" game_data=\"after2\"/>"
        "</g></svg>";
    auto p = parse(svg);
    auto bodies = p->bodies();
    ASSERT_EQ(bodies.size(), 3u);
    // The child keeps x = 0 although its group is translated by 96 px.
    EXPECT_NEAR(bodies[0]->GetPosition().x, 0, kEps);
    EXPECT_NEAR(bodies[1]->GetPosition().x, 2, kEps);
    // (96 + 48) / 48 = 3: the second group's translation is added to what slot 1 already held.
    EXPECT_NEAR(bodies[2]->GetPosition().x, 3, kEps);
    EXPECT_EQ(p->parser->getStackDepth(), 0);
    // Closing a group lowers the depth but does not clear the slot, so the combined 144 px is
    // still there once the document has ended.
    EXPECT_NEAR(p->parser->getStackSlot(1).tx, 144, kEps);
}

TEST(SVGParser, StackOverflowAndUnderflowStayInsideTheSlots) {
    testsupport::LogCapture log;
    std::string open, close;
    // With the group that doc() adds, 41 groups are open at the deepest point, more than the stack
    // has slots for.
    for (int i = 0; i < 40; ++i) {
        open += "<g transform=\"translate(1,0)\">";
        close += "</g>";
    }
    auto p = parse(doc(open + "<rect x=\"0\" y=\"0\" width=\"48\" height=\"48\"/>" + close));
    EXPECT_TRUE(log.contains("SVG Parser: Transform matrix stack overflow"));
    // Running out of slots costs only the transforms; the shape inside is still built.
    EXPECT_EQ(p->bodies().size(), 1u);
    // Pushes and pops must balance even for the groups beyond the last slot, or the depth would
    // not return to 0.
    EXPECT_EQ(p->parser->getStackDepth(), 0);

    // A pop below the first slot (as a delegate sees an extra end) is logged and stays at slot 0.
    log.clear();
    auto q = parse(doc(""));
    // The document has already closed all its groups, so both of these calls ask for a pop at
    // depth 0.
    q->parser->endElement(nullptr, "g");
    q->parser->endElement(nullptr, "g");
    EXPECT_TRUE(log.contains("SVG Parser: Transform matrix stack underflow"));
    // Attributes come as alternating names and values ended by a null pointer, the form in which
    // Expat passes them.
    const char* atts[] = {"transform", "translate(5,0)", nullptr};
    q->parser->startElement(nullptr, "g", atts);
    // Shows that the depth really stayed at 0: the next group writes its transform into the first
    // slot.
    EXPECT_NEAR(q->parser->getStackSlot(0).tx, 5, kEps);
}

TEST(SVGParser, RootSizeAndGravity) {
    // Starts at -3, a value that neither the document nor the settings' default uses, so each
    // gravity checked below must come from the reader.
    b2World world(b2Vec2(0, -3));
    RefPtr<SVGParser> p = SVGParser::parserWithSVGData(
        "<svg width=\"1024px\" height=\"300.5\" game_config=\"gravity_y=-5,other=1,gravity_x=0.5\"/>", &world,
        SVGParserSettings(), nullptr);
    // The "px" suffix is ignored, and a fraction such as the height's is kept.
    EXPECT_FLOAT_EQ(p->getSvgSize().width, 1024);
    EXPECT_FLOAT_EQ(p->getSvgSize().height, 300.5f);
    EXPECT_FLOAT_EQ(world.GetGravity().x, 0.5f);
    EXPECT_FLOAT_EQ(world.GetGravity().y, -5);
    // Keys not given start from the settings' default, not from the world.
    RefPtr<SVGParser> q = SVGParser::parserWithSVGData("<svg game_config=\"gravity_x=1\"/>", &world,
                                                       SVGParserSettings(), nullptr);
    // Giving only gravity_x still writes both components, so the -5 set by the first document is
    // replaced by -12.
    EXPECT_FLOAT_EQ(world.GetGravity().y, -12);
}

TEST(SVGParser, UnsupportedCommandsAndElementsAreLogged) {
    testsupport::LogCapture log;
    auto p = parse(
        doc("<path d=\"M 0,0 A 5,5 0 0 1 10,10 c 1,1 2,2 3,3 l 1,1 m 1,1 L 48,0\" physics=\"density=0\"/>"
            "<ellipse/><line/><polyline/><polygon/>"));
    EXPECT_TRUE(log.contains("SVGParser: 'a' command is not supported. Treating it as a line"));
    EXPECT_TRUE(log.contains("SVGParser: command 'c' not supported yet"));
    EXPECT_TRUE(log.contains("SVGParser: command 'l' not supported yet"));
    EXPECT_TRUE(log.contains("SVGParser: command 'm' not supported yet"));
    // These elements carry no attributes at all; the name alone is enough for the message.
    for (const char* e : {"ellipse", "line", "polyline", "polygon"})
        EXPECT_TRUE(log.contains(std::string("SVGParser: ") + e + " not supported yet")) << e;
    // The digits after skipped commands are skipped too; the final L still draws from (0, 0).
    auto fx = fixtures(p->bodies()[0]);
    // Only the final L draws. An ASSERT, because fx[0] is read next.
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_NEAR(edge(fx[0])->m_vertex1.x, 0, kEps);
    EXPECT_NEAR(edge(fx[0])->m_vertex2.x, 1, kEps);
}

// A text with n separators gives n + 1 pieces, empty ones included: "," gives two and the empty
// text gives one.
TEST(SVGParser, Split) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,", {"a", "b", ""}},
        {"", {""}},
        {"a", {"a"}},
        {",", {"", ""}},
        {"type=bridge,params=x", {"type=bridge", "params=x"}},
    };
    for (const Case& c : cases) {
        // A new vector for each case, so pieces of an earlier text cannot mix with the next.
        std::vector<std::string> out;
        SVGParser::split(c.text, ',', out);
        EXPECT_EQ(out, c.pieces) << c.text;
    }
}

TEST(SVGParser, ReadsTheEncipheredFileByItsBaseName) {
    testsupport::TempDir dir;
    kengine::FileUtils& fu = kengine::FileUtils::getInstance();
    // FileUtils is one shared instance, so its search paths are put back at the end for the tests
    // that follow. The checks in between are all EXPECTs, which do not return early and skip that
    // step.
    auto saved = fu.getSearchPaths();
    fu.setSearchPaths({dir.path()});
    std::string plain = doc("<path d=\"M 0,0 L 48,0\" physics=\"density=0\" game_data=\"type=herocar\"/>");
    fu.createDirectories(dir.path() + "decode");
    // RC4 is its own inverse, so the call that deciphers also enciphers. The name matters:
    // maps/endless/tiny.svg is looked up as decode/tiny.ab, keeping only the base name.
    testsupport::writeFile(dir.file("decode/tiny.ab"), Rc4::apply(kConfigFileKey(), plain));
    testsupport::writeFile(dir.file("plain.svg"), plain);

    // Both ways of reading the same document must give the same size, body and callback.
    for (bool encrypted : {true, false}) {
        b2World world(b2Vec2(0, -10));
        std::vector<std::string> seen;
        RefPtr<SVGParser> p = SVGParser::parserWithSVGFilename(
            encrypted ? "maps/endless/tiny.svg" : dir.file("plain.svg"), &world, SVGParserSettings(),
            [&](BodyAttr* a) { seen.push_back(a->gameAttribs); }, encrypted);
        EXPECT_TRUE(p->isReadOk());
        EXPECT_FLOAT_EQ(p->getSvgSize().height, 480);
        EXPECT_EQ(world.GetBodyCount(), 1);
        EXPECT_EQ(seen, std::vector<std::string>{"type=herocar"});
    }
    {
        testsupport::LogCapture log;
        b2World world(b2Vec2(0, -10));
        RefPtr<SVGParser> p = SVGParser::parserWithSVGFilename("maps/endless/missing.svg", &world,
                                                               SVGParserSettings(), nullptr, true);
        // A missing file still yields a parser object, so callers have to ask isReadOk() instead
        // of testing for null.
        EXPECT_FALSE(p->isReadOk());
        EXPECT_EQ(p->getSvgSize(), kengine::Size());
        EXPECT_EQ(world.GetBodyCount(), 0);
        EXPECT_TRUE(log.contains("SVGParser: cannot read the level maps/endless/missing.svg"));
    }
    // Restored only after the missing-file case, which also needs to search the temporary
    // directory alone.
    fu.setSearchPaths(saved);
    kengine::AutoreleasePool::instance().clear();
}

TEST(SVGParser, MalformedDocumentKeepsWhatCameBefore) {
    testsupport::LogCapture log;
    auto p = parse(
        "<svg xmlns:inkscape=\"x\" width=\"10\" height=\"10\"><g inkscape:label=\"physics:a\">"
        "<path d=\"M 0,0 L 48,0\"/><path d=");
    // The text breaks off inside the second path's tag. A failed read does not empty the world, so
    // a caller that gets false still has the first body to deal with.
    EXPECT_FALSE(p->parser->isReadOk());
    EXPECT_EQ(p->bodies().size(), 1u);
}

TEST(SVGParser, WhatItLogsIsKeptWithTheLineOfItsElement) {
    std::string svg =
        "<svg xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"960\" height=\"480\">\n"
        "<g inkscape:label=\"physics:ground\">\n"
        "  <path d=\"M 0,0 H 48\"/>\n"
        "  <circle r=\"4\"/>\n"
        "  <rect\n"
        "     x=\"0\" y=\"0\" width=\"48\" height=\"48\" game_data=\"type=herocar\"/>\n"
        "</g></svg>\n";
    std::vector<int> lines;
    auto world = std::make_unique<b2World>(b2Vec2(0, -10));
    RefPtr<SVGParser> p = SVGParser::parserWithSVGData(svg, world.get(), SVGParserSettings(),
                                                       [&](BodyAttr* a) { lines.push_back(a->line); });
    ASSERT_TRUE(p->isReadOk());
    EXPECT_EQ(lines, std::vector<int>{5});  // an element's line is where its tag opens
    ASSERT_EQ(p->getProblems().size(), 2u);
    // Characters in the message count from 1 within the path data: in "M 0,0 H 48" the H is the
    // seventh.
    EXPECT_EQ(p->getProblems()[0].line, 3);
    EXPECT_EQ(p->getProblems()[0].text,
              "SVGParser: path data: numbers are skipped from command 2 ('H' at character 7) on: this reader "
              "takes only absolute M, L, C and Z, each letter before its own numbers");
    EXPECT_EQ(p->getProblems()[1].line, 4);
    EXPECT_EQ(p->getProblems()[1].text, "SVGParser: circle not supported yet");

    // Numbers repeating a command (an editor's implicit form) are skipped silently by the walk: the first
    // skipped command is named once per path, whatever follows it.
    struct Case {
        // The reported position is that of the first thing skipped. For a letter the reader does
        // not take, it is the letter itself, as with m at 1; for surplus numbers it is the first
        // of them, as in "M 0,0 L 1,1 2,2 3,3", where 2,2 starts at 13.
        const char* d;
        // Null means that no path data problem may be recorded.
        const char* says;
    } cases[] = {
        {"M 0,0 C 1,1 2,2 3,3 4,4 5,5 6,6 C 7,7 8,8 9,9 10,10 11,11 12,12",
         "from command 2 ('C' at character 21) on"},
        {"M 0,0 L 1,1 2,2 3,3", "from command 2 ('L' at character 13) on"},
        {"M 0,0 10,10", "from command 1 ('M' at character 7) on"},
        {"m 0,0 c 1,1 2,2 3,3 l 1,1", "from command 1 ('m' at character 1) on"},
        {"M 0,0 C 1,1 2,2 3,3 L 4,4 Z", nullptr},
    };
    for (const Case& c : cases) {
        RefPtr<SVGParser> q = SVGParser::parserWithSVGData(
            "<svg width=\"96\" height=\"96\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\">"
            "<g inkscape:label=\"physics:a\"><path physics=\"density=0\" d=\"" +
                std::string(c.d) + "\"/></g></svg>",
            world.get(), SVGParserSettings(), nullptr);
        // Gathers only the path data messages, so other problems noted for the same path do not
        // affect the comparison.
        std::string all;
        for (const SVGParser::Problem& pr : q->getProblems())
            if (pr.text.find("path data") != std::string::npos) all += pr.text;
        if (c.says)
            EXPECT_NE(all.find(c.says), std::string::npos) << c.d << ": " << all;
        else
            EXPECT_EQ(all, "") << c.d;
    }

    RefPtr<SVGParser> broken = SVGParser::parserWithSVGData("<svg>\n<g>\n</svg>", world.get(),
                                                            SVGParserSettings(), nullptr, "mine.svg");
    EXPECT_FALSE(broken->isReadOk());
    // A document that cannot be parsed records its failure as a problem too, under the name passed
    // as the last argument.
    ASSERT_EQ(broken->getProblems().size(), 1u);
    EXPECT_EQ(broken->getProblems()[0].line, 3);
    EXPECT_EQ(broken->getProblems()[0].text, "SVGParser: mine.svg: line 3: mismatched tag");
    kengine::AutoreleasePool::instance().clear();
}
