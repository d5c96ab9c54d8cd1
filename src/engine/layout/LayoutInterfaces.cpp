#include "engine/layout/LayoutInterfaces.h"

#include "engine/scene/Sprite.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/Scale9Sprite.h"

namespace kengine {

const char* layoutMemberKindName(LayoutMemberKind kind) {
    switch (kind) {
        case LayoutMemberKind::Node:
            return "node";
        case LayoutMemberKind::Sprite:
            return "sprite";
        case LayoutMemberKind::BitmapFontLabel:
            return "bitmap-font label";
        case LayoutMemberKind::TextLabel:
            return "text label";
        case LayoutMemberKind::ImageMenuItem:
            return "image menu item";
        case LayoutMemberKind::ControlButton:
            return "control button";
        case LayoutMemberKind::Scale9Sprite:
            return "nine-slice sprite";
    }
    return "?";
}

bool isNodeOfKind(const Node* node, LayoutMemberKind kind) {
    if (!node) return false;
    switch (kind) {
        case LayoutMemberKind::Node:
            return true;
        case LayoutMemberKind::Sprite:
            return dynamic_cast<const Sprite*>(node) != nullptr;
        case LayoutMemberKind::BitmapFontLabel:
            return dynamic_cast<const LabelBMFont*>(node) != nullptr;
        case LayoutMemberKind::TextLabel:
            return dynamic_cast<const LabelTTF*>(node) != nullptr;
        case LayoutMemberKind::ImageMenuItem:
            return dynamic_cast<const MenuItemImage*>(node) != nullptr;
        case LayoutMemberKind::ControlButton:
            return dynamic_cast<const ControlButton*>(node) != nullptr;
        case LayoutMemberKind::Scale9Sprite:
            return dynamic_cast<const Scale9Sprite*>(node) != nullptr;
    }
    return false;
}

}  // namespace kengine
