#include "engine/scene/Scene.h"

#include "engine/scene/Director.h"

namespace kengine {

Scene* Scene::create() { return createAutoreleased<Scene>(); }

bool Scene::init() {
    setContentSize(Director::getInstance()->getWinSize());
    setAnchorPoint(Vec2(0.5f, 0.5f));
    ignoreAnchorPointForPosition(true);
    return true;
}

}  // namespace kengine
