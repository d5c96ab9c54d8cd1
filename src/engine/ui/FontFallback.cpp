#include "engine/ui/FontFallback.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <map>

#include "engine/base/Log.h"

namespace kengine {

namespace {

FcConfig* s_config = nullptr;

// At exit: fontconfig's own start-up allocations are freed only by FcFini (the leak checker sees them).
void releaseConfig() {
    if (!s_config) return;
    FcConfigDestroy(s_config);
    s_config = nullptr;
    FcFini();
}

FcConfig* config() {
    static bool started = [] {
        s_config = FcInitLoadConfigAndFonts();
        if (!s_config)
            log("FontFallback: fontconfig did not start; characters the bundled fonts lack show a mark");
        else
            std::atexit(releaseConfig);
        return true;
    }();
    (void)started;
    return s_config;
}

// The best match for the pattern, when it really has the code point (fontconfig always answers with
// something, wanted or not).
bool match(FcPattern* pattern, unsigned cp, FontFace* out) {
    FcConfig* cfg = config();
    if (!cfg) return false;
    FcConfigSubstitute(cfg, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(cfg, pattern, &result);
    bool ok = false;
    if (found) {
        FcCharSet* cs = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(found, FC_CHARSET, 0, &cs) == FcResultMatch && FcCharSetHasChar(cs, cp) &&
            FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
            if (FcPatternGetInteger(found, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            out->path = reinterpret_cast<const char*>(file);
            out->index = index;
            ok = true;
        }
        FcPatternDestroy(found);
    }
    FcPatternDestroy(pattern);
    return ok;
}

FcPattern* patternFor(unsigned cp, const char* family, bool color) {
    FcPattern* p = FcPatternCreate();
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, cp);
    FcPatternAddCharSet(p, FC_CHARSET, cs);
    FcCharSetDestroy(cs);
    if (family) FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (color) FcPatternAddBool(p, FC_COLOR, FcTrue);
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);  // scored, not required: the emoji font is bitmap-only
    return p;
}

}  // namespace

bool FontFallback::faceFor(unsigned cp, FontFace* out) {
    static std::map<unsigned, std::pair<bool, FontFace>> cache;
    auto it = cache.find(cp);
    if (it == cache.end()) {
        // Colour preferred: emoji then show in colour. The match may be a text face that has the
        // character (CJK); the plain sans-serif query is for what that one misses.
        FontFace face;
        bool found = match(patternFor(cp, nullptr, true), cp, &face);
        if (!found) found = match(patternFor(cp, "sans-serif", false), cp, &face);
        it = cache.emplace(cp, std::make_pair(found, face)).first;
    }
    if (it->second.first && out) *out = it->second.second;
    return it->second.first;
}

}  // namespace kengine
