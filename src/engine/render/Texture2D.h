// A texture: its size is known without a GPU, and it can be uploaded again after the GL context is lost.
// A PNG keeps its file bytes and is decoded when the pixels are needed; once GL holds its copy the renderer
// drops the decoded pixels (decoded again only for a re-upload or getImage). A texture made from an
// image keeps the image. The renderer uploads it on first use.
// GL names carry the global GL generation they were made in; bumping the generation (context lost, or
// TextureCache::reloadAllTextures) makes every name stale, so each texture re-uploads on its next use.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/render/Image.h"

namespace kengine {

enum class TexFilter { Linear, Nearest };
enum class TexWrap { Clamp, Repeat };

struct TexParams {
    TexFilter minFilter = TexFilter::Linear;
    TexFilter magFilter = TexFilter::Linear;
    TexWrap wrapS = TexWrap::Clamp;
    TexWrap wrapT = TexWrap::Clamp;
};

class Texture2D : public Ref {
public:
    // Autoreleased; null when the image is empty.
    static Texture2D* createWithImage(const Image& image);
    bool init(const Image& image);
    // A PNG file's bytes, decoded only when the pixels are first needed (drawing, isOpaque): the size is
    // known from the header, so a run without GL never decodes. Autoreleased; null when the bytes are
    // not a PNG of a sensible size. A file that turns out undecodable gives a transparent picture and a
    // log line.
    static Texture2D* createWithPNG(std::vector<unsigned char> bytes, const std::string& name);

    int getPixelsWide() const { return m_width; }
    int getPixelsHigh() const { return m_height; }
    Size getContentSize() const { return Size(float(getPixelsWide()), float(getPixelsHigh())); }
    // Decodes again when the pixels were released.
    const Image& getImage() const;
    // Frees the decoded pixels of a texture that can decode them again (one made from PNG bytes); the
    // renderer calls it after uploading. Size, opacity and parameters stay.
    void releaseDecodedPixels();
    bool hasDecodedPixels() const { return !m_image.isEmpty(); }
    // True when every pixel has alpha 255: drawn at full opacity it covers what lies below, and needs
    // no blending.
    bool isOpaque() const;
    // Rows counted from the top of the image: the first with any alpha above 0 (the height when none has),
    // and the first of the run of rows down to the bottom that are all alpha 255 (the height when the last
    // row is not). What lies above the first is never painted; what lies below the second is covered.
    int getFirstVisibleRow() const;
    int getOpaqueFromRow() const;

    void setTexParameters(const TexParams& p);
    const TexParams& getTexParameters() const { return m_params; }
    // Bumped on every parameter change so the renderer knows to re-apply them.
    unsigned getParamsVersion() const { return m_paramsVersion; }

    // Renderer-owned GL name; 0 when not uploaded (or after the context was lost).
    unsigned getGLName() const { return m_glName; }
    void setGLName(unsigned name, unsigned generation) {
        m_glName = name;
        m_glGeneration = generation;
    }
    unsigned getGLGeneration() const { return m_glGeneration; }
    // True when the GL name belongs to the current generation (no upload needed).
    bool hasCurrentGLName() const { return m_glName != 0 && m_glGeneration == currentGLGeneration(); }

    static unsigned currentGLGeneration();
    // Makes every texture's GL name stale; returns the new generation.
    static unsigned invalidateAllGLNames();
    // GL names (with their generation) of textures destroyed since the last call; the renderer deletes
    // the ones that are still its own.
    static std::vector<std::pair<unsigned, unsigned>> takeOrphanedGLNames();

    const std::string& getPath() const { return m_path; }
    void setPath(const std::string& p) { m_path = p; }

    ~Texture2D() override;

private:
    void decode() const;

    mutable Image m_image;
    mutable std::vector<unsigned char> m_encoded;  // a PNG's bytes, kept to decode again
    mutable bool m_opaque = false;
    mutable bool m_opaqueKnown = false;
    mutable int m_firstVisibleRow = 0;
    mutable int m_opaqueFromRow = 0;
    int m_width = 0, m_height = 0;
    TexParams m_params;
    unsigned m_paramsVersion = 0;
    unsigned m_glName = 0;
    unsigned m_glGeneration = 0;
    std::string m_path;
};

}  // namespace kengine
