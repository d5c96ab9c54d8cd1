// A texture: the decoded pixels stay in memory so the size is known without a GPU and the texture can be
// uploaded again after the GL context is lost. The renderer uploads it on first use.
#pragma once

#include <string>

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
    static Texture2D* createWithImage(const Image& image);
    bool init(const Image& image);

    int getPixelsWide() const { return m_image.getWidth(); }
    int getPixelsHigh() const { return m_image.getHeight(); }
    Size getContentSize() const { return Size(float(getPixelsWide()), float(getPixelsHigh())); }
    const Image& getImage() const { return m_image; }

    void setTexParameters(const TexParams& p);
    const TexParams& getTexParameters() const { return m_params; }
    // Bumped on every parameter change so the renderer knows to re-apply them.
    unsigned getParamsVersion() const { return m_paramsVersion; }

    // Renderer-owned GL name; 0 when not uploaded (or after the context was lost).
    unsigned getGLName() const { return m_glName; }
    void setGLName(unsigned name, unsigned generation) { m_glName = name; m_glGeneration = generation; }
    unsigned getGLGeneration() const { return m_glGeneration; }

    const std::string& getPath() const { return m_path; }
    void setPath(const std::string& p) { m_path = p; }

    ~Texture2D() override;

private:
    Image m_image;
    TexParams m_params;
    unsigned m_paramsVersion = 0;
    unsigned m_glName = 0;
    unsigned m_glGeneration = 0;
    std::string m_path;
};

}  // namespace kengine
