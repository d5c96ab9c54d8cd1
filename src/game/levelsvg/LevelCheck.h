// LevelCheck: what a level file gives the race, without a window or a race scene. It reads the document
// with the race scene's own reader (SVGParser, the scene's settings) into a world of its own, reads each
// "game_data" text the factory's way (GameNode::parseGameData, GameNode::createObjFromString) and
// reports the level size, the terrain outlines as the terrain keeps them, every game object by kind
// with its position, and every problem with the line of its element. Errors are what keeps a level from
// being raced (no car start, no ground, an end that cannot be reached); warnings are what the game reads
// around. A player's file is untrusted: everything the world would refuse is refused by the reader
// before Box2D sees it, and reported here.
//
// Used by kestrun-levelcheck and by the race scene before it races or reloads a player's own level.
//
//   LevelReport r = LevelCheck::checkFile("my-level.svg");
//   if (!r.raceable()) puts(r.firstError().c_str());
#pragma once

#include <box2d/box2d.h>

#include <string>
#include <vector>

#include "engine/base/Types.h"

struct SVGParserSettings;

struct LevelReport {
    struct Object {
        std::string kind;   // the kind name as the factory reads it ("herocar", "end", "bridge", ...)
        std::string param;  // its "value" parameter, if any
        b2Vec2 position;    // the body's position, metres, y up
        int line = 0;
    };
    struct Outline {
        std::string kind;            // "terrain" or "terrain2"
        std::vector<b2Vec2> points;  // world metres, as the terrain keeps them (close points dropped)
        int line = 0;                // of the first path of that kind
    };
    // A shape of a physics layer that is no game object: a wall, a ramp, a boulder.
    struct PlainBody {
        std::string shape;  // "box", "circle" or "outline" (a path's edges)
        b2Vec2 size;        // box: width and height; circle: diameter twice; outline: its extent (metres)
        b2Vec2 position;    // centre of its extent, metres, y up
        bool dynamic = false;
        size_t edges = 0;  // of an outline
        int line = 0;
    };
    struct Problem {
        int line = 0;  // 0: the file as a whole
        bool error = false;
        std::string text;
    };

    std::string file;
    bool readOk = false;
    kengine::Size size;  // SVG units (pixels)
    std::vector<Outline> outlines;
    std::vector<Object> objects;
    std::vector<PlainBody> plainBodies;
    std::vector<Problem> problems;
    // The document the race's reader takes: the player's file normalised (SVGNormaliser), or the file
    // as it is when read by the old rules.
    std::string readerSvg;

    // No error: the race scene can build and race it.
    bool raceable() const;
    // "line 12: no terrain" style text of the first error, "" when raceable.
    std::string firstError() const;
    // The report as kestrun-levelcheck prints it (ends with a newline).
    std::string toText() const;
    size_t count(const std::string& kind) const;
};

class LevelCheck {
public:
    // The reader's settings of the race scene: restitution 0, friction 1, density 0.3, 8 points per
    // curve, gravity (0, -12), 48 pixels per metre.
    static SVGParserSettings raceSettings();

    // Reads a plain (not enciphered) file whole; false with the reason when it cannot be read or is
    // larger than kMaxFileBytes.
    static bool readFile(const std::string& path, std::string* data, std::string* why);
    // A player's file is normalised first (standard SVG into the reader's form), and every element the
    // old rules (legacy: the reader alone, as for the shipped maps) would place elsewhere is reported.
    static LevelReport checkFile(const std::string& path, bool legacy = false);
    // name is what the report and log lines call the document.
    static LevelReport checkData(const std::string& svg, const std::string& name, bool legacy = false);

    // A level is text; a file beyond this is not one the game will read into memory.
    static constexpr size_t kMaxFileBytes = 64u << 20;
    // How far below the finish line the terrain looks for the ground to drop it on (EndNode).
    static constexpr float kEndDropMetres = 100.0f;
    // How far an element may sit from its old reading before the report names it (metres).
    static constexpr float kMovedMetres = 0.01f;
};
