// Where to find a glyph the label's own font lacks: the system's fonts through fontconfig. A colour
// font is preferred (emoji), then any sans-serif face that has the character (CJK collections give a
// face index). Answers are cached per character for the process; no font at all is an answer too.
#pragma once

#include <string>

namespace kengine {

struct FontFace {
    std::string path;
    int index = 0;  // the face inside a collection file (.ttc)
    bool operator<(const FontFace& o) const { return path != o.path ? path < o.path : index < o.index; }
    bool operator==(const FontFace& o) const { return path == o.path && index == o.index; }
};

class FontFallback {
public:
    // The face of a system font that has the code point, or false when none has it (or fontconfig
    // cannot start: logged once).
    static bool faceFor(unsigned codePoint, FontFace* out);
};

}  // namespace kengine
