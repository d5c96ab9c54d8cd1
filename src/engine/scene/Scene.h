// The root of a screen: a node the size of the design area, run by the Director.
#pragma once

#include "engine/scene/Node.h"

namespace kengine {

class Scene : public Node {
public:
    static Scene* create();
    bool init() override;
};

}  // namespace kengine
