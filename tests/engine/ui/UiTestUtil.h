// Helpers shared by the widget and layout tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/render/Image.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

namespace uitest {

// Puts search paths in front for the test's lifetime.
class SearchPathScope {
public:
    explicit SearchPathScope(const std::vector<std::string>& dirs)
        : m_saved(kengine::FileUtils::getInstance().getSearchPaths()) {
        for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
            kengine::FileUtils::getInstance().addSearchPath(*it, true);
    }
    explicit SearchPathScope(const std::string& dir) : SearchPathScope(std::vector<std::string>{dir}) {}
    ~SearchPathScope() { kengine::FileUtils::getInstance().setSearchPaths(m_saved); }

private:
    std::vector<std::string> m_saved;
};

// A solid-colour texture not in any cache.
inline kengine::Texture2D* solidTexture(int w, int h, uint8_t value = 255) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, value);
    kengine::Image img;
    img.initWithRGBA(w, h, px.data());
    return kengine::Texture2D::createWithImage(img);
}

inline bool writePng(const std::string& path, int w, int h, uint8_t value = 255) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, value);
    kengine::Image img;
    return img.initWithRGBA(w, h, px.data()) && img.savePNG(path);
}

// Drains the autorelease pool after each test, so objects a test made are freed (and leak checkers see
// only real leaks).
class PoolTest : public ::testing::Test {
protected:
    void TearDown() override { kengine::AutoreleasePool::instance().clear(); }
};

// A running scene of 1136 × 640 design units and touches in design coordinates (y up).
class SceneTest : public ::testing::Test {
protected:
    static constexpr float kWidth = 1136, kHeight = 640;

    void SetUp() override {
        kengine::Director* d = kengine::Director::getInstance();
        d->reset();
        d->setDesignResolutionSize(kWidth, kHeight);
        scene = kengine::Scene::create();
        d->runWithScene(scene);
        d->applyPendingScene();
    }
    void TearDown() override {
        for (auto& [id, t] : m_touches) t->release();
        m_touches.clear();
        kengine::Director::getInstance()->reset();
    }

    kengine::TouchDispatcher& dispatcher() { return *kengine::Director::getInstance()->getTouchDispatcher(); }
    void down(float x, float y, int id = 1) {
        kengine::Touch* t = kengine::Touch::create(id, kengine::Vec2(x, kHeight - y), kHeight);
        t->retain();
        m_touches[id] = t;
        dispatcher().touchesBegan({t});
    }
    void move(float x, float y, int id = 1) {
        m_touches[id]->setTouchInfo(kengine::Vec2(x, kHeight - y));
        dispatcher().touchesMoved({m_touches[id]});
    }
    void up(float x, float y, int id = 1) {
        m_touches[id]->setTouchInfo(kengine::Vec2(x, kHeight - y));
        dispatcher().touchesEnded({m_touches[id]});
        m_touches[id]->release();
        m_touches.erase(id);
    }
    void tap(float x, float y) {
        down(x, y);
        up(x, y);
    }

    kengine::Scene* scene = nullptr;

private:
    std::map<int, kengine::Touch*> m_touches;
};

// A full-screen targeted layer that claims every touch and counts what it sees.
class CatchAllLayer : public kengine::Layer {
public:
    static CatchAllLayer* create(int priority) {
        auto* l = new CatchAllLayer();
        l->init();
        l->setTouchMode(kengine::TouchMode::OneByOne);
        l->setTouchPriority(priority);
        l->setTouchEnabled(true);
        l->autorelease();
        return l;
    }
    bool ccTouchBegan(kengine::Touch*) override {
        ++began;
        return true;
    }
    int began = 0;
};

}  // namespace uitest
