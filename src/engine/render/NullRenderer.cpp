// Draws nothing, but counts draw calls by the same batching rule as the GL renderer.
#include <algorithm>

#include "engine/render/Renderer.h"

namespace kengine {
namespace {

class NullRenderer : public Renderer {
public:
    const char* getName() const override { return "null"; }
    bool canReadPixels() const override { return false; }

    void beginFrame(int, int, const Rect&, const Size& design, const Color4F&) override {
        noteFrameStart(design);
        resetStats();
        resetScissors();
        closeBatch();
    }

    void drawTriangles(Texture2D* texture, const Vertex* vertices, size_t vertexCount,
                       const uint16_t* indices, size_t indexCount, BlendMode blend) override {
        if (!acceptTriangles(texture, vertices, vertexCount, indices, indexCount, blend)) return;
        if (vertexCount > kMaxBatchVertices) {
            // The GL renderer un-indexes such a draw into batch-sized runs of whole triangles.
            const size_t perChunk = kMaxBatchVertices / 3 * 3;
            for (size_t done = 0; done < indexCount - indexCount % 3; done += perChunk)
                countBatch(texture, blend, std::min(perChunk, indexCount - indexCount % 3 - done));
            return;
        }
        countBatch(texture, blend, vertexCount);
    }

    void drawTriangleStrip(Texture2D* texture, const Vertex* vertices, size_t count,
                           BlendMode blend) override {
        if (!acceptStrip(texture, vertices, count, blend)) return;
        forEachStripChunk(count, [&](size_t, size_t n) { countBatch(texture, blend, n); });
    }

    void pushScissor(const Rect& designRect) override { pushScissorState(designRect); }
    void popScissor() override { popScissorState(); }
    void endFrame() override {
        closeBatch();
        m_captureRequested = false;
    }
    bool readPixels(Image&) override { return false; }
    void invalidateDeviceObjects() override {}

private:
    void countBatch(const Texture2D* texture, BlendMode blend, size_t n) {
        if (!continuesBatch(texture, blend, n)) ++m_stats.drawCalls;
    }
};

}  // namespace

std::unique_ptr<Renderer> createNullRenderer() { return std::make_unique<NullRenderer>(); }

}  // namespace kengine
