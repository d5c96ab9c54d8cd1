// The drawing back end the node tree talks to. Nodes transform their vertices to design space on the CPU
// and hand triangles or strips to the renderer, which batches consecutive draws that share a texture and
// a blend mode. GLRenderer draws through OpenGL ES 2-class GL; NullRenderer draws nothing (and can record
// what it was given, for tests). Both count draw calls by the same batching rule, so stats taken with the
// null renderer predict the GL ones.
//
//   auto r = createGLRenderer();            // with the view's context current
//   r->beginFrame(1280, 720, view.geometry().getViewport(), design, Color4F(0, 0, 0, 1));
//   r->drawQuad(texture, quad, BlendMode::Alpha);
//   r->endFrame();
//   r->readPixels(image);                   // before swapBuffers (or after requestFrameCapture)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Types.h"
#include "engine/render/Image.h"

namespace kengine {

class Texture2D;

struct Vertex {
    float x = 0, y = 0;  // design space
    float u = 0, v = 0;  // texture coordinates, v = 0 at the top row of the image
    Color4B color;
};

enum class BlendMode { Alpha, Premultiplied, Additive, Opaque };

// The blend a draw needs: an alpha (or premultiplied) draw of an opaque texture (or plain colour) at full
// alpha gives the same pixels without blending, which software GL fills much faster.
BlendMode effectiveBlend(BlendMode requested, const Texture2D* texture, uint8_t alpha);

struct RenderStats {
    int drawCalls = 0;    // GL draw calls issued (after batching)
    int submissions = 0;  // drawTriangles / drawTriangleStrip calls received
    int triangles = 0;
    int scissorPushes = 0;
};

struct DrawRecord {
    enum class Kind { Triangles, Strip } kind = Kind::Triangles;
    const Texture2D* texture = nullptr;
    BlendMode blend = BlendMode::Alpha;
    std::vector<Vertex> vertices;  // strips: as given; triangles: expanded by the index list
    bool scissored = false;
    Rect scissor;  // design space, when scissored
};

class Renderer {
public:
    virtual ~Renderer() = default;
    virtual const char* getName() const = 0;
    virtual bool canReadPixels() const = 0;

    // framebuffer: pixels of the drawable; viewport: where the design area lands in it (letterbox);
    // design: the design size the projection maps onto the viewport.
    virtual void beginFrame(int fbWidth, int fbHeight, const Rect& viewport, const Size& design,
                            const Color4F& clear) = 0;
    // texture null = plain colour. Indices refer to this call's vertices; a call with an index out of
    // range is reported (KASSERT) and dropped.
    virtual void drawTriangles(Texture2D* texture, const Vertex* vertices, size_t vertexCount,
                               const uint16_t* indices, size_t indexCount, BlendMode blend) = 0;
    virtual void drawTriangleStrip(Texture2D* texture, const Vertex* vertices, size_t count,
                                   BlendMode blend) = 0;
    // Four corners in the order bottom-left, bottom-right, top-left, top-right.
    void drawQuad(Texture2D* texture, const Vertex quad[4], BlendMode blend);

    // Scissor rectangles in design space; a push intersects with the current one. beginFrame clears them.
    virtual void pushScissor(const Rect& designRect) = 0;
    virtual void popScissor() = 0;
    // The current clip in design space, null when nothing clips.
    const Rect* currentScissor() const { return m_scissors.empty() ? nullptr : &m_scissors.back(); }

    virtual void endFrame() = 0;
    // The last finished frame as the framebuffer holds it, top row first, alpha forced to 255 (the screen is
    // opaque). Read it before the view swaps buffers, or ask for a capture beforehand: in a double-buffered
    // window the back buffer is undefined after a swap. False when this renderer has no pixels.
    virtual bool readPixels(Image& out) = 0;
    // The next endFrame keeps a copy of the finished frame; readPixels then returns that copy (e.g. F12).
    void requestFrameCapture() { m_captureRequested = true; }

    // The GL context was lost and re-created: forget GL objects, rebuild shaders; textures re-upload.
    virtual void invalidateDeviceObjects() = 0;

    // Counts of the frame in progress, or of the last one after endFrame; beginFrame resets them.
    const RenderStats& getStats() const { return m_stats; }
    void resetStats() { m_stats = RenderStats(); }

    // Recording (any renderer): every submission is copied into getRecords() until turned off.
    void setRecording(bool on) {
        m_recording = on;
        if (on) m_records.clear();
    }
    const std::vector<DrawRecord>& getRecords() const { return m_records; }

    // Overdraw (any renderer): while on, every draw adds the area it covers inside the design area and the
    // scissor, in design-area fills (1 = the whole screen once), under "picture file, opaque|blended";
    // plain colour is "(colour)", a texture without a file (text) "(text)". Turning it on clears the sums.
    void setCoverageCounting(bool on);
    const std::map<std::string, double>& getCoverage() const { return m_coverage; }
    int getCoverageFrames() const { return m_coverageFrames; }

    // Vertices one GL batch can hold (16-bit indices).
    static constexpr size_t kMaxBatchVertices = 65535;

protected:
    void record(DrawRecord::Kind kind, Texture2D* texture, const Vertex* v, size_t n, const uint16_t* idx,
                size_t ni, BlendMode blend, const Rect* scissor);
    // Counts the submission and records it; false when the draw has nothing to draw or a bad index.
    bool acceptTriangles(Texture2D* texture, const Vertex* v, size_t n, const uint16_t* idx, size_t ni,
                         BlendMode blend);
    bool acceptStrip(Texture2D* texture, const Vertex* v, size_t n, BlendMode blend);

    // The batching rule: a draw of vertexCount vertices joins the open batch when it has the same texture
    // and blend, no scissor change came between, and the batch has room. Otherwise a new batch opens and
    // false is returned, so the caller flushes the old one first.
    bool continuesBatch(const Texture2D* texture, BlendMode blend, size_t vertexCount);
    void closeBatch() { m_batchOpen = false; }

    // Long strips are cut into pieces that fit a batch, overlapping by two vertices so no triangle is lost.
    static void forEachStripChunk(size_t count, const std::function<void(size_t first, size_t n)>& fn);

    // Called by beginFrame: the design size that coverage is measured against.
    void noteFrameStart(const Size& design);
    void countCoverage(const Texture2D* texture, const Vertex* v, size_t n, const uint16_t* idx, size_t ni,
                       BlendMode blend);

    void resetScissors() { m_scissors.clear(); }
    void pushScissorState(const Rect& designRect);
    void popScissorState();

    RenderStats m_stats;
    bool m_recording = false;
    bool m_captureRequested = false;
    std::vector<DrawRecord> m_records;
    std::vector<Rect> m_scissors;

private:
    bool m_countCoverage = false;
    Size m_coverageDesign;
    int m_coverageFrames = 0;
    std::map<std::string, double> m_coverage;
    std::map<const Texture2D*, std::string> m_coverageNames;

    bool m_batchOpen = false;
    const Texture2D* m_batchTexture = nullptr;
    BlendMode m_batchBlend = BlendMode::Alpha;
    size_t m_batchVertices = 0;
};

std::unique_ptr<Renderer> createNullRenderer();
// Needs a current GL context; returns null (with a log line) when shaders cannot be built.
std::unique_ptr<Renderer> createGLRenderer();

}  // namespace kengine
