#include "engine/input/Touch.h"

namespace kengine {

Touch* Touch::create(int id, const Vec2& view, float designHeight) {
    auto* t = createAutoreleased<Touch>();
    t->m_id = id;
    t->m_point = t->m_prevPoint = t->m_startPoint = view;
    t->m_designHeight = designHeight;
    return t;
}

void Touch::setTouchInfo(const Vec2& view) {
    m_prevPoint = m_point;
    m_point = view;
}

}  // namespace kengine
