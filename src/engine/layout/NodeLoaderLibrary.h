// Loaders by name: the engine node kinds of the layout format ("node", "layer", "sprite", …) and the
// custom classes the game registers. The library retains its loaders.
#pragma once

#include <map>
#include <string>

#include "engine/base/Ref.h"
#include "engine/layout/NodeLoader.h"

namespace kengine {

class NodeLoaderLibrary : public Ref {
public:
    // A library with the engine kinds registered (autoreleased).
    static NodeLoaderLibrary* newDefaultLibrary();
    // An empty library (autoreleased).
    static NodeLoaderLibrary* create();
    bool init() { return true; }

    // Replaces a loader of the same name.
    void registerNodeLoader(const std::string& className, NodeLoader* loader);
    void unregisterNodeLoader(const std::string& className);
    NodeLoader* getNodeLoader(const std::string& className) const;
    void registerDefaultNodeLoaders();

private:
    std::map<std::string, RefPtr<NodeLoader>> m_loaders;
};

}  // namespace kengine
