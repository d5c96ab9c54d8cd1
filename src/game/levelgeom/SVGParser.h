// SVGParser: reads a level drawn in a vector editor (an SVG subset, through the engine's SAX reader) and
// builds the shapes of its physics layers as Box2D bodies in the given world: a path becomes a body of
// two-sided edges (cubic curves flattened into a fixed number of points), a rect a box, an arc
// ("sodipodi:type" arc) a circle. Paths whose "game_data" names "terrain" or "terrain2" give their curve
// points to the terrain lists instead of edges. Every body with a "game_data" text is handed to the
// callback as it is made, in document order (the race scene turns it into a game object).
//
// Quirks level files rely on, kept on purpose: only absolute M, L, C and Z draw; only the first function
// of a "transform" is read; a group's transform is stored one stack slot below the slot its children read,
// so it applies to the shapes after the group at the same depth, not to its own children; "isSensor=false"
// makes a sensor (only a value starting with '0' is false). The stack has 32 slots; deeper nesting or an
// extra pop is logged and reads and writes the nearest slot. Players' own files are rewritten into this
// form by SVGNormaliser (src/game/svgplain) first; the shipped maps are written in it.
//
//   SVGParserSettings s;  // restitution 0, friction 1, density 0.3, 8 points per curve, gravity (0,-12), 48
//   px/m RefPtr<SVGParser> p = SVGParser::parserWithSVGFilename("maps/endless/countryside.svg", world, s,
//                                                          game, &GameNode::physicsCallback, true);
//   p->getSvgSize(); p->getTerrainPoints();
#pragma once

#include <box2d/box2d.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/SAXParser.h"
#include "engine/base/Types.h"
#include "game/util/WorldScale.h"

struct SVGParserSettings {
    float defaultRestitution = 0.0f;
    float defaultFriction = 1.0f;
    float defaultDensity = 0.3f;
    unsigned int bezierSegments = 8;               // points generated per cubic curve
    b2Vec2 defaultGravity = b2Vec2(0.0f, -12.0f);  // start of the root's "game_config" gravity
    float PTMratio = PTM_RATIO;                       // SVG units per metre
};

// A body just built from a shape with a "game_data" attribute (not owned; the world owns the body).
struct BodyAttr {
    b2Body* body = nullptr;
    std::string gameAttribs;
    int line = 0;  // the element's line in the document
};

class SVGParser : public kengine::Ref, public kengine::SAXDelegator {
public:
    using Callback = std::function<void(BodyAttr*)>;
    // Something the reader logged and read around (or could not read), with the line of the element
    // being read (0 when it concerns the whole file).
    struct Problem {
        int line = 0;
        std::string text;
    };

    // Reads the file and returns the parser (autoreleased) whether or not reading worked: a file that
    // cannot be read or deciphered gives no bodies and a size of 0 x 0. encrypted: the file read is
    // "decode/" + base name of path + ".ab", RC4 under the data-file key.
    static SVGParser* parserWithSVGFilename(const std::string& path, b2World* world,
                                            const SVGParserSettings& settings, Callback callback,
                                            bool encrypted);
    template <class T>
    static SVGParser* parserWithSVGFilename(const std::string& path, b2World* world,
                                            const SVGParserSettings& settings, T* target,
                                            void (T::*member)(BodyAttr*), bool encrypted) {
        return parserWithSVGFilename(path, world, settings, bindCallback(target, member), encrypted);
    }
    // The same from a document in memory.
    // name is the file the document came from, for log lines.
    static SVGParser* parserWithSVGData(const std::string& svg, b2World* world,
                                        const SVGParserSettings& settings, Callback callback,
                                        const std::string& name = "(memory)");
    // The same, held by the caller alone and never autoreleased: for code that runs no frames (the
    // server), where nothing drains the autorelease pool, and for a parser that must not outlive world.
    static kengine::RefPtr<SVGParser> parsedSVGData(const std::string& svg, b2World* world,
                                                    const SVGParserSettings& settings, Callback callback,
                                                    const std::string& name = "(memory)");

    virtual const std::string& getTransformAttribs() const { return m_strTransformAttribs; }
    virtual void setTransformAttribs(const std::string& s) { m_strTransformAttribs = s; }
    virtual const std::string& getGameAttribs() const { return m_strGameAttribs; }
    virtual void setGameAttribs(const std::string& s) { m_strGameAttribs = s; }
    virtual const std::string& getPhysicsAttribs() const { return m_strPhysicsAttribs; }
    virtual void setPhysicsAttribs(const std::string& s) { m_strPhysicsAttribs = s; }
    // The root's "width" and "height" in SVG units (pixels).
    virtual kengine::Size getSvgSize() const { return m_svgSize; }
    virtual void setSvgSize(const kengine::Size& s) { m_svgSize = s; }

    void startElement(void* ctx, const char* name, const char** atts) override;
    void endElement(void* ctx, const char* name) override;
    void textHandler(void* ctx, const char* s, int len) override;

    // Curve points (metres, relative to each terrain path's own body) of the "terrain" and "terrain2" paths.
    const std::vector<b2Vec2>& getTerrainPoints() const { return m_vecTerrainPoints; }
    const std::vector<b2Vec2>& getTerrain2Points() const { return m_vecTerrain2Points; }
    // False when the file could not be read or the XML was malformed (what came before the fault stays).
    bool isReadOk() const { return m_bReadOk; }
    // Every body the reader made (not owned), in document order, with its element's line and game data.
    struct BodyRecord {
        b2Body* body = nullptr;
        int line = 0;
        std::string gameAttribs;
        // The terrain points this element added: [from, to) of the terrain and terrain2 lists.
        size_t terrainFrom = 0, terrainTo = 0, terrain2From = 0, terrain2To = 0;
    };
    const std::vector<BodyRecord>& getBodies() const { return m_vecBodies; }
    // Every line the reader logged while reading, in order.
    const std::vector<Problem>& getProblems() const { return m_vecProblems; }
    // The line of the element being read (0 outside reading).
    int currentLine() const;

    // n points of the cubic through p[0..3] at t = 0, 1/(n-1), ..., 1 by forward differencing; n = 1
    // gives p[0] alone, n = 0 nothing.
    static std::vector<b2Vec2> calculate_bezier(const b2Vec2 p[4], unsigned int n);
    // The first transform function of an SVG "transform" text (translate, scale, rotate, matrix, skewX,
    // skewY), or identity.
    static kengine::AffineTransform parseTransformAttribs(const std::string& text);
    // A "game_data" text: kind from "type=<kind>" (the text after the first '=', or all of it) and, when
    // the text has exactly two comma pieces, the second's "name:value;..." pairs into params; true when those
    // were given.
    static bool parseGameData(const std::string& text, std::string* kind,
                              std::map<std::string, std::string>* params);
    // Pieces between delimiters and the one after the last: "a,b," gives a, b and "", "" gives "".
    static void split(const std::string& text, char delimiter, std::vector<std::string>& out);

    // Transform stack state (tests): the depth counter and the slot reads and writes use.
    int getStackDepth() const { return m_nStackDepth; }
    const kengine::AffineTransform& getStackSlot(int slot) const { return m_transformStack[slot]; }

    static constexpr int kStackSlots = 32;

private:
    SVGParser(b2World* world, const SVGParserSettings& settings, Callback callback);
    template <class T>
    static Callback bindCallback(T* target, void (T::*member)(BodyAttr*)) {
        return [target, member](BodyAttr* attr) { (target->*member)(attr); };
    }
    bool parseData(const char* data, size_t size, const std::string& name);
    // Logs the line and keeps it, with the element's line, as a problem.
    void problem(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    int currentSlot() const;
    void pushTransform();
    void popTransform();
    kengine::AffineTransform shapeTransform() const;
    b2Vec2 bodyPosition(const kengine::Vec2& svgPoint) const;
    b2Vec2 shapePoint(float x, float y) const;

    void applyGameConfig(const std::string& config);
    b2Body* parsePath(const std::map<std::string, std::string>& attrs);
    b2Body* parseRect(const std::map<std::string, std::string>& attrs);
    b2Body* parseArc(const std::map<std::string, std::string>& attrs);
    b2Body* createBody(const kengine::AffineTransform& m, const b2Vec2& position);
    // Creates the fixture unless its material or geometry is refused (logged); false then.
    bool applyPhysicsPropertiesInFixture(b2FixtureDef& fixtureDef, b2Body* body);

    std::string m_strTransformAttribs;
    std::string m_strPhysicsAttribs;
    std::string m_strGameAttribs;
    kengine::Size m_svgSize;
    std::vector<b2Vec2> m_vecTerrainPoints;
    std::vector<b2Vec2> m_vecTerrain2Points;
    kengine::AffineTransform m_transformStack[kStackSlots];
    int m_nStackDepth = 0;  // may leave 0..31 on bad nesting; slots are clamped
    b2World* m_pWorld;      // not owned
    bool m_bPhysicsLayer = false;
    bool m_bReadOk = true;
    size_t m_nBodies = 0;   // bodies made, against the level's limit
    std::string m_strName;  // the file (or "(memory)") for log lines
    std::vector<Problem> m_vecProblems;
    std::vector<BodyRecord> m_vecBodies;
    const kengine::SAXParser* m_pSax = nullptr;  // while reading
    SVGParserSettings m_settings;
    Callback m_callback;
};
