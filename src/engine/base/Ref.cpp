#include "engine/base/Ref.h"

#include "engine/base/Log.h"

namespace kengine {

Ref::~Ref() = default;

void Ref::release() {
    KASSERT(m_refCount > 0, "release of an object whose reference count is already 0");
    if (m_refCount == 0) return;
    if (--m_refCount == 0) delete this;
}

Ref* Ref::autorelease() {
    AutoreleasePool::instance().add(this);
    return this;
}

AutoreleasePool& AutoreleasePool::instance() {
    static AutoreleasePool pool;
    return pool;
}

void AutoreleasePool::clear() {
    // Releasing may autorelease more objects (destructors building nothing is the norm, but be safe).
    while (!m_objects.empty()) {
        std::vector<Ref*> batch;
        batch.swap(m_objects);
        for (Ref* r : batch) r->release();
    }
}

}  // namespace kengine
