// What a layout file's owner and its custom-class nodes implement to receive the file's bindings:
// - MemberVariableAssigner: named nodes ("members") and custom properties. A target may declare the
//   members it expects with their kinds; the reader then reports (assertion format, naming the file and
//   the member) a declared member that the file lacks or gives with another kind, and leaves it unset.
// - SelectorResolver: menu-item and control selectors by name. The reader guards every resolved
//   callback with the resolver's lifeline, so a button outliving its target never calls into it.
// - NodeLoaderListener: told when a node and all its children have been read.
// The target of a binding is the file's owner or its root node, as the file says; neither is retained.
#pragma once

#include <string>
#include <vector>

#include "engine/layout/LayoutValue.h"
#include "engine/ui/Control.h"
#include "engine/ui/Lifeline.h"
#include "engine/ui/MenuItem.h"

namespace kengine {

class Node;
class NodeLoader;
class Ref;

// Member kinds the reader can check. A node is of a kind when it is that class or derives from it.
enum class LayoutMemberKind {
    Node,
    Sprite,
    BitmapFontLabel,
    TextLabel,
    ImageMenuItem,
    ControlButton,
    Scale9Sprite
};
const char* layoutMemberKindName(LayoutMemberKind kind);
bool isNodeOfKind(const Node* node, LayoutMemberKind kind);

struct LayoutMember {
    std::string name;
    LayoutMemberKind kind;
};

class MemberVariableAssigner {
public:
    virtual ~MemberVariableAssigner() = default;
    // Declared members for this target (target is this object or a node it stands for). Default: none,
    // so every name is passed on unchecked.
    virtual std::vector<LayoutMember> layoutMembers(Ref* /*target*/) const { return {}; }
    // Returns true when the name was taken.
    virtual bool onAssignMember(Ref* target, const std::string& name, Node* node) = 0;
    // A custom property of a node (target) that this object receives; true when taken.
    virtual bool onAssignCustomProperty(Ref* /*target*/, const std::string& /*name*/,
                                        const LayoutValue& /*value*/) {
        return false;
    }
};

class SelectorResolver {
public:
    virtual ~SelectorResolver() = default;
    // An empty function means "not mine".
    virtual MenuCallback resolveMenuSelector(Ref* /*target*/, const std::string& /*name*/) { return {}; }
    virtual ControlCallback resolveControlSelector(Ref* /*target*/, const std::string& /*name*/) {
        return {};
    }

    const Lifeline& selectorLifeline() const { return m_lifeline; }

private:
    Lifeline m_lifeline;
};

class NodeLoaderListener {
public:
    virtual ~NodeLoaderListener() = default;
    virtual void onNodeLoaded(Node* node, NodeLoader* loader) = 0;
};

}  // namespace kengine
