#include "engine/platform/ViewGeometry.h"

#include <algorithm>

namespace kengine {

void ViewGeometry::update() {
    if (m_design.width <= 0 || m_design.height <= 0 || m_frame.width <= 0 || m_frame.height <= 0) {
        m_scale = 1;
        m_viewport = Rect(0, 0, m_frame.width, m_frame.height);
        return;
    }
    m_scale = std::min(m_frame.width / m_design.width, m_frame.height / m_design.height);
    float w = m_design.width * m_scale, h = m_design.height * m_scale;
    m_viewport = Rect((m_frame.width - w) * 0.5f, (m_frame.height - h) * 0.5f, w, h);
}

Vec2 ViewGeometry::frameToDesignView(const Vec2& px) const {
    // The viewport origin is bottom-left; in y-down frame pixels its top edge is frame.h - (y + h).
    float top = m_frame.height - (m_viewport.origin.y + m_viewport.size.height);
    return {(px.x - m_viewport.origin.x) / m_scale, (px.y - top) / m_scale};
}

}  // namespace kengine
