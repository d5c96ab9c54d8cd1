// Intrusive reference counting for every engine object.
// create() factories return autoreleased objects (count 1, owned by the pool until the end of the frame);
// a parent or a RefPtr retains what it keeps. Never delete a Ref directly.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace kengine {

class Ref {
public:
    void retain() { ++m_refCount; }
    void release();
    Ref* autorelease();
    unsigned getReferenceCount() const { return m_refCount; }

protected:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref();

private:
    unsigned m_refCount = 1;
};

// Holds autoreleased objects until clear(); the director clears it after every frame.
class AutoreleasePool {
public:
    static AutoreleasePool& instance();
    void add(Ref* r) { m_objects.push_back(r); }
    void clear();
    size_t size() const { return m_objects.size(); }

private:
    std::vector<Ref*> m_objects;
};

// Strong intrusive pointer; assigning from a raw pointer retains it.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p) : m_p(p) { if (m_p) m_p->retain(); }
    RefPtr(const RefPtr& o) : RefPtr(o.m_p) {}
    RefPtr(RefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    template <class U>
    RefPtr(const RefPtr<U>& o) : RefPtr(o.get()) {}
    ~RefPtr() { if (m_p) m_p->release(); }
    RefPtr& operator=(const RefPtr& o) { reset(o.m_p); return *this; }
    RefPtr& operator=(RefPtr&& o) noexcept {
        if (this != &o) {
            T* old = m_p;
            m_p = o.m_p;
            o.m_p = nullptr;
            if (old) old->release();
        }
        return *this;
    }
    RefPtr& operator=(T* p) { reset(p); return *this; }
    void reset(T* p = nullptr) {
        if (p) p->retain();
        T* old = m_p;
        m_p = p;
        if (old) old->release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const T* p) const { return m_p == p; }
    bool operator!=(const T* p) const { return m_p != p; }

private:
    T* m_p = nullptr;
};

// Builds an object with new, runs init(args...), autoreleases it; returns null when init fails.
template <class T, class... Args>
T* createAutoreleased(Args&&... args) {
    T* p = new T();
    if (p->init(std::forward<Args>(args)...)) {
        p->autorelease();
        return p;
    }
    p->release();
    return nullptr;
}

}  // namespace kengine
