// Menu items: nodes a Menu hit-tests and activates. A MenuItem has an enabled flag, a selected state
// (shown while a finger rests on it) and a callback that runs when a touch is released on it.
// MenuItemSprite shows one of three images by state (normal, selected, disabled); MenuItemImage builds
// them from picture files; MenuItemLabel shows a text label.
//
//   auto* pause = MenuItemImage::create("ui/pause1.png", "ui/pause2.png", "", [this](Ref*) { onPause(); });
//   auto* menu = Menu::create({pause});
#pragma once

#include <functional>
#include <string>

#include "engine/scene/Node.h"

namespace kengine {

using MenuCallback = std::function<void(Ref* sender)>;

class MenuItem : public Node {
public:
    bool init() override;

    void setCallback(MenuCallback cb) { m_callback = std::move(cb); }
    bool hasCallback() const { return static_cast<bool>(m_callback); }
    // Runs the callback when enabled; the item is kept alive during the call.
    virtual void activate();
    virtual void selected() { m_selected = true; }
    virtual void unselected() { m_selected = false; }
    bool isSelected() const { return m_selected; }
    virtual void setEnabled(bool on) { m_enabled = on; }
    bool isEnabled() const { return m_enabled; }
    // Hit area in the parent's (menu's) space.
    Rect rect() const { return boundingBox(); }

protected:
    MenuCallback m_callback;
    bool m_enabled = true;
    bool m_selected = false;
};

class MenuItemSprite : public MenuItem {
public:
    // Any image may be null; the normal one sets the item's size.
    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled = nullptr,
                                  MenuCallback cb = {});
    bool initWithImages(Node* normal, Node* selected, Node* disabled, MenuCallback cb);

    void setNormalImage(Node* image);
    void setSelectedImage(Node* image);
    void setDisabledImage(Node* image);
    Node* getNormalImage() const { return m_normal; }
    Node* getSelectedImage() const { return m_selectedImage; }
    Node* getDisabledImage() const { return m_disabled; }

    void selected() override;
    void unselected() override;
    void setEnabled(bool on) override;
    void setColor(const Color3B& c) override;
    void setOpacity(uint8_t o) override;

private:
    void replaceImage(Node*& slot, Node* image, int tag);
    void updateImagesVisibility();

    // Children of this item (owned through the tree).
    Node* m_normal = nullptr;
    Node* m_selectedImage = nullptr;
    Node* m_disabled = nullptr;
};

class MenuItemImage : public MenuItemSprite {
public:
    // Empty names are left out. Null when the normal picture is missing.
    static MenuItemImage* create(const std::string& normalFile, const std::string& selectedFile,
                                 const std::string& disabledFile = "", MenuCallback cb = {});
    bool initWithFiles(const std::string& normalFile, const std::string& selectedFile,
                       const std::string& disabledFile, MenuCallback cb);

    // Swap a state's picture by file; false when the picture is missing (the old one stays).
    bool setNormalImageFile(const std::string& file);
    bool setSelectedImageFile(const std::string& file);
    bool setDisabledImageFile(const std::string& file);
};

class MenuItemLabel : public MenuItem {
public:
    // The label (any node) is added as a child and sizes the item. Disabled items show the label grey.
    static MenuItemLabel* create(Node* label, MenuCallback cb = {});
    bool initWithLabel(Node* label, MenuCallback cb);
    Node* getLabel() const { return m_label; }
    void setEnabled(bool on) override;

private:
    Node* m_label = nullptr;  // child
    Color3B m_labelColor;
};

}  // namespace kengine
