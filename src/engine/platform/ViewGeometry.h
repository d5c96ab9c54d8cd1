// Where the design area lands in the frame, and the conversions between frame pixels and design units.
// Show-all policy: the whole design area stays visible with its aspect ratio kept; bars fill the rest.
#pragma once

#include "engine/base/Types.h"

namespace kengine {

class ViewGeometry {
public:
    void setFrameSize(const Size& frame) {
        m_frame = frame;
        update();
    }
    void setDesignSize(const Size& design) {
        m_design = design;
        update();
    }
    const Size& getFrameSize() const { return m_frame; }
    const Size& getDesignSize() const { return m_design; }

    // Show-all: the visible area is the design area and its origin is (0, 0).
    Size getVisibleSize() const { return m_design; }
    Vec2 getVisibleOrigin() const { return {0, 0}; }
    float getScale() const { return m_scale; }
    // Viewport in frame pixels, origin bottom-left (GL convention).
    const Rect& getViewport() const { return m_viewport; }

    // Frame pixel with y down → design units with y down ("location in view").
    Vec2 frameToDesignView(const Vec2& framePx) const;
    // Design view location (y down) → design GL location (y up).
    Vec2 viewToGL(const Vec2& view) const { return {view.x, m_design.height - view.y}; }

private:
    void update();
    Size m_frame{1136, 640};
    Size m_design{1136, 640};
    float m_scale = 1;
    Rect m_viewport{0, 0, 1136, 640};
};

}  // namespace kengine
