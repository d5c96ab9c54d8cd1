#include "engine/layout/NodeLoader.h"

#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "engine/ui/ParticleSystem.h"
#include "engine/ui/Scale9Sprite.h"

namespace kengine {

FunctionNodeLoader* FunctionNodeLoader::create(std::function<Node*()> make) {
    auto* l = createAutoreleased<FunctionNodeLoader>();
    l->m_make = std::move(make);
    return l;
}

NodeLoaderLibrary* NodeLoaderLibrary::newDefaultLibrary() {
    NodeLoaderLibrary* lib = create();
    lib->registerDefaultNodeLoaders();
    return lib;
}

NodeLoaderLibrary* NodeLoaderLibrary::create() { return createAutoreleased<NodeLoaderLibrary>(); }

void NodeLoaderLibrary::registerDefaultNodeLoaders() {
    registerNodeLoader("node", NodeLoaderFor<Node>::loader());
    registerNodeLoader("layer", NodeLoaderFor<Layer>::loader());
    registerNodeLoader("colorLayer",
                       FunctionNodeLoader::create([] { return LayerColor::create(Color4B(0, 0, 0, 0)); }));
    registerNodeLoader("sprite", NodeLoaderFor<Sprite>::loader());
    registerNodeLoader("scale9Sprite", NodeLoaderFor<Scale9Sprite>::loader());
    registerNodeLoader("labelBMFont", NodeLoaderFor<LabelBMFont>::loader());
    registerNodeLoader("labelTTF",
                       FunctionNodeLoader::create([] { return LabelTTF::create("", "Arial", 12); }));
    registerNodeLoader("menu", FunctionNodeLoader::create([] {
                           Menu* m = Menu::create();
                           m->setPosition(Vec2(0, 0));  // in a layout a menu sits where the file puts it
                           return m;
                       }));
    registerNodeLoader("menuItemImage",
                       FunctionNodeLoader::create([] { return createAutoreleased<MenuItemImage>(); }));
    registerNodeLoader("controlButton", NodeLoaderFor<ControlButton>::loader());
    registerNodeLoader("particleSystem",
                       FunctionNodeLoader::create([] { return ParticleSystem::create(100); }));
}

void NodeLoaderLibrary::registerNodeLoader(const std::string& className, NodeLoader* loader) {
    if (loader)
        m_loaders[className] = loader;
    else
        m_loaders.erase(className);
}

void NodeLoaderLibrary::unregisterNodeLoader(const std::string& className) { m_loaders.erase(className); }

NodeLoader* NodeLoaderLibrary::getNodeLoader(const std::string& className) const {
    auto it = m_loaders.find(className);
    return it == m_loaders.end() ? nullptr : it->second.get();
}

}  // namespace kengine
