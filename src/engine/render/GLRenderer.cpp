// The GL back end: one shader program, one streaming vertex buffer and index buffer, and a batch that
// grows while consecutive draws share texture, blend mode and scissor. Strips are turned into indexed
// triangles so they batch like everything else. Works on desktop GL 2.1 and GLES 2.0 (entry points
// through libepoxy); the context must be current whenever a method is called.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "engine/base/Log.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"

namespace kengine {
namespace {

enum Attrib : GLuint { kAttribPosition = 0, kAttribTexCoord = 1, kAttribColor = 2 };

const char* const kVertexShader = R"(
attribute vec2 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform vec4 u_projection;
varying vec2 v_texCoord;
varying vec4 v_color;
void main() {
    v_texCoord = a_texCoord;
    v_color = a_color;
    gl_Position = vec4(a_position * u_projection.xy + u_projection.zw, 0.0, 1.0);
}
)";

const char* const kFragmentShader = R"(
varying vec2 v_texCoord;
varying vec4 v_color;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = texture2D(u_texture, v_texCoord) * v_color;
}
)";

// Terrain texture coordinates run into the thousands; mediump would make them visibly blocky.
const char* const kGLESPrefix =
    "#version 100\n"
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n";
const char* const kDesktopPrefix = "#version 120\n";

bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

GLuint compileShader(GLenum type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const char* src = source.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[1024] = {0};
        glGetShaderInfoLog(shader, sizeof info - 1, nullptr, info);
        log("GLRenderer: %s shader does not compile: %s", type == GL_VERTEX_SHADER ? "vertex" : "fragment",
            info);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

class GLRenderer : public Renderer {
public:
    ~GLRenderer() override;
    bool init();

    const char* getName() const override { return "gl"; }
    bool canReadPixels() const override { return true; }

    void beginFrame(int fbWidth, int fbHeight, const Rect& viewport, const Size& design,
                    const Color4F& clear) override;
    void drawTriangles(Texture2D* texture, const Vertex* vertices, size_t vertexCount,
                       const uint16_t* indices, size_t indexCount, BlendMode blend) override;
    void drawTriangleStrip(Texture2D* texture, const Vertex* vertices, size_t count,
                           BlendMode blend) override;
    void pushScissor(const Rect& designRect) override;
    void popScissor() override;
    void endFrame() override;
    bool readPixels(Image& out) override;
    void invalidateDeviceObjects() override;

private:
    struct OwnedTexture {
        unsigned generation;
        unsigned paramsVersion;
    };

    bool createDeviceObjects();
    void deleteDeviceObjects();
    void reclaimOrphanedTextures();
    // Starts a new batch unless the draw continues the open one.
    void prepareBatch(Texture2D* texture, BlendMode blend, size_t vertexCount);
    void flush();
    GLuint bindTexture(Texture2D* texture);
    void applyTexParams(const Texture2D* texture);
    void applyBlend(BlendMode blend);
    void applyScissor();
    bool readFramebuffer(Image& out);
    void checkGLErrors(const char* where);

    bool m_desktopGL = true;
    bool m_npotRepeat = true;
    bool m_warnedNpot = false;

    GLuint m_program = 0, m_vbo = 0, m_ibo = 0, m_white = 0;
    GLint m_uProjection = -1, m_uTexture = -1;
    std::unordered_map<GLuint, OwnedTexture> m_ownedTextures;

    std::vector<Vertex> m_vertices;
    std::vector<uint16_t> m_indices;
    RefPtr<Texture2D> m_batchTexture;
    BlendMode m_batchBlend = BlendMode::Alpha;

    int m_fbWidth = 0, m_fbHeight = 0;
    int m_vpX = 0, m_vpY = 0, m_vpW = 0, m_vpH = 0;
    Size m_design;
    bool m_inFrame = false, m_frameDone = false;
    Image m_capture;
    bool m_hasCapture = false;
};

bool GLRenderer::init() {
    m_desktopGL = epoxy_is_desktop_gl();
    // Desktop GL 2.0+ has NPOT textures with every wrap mode; core ES 2.0 only with clamp.
    m_npotRepeat = m_desktopGL || epoxy_gl_version() >= 30 || epoxy_has_gl_extension("GL_OES_texture_npot");
    m_vertices.reserve(4096);
    m_indices.reserve(6144);
    return createDeviceObjects();
}

GLRenderer::~GLRenderer() {
    // Without a current context the names are gone already (or belong to a context we cannot reach).
    if (SDL_GL_GetCurrentContext()) deleteDeviceObjects();
}

bool GLRenderer::createDeviceObjects() {
    const std::string prefix = m_desktopGL ? kDesktopPrefix : kGLESPrefix;
    GLuint vs = compileShader(GL_VERTEX_SHADER, prefix + kVertexShader);
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, prefix + kFragmentShader);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return false;
    }
    m_program = glCreateProgram();
    glAttachShader(m_program, vs);
    glAttachShader(m_program, fs);
    glBindAttribLocation(m_program, kAttribPosition, "a_position");
    glBindAttribLocation(m_program, kAttribTexCoord, "a_texCoord");
    glBindAttribLocation(m_program, kAttribColor, "a_color");
    glLinkProgram(m_program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char info[1024] = {0};
        glGetProgramInfoLog(m_program, sizeof info - 1, nullptr, info);
        log("GLRenderer: shader program does not link: %s", info);
        glDeleteProgram(m_program);
        m_program = 0;
        return false;
    }
    m_uProjection = glGetUniformLocation(m_program, "u_projection");
    m_uTexture = glGetUniformLocation(m_program, "u_texture");
    glUseProgram(m_program);
    glUniform1i(m_uTexture, 0);

    glGenBuffers(1, &m_vbo);
    glGenBuffers(1, &m_ibo);

    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &m_white);
    glBindTexture(GL_TEXTURE_2D, m_white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // A new context (or a new renderer) cannot use names stamped by an earlier one.
    Texture2D::invalidateAllGLNames();
    checkGLErrors("createDeviceObjects");
    return true;
}

void GLRenderer::deleteDeviceObjects() {
    reclaimOrphanedTextures();
    for (const auto& entry : m_ownedTextures) {
        GLuint name = entry.first;
        glDeleteTextures(1, &name);
    }
    m_ownedTextures.clear();
    if (m_white) glDeleteTextures(1, &m_white);
    if (m_vbo) glDeleteBuffers(1, &m_vbo);
    if (m_ibo) glDeleteBuffers(1, &m_ibo);
    if (m_program) glDeleteProgram(m_program);
    m_white = m_vbo = m_ibo = m_program = 0;
}

void GLRenderer::invalidateDeviceObjects() {
    // The old context took its objects with it: forget the names without deleting them.
    m_ownedTextures.clear();
    m_white = m_vbo = m_ibo = m_program = 0;
    m_vertices.clear();
    m_indices.clear();
    m_batchTexture = nullptr;
    closeBatch();
    m_inFrame = m_frameDone = m_hasCapture = false;
    Texture2D::takeOrphanedGLNames();
    if (!createDeviceObjects())
        log("GLRenderer: cannot rebuild the shader program after the context was lost");
}

void GLRenderer::reclaimOrphanedTextures() {
    for (const auto& orphan : Texture2D::takeOrphanedGLNames()) {
        auto it = m_ownedTextures.find(orphan.first);
        if (it == m_ownedTextures.end() || it->second.generation != orphan.second) continue;
        GLuint name = orphan.first;
        glDeleteTextures(1, &name);
        m_ownedTextures.erase(it);
    }
}

void GLRenderer::beginFrame(int fbWidth, int fbHeight, const Rect& viewport, const Size& design,
                            const Color4F& clear) {
    if (!m_program) return;
    noteFrameStart(design);
    resetStats();
    reclaimOrphanedTextures();
    m_fbWidth = fbWidth;
    m_fbHeight = fbHeight;
    m_design = design;
    m_vpX = int(std::lround(viewport.getMinX()));
    m_vpY = int(std::lround(viewport.getMinY()));
    m_vpW = int(std::lround(viewport.getMaxX())) - m_vpX;
    m_vpH = int(std::lround(viewport.getMaxY())) - m_vpY;
    resetScissors();
    closeBatch();
    m_vertices.clear();
    m_indices.clear();
    m_batchTexture = nullptr;
    m_hasCapture = false;

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    bool letterboxed = m_vpX > 0 || m_vpY > 0 || m_vpX + m_vpW < fbWidth || m_vpY + m_vpH < fbHeight;
    if (letterboxed) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(m_vpX, m_vpY, m_vpW, m_vpH);
    }
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glViewport(m_vpX, m_vpY, m_vpW, m_vpH);

    glUseProgram(m_program);
    float sx = design.width > 0 ? 2.0f / design.width : 0.0f;
    float sy = design.height > 0 ? 2.0f / design.height : 0.0f;
    glUniform4f(m_uProjection, sx, sy, -1.0f, -1.0f);
    m_inFrame = true;
    m_frameDone = false;
}

void GLRenderer::prepareBatch(Texture2D* texture, BlendMode blend, size_t vertexCount) {
    if (continuesBatch(texture, blend, vertexCount)) return;
    flush();
    // flush() closed the batch; open it again for this draw.
    continuesBatch(texture, blend, vertexCount);
    m_batchTexture = texture;
    m_batchBlend = blend;
}

void GLRenderer::drawTriangles(Texture2D* texture, const Vertex* vertices, size_t vertexCount,
                               const uint16_t* indices, size_t indexCount, BlendMode blend) {
    if (!acceptTriangles(texture, vertices, vertexCount, indices, indexCount, blend) || !m_inFrame) return;
    indexCount -= indexCount % 3;
    if (vertexCount > kMaxBatchVertices) {
        // Too many vertices for 16-bit indices in one batch: copy whole triangles out in runs.
        const size_t perChunk = kMaxBatchVertices / 3 * 3;
        for (size_t done = 0; done < indexCount; done += perChunk) {
            size_t n = std::min(perChunk, indexCount - done);
            prepareBatch(texture, blend, n);
            auto base = uint16_t(m_vertices.size());
            for (size_t i = 0; i < n; ++i) {
                m_vertices.push_back(vertices[indices[done + i]]);
                m_indices.push_back(uint16_t(base + i));
            }
        }
        return;
    }
    prepareBatch(texture, blend, vertexCount);
    auto base = uint16_t(m_vertices.size());
    m_vertices.insert(m_vertices.end(), vertices, vertices + vertexCount);
    for (size_t i = 0; i < indexCount; ++i) m_indices.push_back(uint16_t(base + indices[i]));
}

void GLRenderer::drawTriangleStrip(Texture2D* texture, const Vertex* vertices, size_t count,
                                   BlendMode blend) {
    if (!acceptStrip(texture, vertices, count, blend) || !m_inFrame) return;
    forEachStripChunk(count, [&](size_t first, size_t n) {
        prepareBatch(texture, blend, n);
        auto base = uint16_t(m_vertices.size());
        m_vertices.insert(m_vertices.end(), vertices + first, vertices + first + n);
        // No face culling, so the alternating winding of a strip needs no correction.
        for (size_t i = 0; i + 2 < n; ++i) {
            m_indices.push_back(uint16_t(base + i));
            m_indices.push_back(uint16_t(base + i + 1));
            m_indices.push_back(uint16_t(base + i + 2));
        }
    });
}

void GLRenderer::pushScissor(const Rect& designRect) {
    flush();
    pushScissorState(designRect);
}

void GLRenderer::popScissor() {
    flush();
    popScissorState();
}

void GLRenderer::flush() {
    closeBatch();
    if (m_indices.empty()) {
        m_batchTexture = nullptr;
        return;
    }
    glUseProgram(m_program);
    glActiveTexture(GL_TEXTURE0);
    bindTexture(m_batchTexture.get());
    applyBlend(m_batchBlend);
    applyScissor();

    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_vertices.size() * sizeof(Vertex)), m_vertices.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_indices.size() * sizeof(uint16_t)), m_indices.data(),
                 GL_STREAM_DRAW);
    // Pointers are set every flush: without VAOs they are global state that other code could change.
    glEnableVertexAttribArray(kAttribPosition);
    glEnableVertexAttribArray(kAttribTexCoord);
    glEnableVertexAttribArray(kAttribColor);
    glVertexAttribPointer(kAttribPosition, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, u)));
    glVertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, color)));
    glDrawElements(GL_TRIANGLES, GLsizei(m_indices.size()), GL_UNSIGNED_SHORT, nullptr);
    ++m_stats.drawCalls;
    m_vertices.clear();
    m_indices.clear();
    // Batches hold their texture only until drawn, so a texture released after the frame is freed at once.
    m_batchTexture = nullptr;
}

GLuint GLRenderer::bindTexture(Texture2D* texture) {
    if (!texture) {
        glBindTexture(GL_TEXTURE_2D, m_white);
        return m_white;
    }
    auto owned = m_ownedTextures.find(texture->getGLName());
    bool current = texture->hasCurrentGLName() && owned != m_ownedTextures.end();
    if (!current) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const Image& img = texture->getImage();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img.getWidth(), img.getHeight(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img.getData());
        // GL has its own copy now; what can be decoded again need not stay in memory twice.
        texture->releaseDecodedPixels();
        texture->setGLName(name, Texture2D::currentGLGeneration());
        m_ownedTextures[name] = OwnedTexture{texture->getGLGeneration(), texture->getParamsVersion()};
        applyTexParams(texture);
        return name;
    }
    GLuint name = texture->getGLName();
    glBindTexture(GL_TEXTURE_2D, name);
    if (owned->second.paramsVersion != texture->getParamsVersion()) {
        owned->second.paramsVersion = texture->getParamsVersion();
        applyTexParams(texture);
    }
    return name;
}

void GLRenderer::applyTexParams(const Texture2D* texture) {
    const TexParams& p = texture->getTexParameters();
    auto filter = [](TexFilter f) { return GLint(f == TexFilter::Nearest ? GL_NEAREST : GL_LINEAR); };
    bool npot = !isPowerOfTwo(texture->getPixelsWide()) || !isPowerOfTwo(texture->getPixelsHigh());
    auto wrap = [&](TexWrap w) {
        if (w != TexWrap::Repeat) return GLint(GL_CLAMP_TO_EDGE);
        if (npot && !m_npotRepeat) {
            // Clamped beats incomplete (which samples black); say so once.
            if (!m_warnedNpot)
                log("GLRenderer: repeat wrap on a non-power-of-two texture is not supported here");
            m_warnedNpot = true;
            return GLint(GL_CLAMP_TO_EDGE);
        }
        return GLint(GL_REPEAT);
    };
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(p.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(p.magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap(p.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap(p.wrapT));
}

void GLRenderer::applyBlend(BlendMode blend) {
    // The alpha channel always accumulates coverage (ONE, ONE_MINUS_SRC_ALPHA) so it stays meaningful.
    switch (blend) {
        case BlendMode::Opaque:
            glDisable(GL_BLEND);
            return;
        case BlendMode::Alpha:
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case BlendMode::Premultiplied:
            glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case BlendMode::Additive:
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE);
            break;
    }
    glEnable(GL_BLEND);
}

void GLRenderer::applyScissor() {
    const Rect* s = currentScissor();
    if (!s) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    float kx = m_design.width > 0 ? float(m_vpW) / m_design.width : 0.0f;
    float ky = m_design.height > 0 ? float(m_vpH) / m_design.height : 0.0f;
    // Round the edges, not the size, so abutting clip rectangles neither overlap nor leave a gap.
    long x0 = std::lround(m_vpX + s->getMinX() * kx), x1 = std::lround(m_vpX + s->getMaxX() * kx);
    long y0 = std::lround(m_vpY + s->getMinY() * ky), y1 = std::lround(m_vpY + s->getMaxY() * ky);
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(x0), GLint(y0), GLsizei(std::max(0L, x1 - x0)), GLsizei(std::max(0L, y1 - y0)));
}

void GLRenderer::endFrame() {
    if (!m_inFrame) return;
    flush();
    reclaimOrphanedTextures();
    glDisable(GL_SCISSOR_TEST);
    m_inFrame = false;
    m_frameDone = true;
    if (m_captureRequested) {
        m_captureRequested = false;
        m_hasCapture = readFramebuffer(m_capture);
    }
    checkGLErrors("frame");
}

bool GLRenderer::readPixels(Image& out) {
    if (m_hasCapture) {
        out = m_capture;
        return true;
    }
    if (!m_frameDone && !m_inFrame) return false;
    if (m_inFrame) flush();
    return readFramebuffer(out);
}

bool GLRenderer::readFramebuffer(Image& out) {
    if (m_fbWidth <= 0 || m_fbHeight <= 0) return false;
    if (!out.initWithRGBA(m_fbWidth, m_fbHeight, nullptr)) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_fbWidth, m_fbHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.getData());
    out.flipVertical();  // GL rows run bottom-up
    uint8_t* p = out.getData();
    for (size_t i = 3; i < out.getDataSize(); i += 4) p[i] = 255;
    return true;
}

void GLRenderer::checkGLErrors(const char* where) {
    // glGetError stalls the pipeline; only pay for it when someone reads debug lines.
    if (getLogLevel() > LogLevel::Debug) return;
    for (int i = 0; i < 8; ++i) {
        GLenum err = glGetError();
        if (err == GL_NO_ERROR) break;
        KLOG_DEBUG("GLRenderer: GL error 0x%04x after %s", unsigned(err), where);
    }
}

}  // namespace

std::unique_ptr<Renderer> createGLRenderer() {
    if (!SDL_GL_GetCurrentContext()) {
        log("GLRenderer: no current GL context");
        return nullptr;
    }
    auto renderer = std::make_unique<GLRenderer>();
    if (!renderer->init()) return nullptr;
    return renderer;
}

}  // namespace kengine
