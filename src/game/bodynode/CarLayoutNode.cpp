#include "game/bodynode/CarLayoutNode.h"

#include "engine/base/Log.h"
#include "engine/layout/LayoutReader.h"
#include "engine/layout/NodeLoaderLibrary.h"

using namespace kengine;

namespace {

// The owner of every car layout read: custom properties of the part nodes are accepted and ignored.
class IgnoredProperties : public Ref, public MemberVariableAssigner {
public:
    bool onAssignMember(Ref*, const std::string&, Node*) override { return false; }
    bool onAssignCustomProperty(Ref*, const std::string&, const LayoutValue&) override { return true; }
};

IgnoredProperties& ignoredProperties() {
    static IgnoredProperties* sink = [] {
        auto* s = new IgnoredProperties();  // lives as long as the program; never autoreleased
        return s;
    }();
    return *sink;
}

LayoutReader makeReader() {
    NodeLoaderLibrary* lib = NodeLoaderLibrary::newDefaultLibrary();
    lib->registerNodeLoader("CarLayoutNode", createAutoreleased<CarLayoutNodeLoader>());
    return LayoutReader(lib);
}

}  // namespace

CarLayoutNode* CarLayoutNode::create() { return createAutoreleased<CarLayoutNode>(); }

CarLayoutNode* CarLayoutNode::fromRead(LayoutAnimationManager* manager, Node* root, const std::string& name) {
    auto* car = dynamic_cast<CarLayoutNode*>(root);
    if (!car) {
        if (root) log("CarLayoutNode: the root of %s is not a CarLayoutNode", name.c_str());
        return nullptr;
    }
    car->m_pAnimationManager = manager;
    return car;
}

CarLayoutNode* CarLayoutNode::node(const std::string& layoutPath) {
    LayoutReader reader = makeReader();
    Node* root = reader.readNodeGraphFromFile(layoutPath, &ignoredProperties(), Size(0, 0));
    return fromRead(reader.getAnimationManager(), root, layoutPath);
}

CarLayoutNode* CarLayoutNode::nodeFromString(const std::string& json, const std::string& name) {
    LayoutReader reader = makeReader();
    Node* root = reader.readNodeGraphFromString(json, name, &ignoredProperties(), Size(0, 0));
    return fromRead(reader.getAnimationManager(), root, name);
}

bool CarLayoutNode::onAssignMember(Ref* target, const std::string& name, Node* node) {
    if (target == this && node) m_mapParts.emplace(name, node);
    return true;
}

bool CarLayoutNode::onAssignCustomProperty(Ref*, const std::string&, const LayoutValue&) { return true; }

Node* CarLayoutNode::getPart(const std::string& bodyName) const {
    auto it = m_mapParts.find(bodyName);
    return it == m_mapParts.end() ? nullptr : it->second;
}
