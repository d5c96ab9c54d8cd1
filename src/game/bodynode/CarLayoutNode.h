// CarLayoutNode: the drawn car, read from the car's layout file ("car_ccb/…ccbi"), whose part sprites are
// bound to the root under the names of the car model's bodies ("carBody", "wheel1", "human", …). The
// hero car moves each part onto its body every frame, a ghost places the parts from a replay, and the
// car list shows the layout as a still preview. The layout's root names this class; CarLayoutNodeLoader
// makes it while the file is read.
#pragma once

#include <map>
#include <string>

#include "engine/layout/LayoutAnimationManager.h"
#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Node.h"

class CarLayoutNode : public kengine::Node, public kengine::MemberVariableAssigner {
public:
    static CarLayoutNode* create();
    // Reads the layout file (autoreleased root), or null (logged) when it cannot be read or its root is
    // not a CarLayoutNode.
    static CarLayoutNode* node(const std::string& layoutPath);
    // The same from layout text (tests).
    static CarLayoutNode* nodeFromString(const std::string& json, const std::string& name);

    // Every member name is taken; a name already bound keeps its first node.
    bool onAssignMember(kengine::Ref* target, const std::string& name, kengine::Node* node) override;
    // Custom properties are accepted and ignored.
    bool onAssignCustomProperty(kengine::Ref* target, const std::string& name,
                                const kengine::LayoutValue& value) override;

    // Pedal feedback of the drawn car: they leave the parts as they are.
    void playForwardAnimation() {}
    void playBackAnimation() {}
    void playNormalAnimation() {}

    // The part bound under a body's name, or null.
    kengine::Node* getPart(const std::string& bodyName) const;
    kengine::LayoutAnimationManager* getAnimationManager() const { return m_pAnimationManager.get(); }

    // Part nodes by body name; children of the layout's own tree (not owned here).
    std::map<std::string, kengine::Node*> m_mapParts;

private:
    static CarLayoutNode* fromRead(kengine::LayoutAnimationManager* manager, kengine::Node* root,
                                   const std::string& name);

    kengine::RefPtr<kengine::LayoutAnimationManager> m_pAnimationManager;
};

class CarLayoutNodeLoader : public kengine::NodeLoaderFor<CarLayoutNode> {};
