// A table of layout members for an owner to fill once: each entry names a member, the slot it goes
// into, and (from the slot's type) the kind the reader checks. The owner's MemberVariableAssigner then
// answers with members() and assign(). Slots are RefPtrs, so a bound node is kept while the owner lives.
//
//   m_bindings.bind("m_pBrake", m_pBrake);            // RefPtr<Sprite>: kind sprite
//   m_bindings.bind("m_pCoinLabel", m_pCoinLabel);    // RefPtr<LabelBMFont>: kind bitmap-font label
//   std::vector<LayoutMember> layoutMembers(Ref*) const override { return m_bindings.members(); }
//   bool onAssignMember(Ref*, const std::string& n, Node* node) override { return m_bindings.assign(n, node);
//   }
// or, for an owner that takes no other members, derive from BoundMembers, which answers just so.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/layout/LayoutInterfaces.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/MenuItem.h"
#include "engine/ui/Scale9Sprite.h"

namespace kengine {

// The checked kind of a member slot type: the most specific kind the type derives from.
template <class T>
constexpr LayoutMemberKind layoutKindOf() {
    if constexpr (std::is_base_of_v<LabelTTF, T>)
        return LayoutMemberKind::TextLabel;
    else if constexpr (std::is_base_of_v<Sprite, T>)
        return LayoutMemberKind::Sprite;
    else if constexpr (std::is_base_of_v<LabelBMFont, T>)
        return LayoutMemberKind::BitmapFontLabel;
    else if constexpr (std::is_base_of_v<MenuItemImage, T>)
        return LayoutMemberKind::ImageMenuItem;
    else if constexpr (std::is_base_of_v<ControlButton, T>)
        return LayoutMemberKind::ControlButton;
    else if constexpr (std::is_base_of_v<Scale9Sprite, T>)
        return LayoutMemberKind::Scale9Sprite;
    else
        return LayoutMemberKind::Node;
}

class MemberBindings {
public:
    // The slot must live as long as this table (both are members of the owner).
    template <class T>
    void bind(const std::string& name, RefPtr<T>& slot) {
        static_assert(std::is_base_of_v<Node, T>, "members are nodes");
        m_entries.push_back({name, layoutKindOf<T>(), [&slot](Node* n) {
                                 T* typed = dynamic_cast<T*>(n);
                                 if (typed) slot = typed;
                                 return typed != nullptr;
                             }});
    }

    std::vector<LayoutMember> members() const {
        std::vector<LayoutMember> out;
        for (const Entry& e : m_entries) out.push_back({e.name, e.kind});
        return out;
    }

    // False when the name is not in the table or the node is not of the slot's type (reported).
    bool assign(const std::string& name, Node* node) const {
        for (const Entry& e : m_entries) {
            if (e.name != name) continue;
            if (e.set(node)) return true;
            KASSERT(false, ("member " + name + " is not a " + layoutMemberKindName(e.kind)).c_str());
            return false;
        }
        return false;
    }

private:
    struct Entry {
        std::string name;
        LayoutMemberKind kind;
        std::function<bool(Node*)> set;
    };
    std::vector<Entry> m_entries;
};

// A layout target whose members are exactly its table of bindings.
class BoundMembers : public MemberVariableAssigner {
public:
    std::vector<LayoutMember> layoutMembers(Ref*) const override { return m_bindings.members(); }
    bool onAssignMember(Ref*, const std::string& name, Node* node) override {
        return m_bindings.assign(name, node);
    }

protected:
    MemberBindings m_bindings;
};

}  // namespace kengine
