#include "engine/ui/MenuItem.h"

#include "engine/scene/Sprite.h"

namespace kengine {

namespace {
constexpr int kNormalTag = 0x4e01, kSelectedTag = 0x4e02, kDisabledTag = 0x4e03;
}

bool MenuItem::init() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    return true;
}

void MenuItem::activate() {
    if (!m_enabled || !m_callback) return;
    RefPtr<MenuItem> keep(this);
    MenuCallback cb = m_callback;  // the callback may replace itself
    cb(this);
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled, MenuCallback cb) {
    auto* m = new MenuItemSprite();
    if (m->initWithImages(normal, selected, disabled, std::move(cb)))
        return static_cast<MenuItemSprite*>(m->autorelease());
    m->release();
    return nullptr;
}

bool MenuItemSprite::initWithImages(Node* normal, Node* selected, Node* disabled, MenuCallback cb) {
    MenuItem::init();
    m_callback = std::move(cb);
    setNormalImage(normal);
    setSelectedImage(selected);
    setDisabledImage(disabled);
    return true;
}

void MenuItemSprite::replaceImage(Node*& slot, Node* image, int tag) {
    if (slot == image) return;
    if (slot) removeChild(slot, true);
    slot = image;
    if (image) {
        image->setAnchorPoint(Vec2(0, 0));
        image->setPosition(Vec2(0, 0));
        addChild(image, 0, tag);
    }
    updateImagesVisibility();
}

void MenuItemSprite::setNormalImage(Node* image) {
    replaceImage(m_normal, image, kNormalTag);
    if (m_normal) setContentSize(m_normal->getContentSize());
}

void MenuItemSprite::setSelectedImage(Node* image) { replaceImage(m_selectedImage, image, kSelectedTag); }
void MenuItemSprite::setDisabledImage(Node* image) { replaceImage(m_disabled, image, kDisabledTag); }

void MenuItemSprite::selected() {
    MenuItem::selected();
    updateImagesVisibility();
}

void MenuItemSprite::unselected() {
    MenuItem::unselected();
    updateImagesVisibility();
}

void MenuItemSprite::setEnabled(bool on) {
    MenuItem::setEnabled(on);
    updateImagesVisibility();
}

// Exactly one image shows: disabled (when there is one) for a disabled item, selected (when there is
// one) while selected, otherwise the normal one.
void MenuItemSprite::updateImagesVisibility() {
    Node* shown = m_normal;
    if (!m_enabled) {
        if (m_disabled) shown = m_disabled;
    } else if (m_selected && m_selectedImage) {
        shown = m_selectedImage;
    }
    for (Node* n : {m_normal, m_selectedImage, m_disabled})
        if (n) n->setVisible(n == shown);
}

void MenuItemSprite::setColor(const Color3B& c) {
    MenuItem::setColor(c);
    for (Node* n : {m_normal, m_selectedImage, m_disabled})
        if (n) n->setColor(c);
}

void MenuItemSprite::setOpacity(uint8_t o) {
    MenuItem::setOpacity(o);
    for (Node* n : {m_normal, m_selectedImage, m_disabled})
        if (n) n->setOpacity(o);
}

MenuItemImage* MenuItemImage::create(const std::string& normalFile, const std::string& selectedFile,
                                     const std::string& disabledFile, MenuCallback cb) {
    auto* m = new MenuItemImage();
    if (m->initWithFiles(normalFile, selectedFile, disabledFile, std::move(cb)))
        return static_cast<MenuItemImage*>(m->autorelease());
    m->release();
    return nullptr;
}

bool MenuItemImage::initWithFiles(const std::string& normalFile, const std::string& selectedFile,
                                  const std::string& disabledFile, MenuCallback cb) {
    Sprite* normal = Sprite::create(normalFile);
    if (!normal) return false;
    Sprite* sel = selectedFile.empty() ? nullptr : Sprite::create(selectedFile);
    Sprite* dis = disabledFile.empty() ? nullptr : Sprite::create(disabledFile);
    return initWithImages(normal, sel, dis, std::move(cb));
}

bool MenuItemImage::setNormalImageFile(const std::string& file) {
    Sprite* s = Sprite::create(file);
    if (!s) return false;
    setNormalImage(s);
    return true;
}

bool MenuItemImage::setSelectedImageFile(const std::string& file) {
    Sprite* s = Sprite::create(file);
    if (!s) return false;
    setSelectedImage(s);
    return true;
}

bool MenuItemImage::setDisabledImageFile(const std::string& file) {
    Sprite* s = Sprite::create(file);
    if (!s) return false;
    setDisabledImage(s);
    return true;
}

MenuItemLabel* MenuItemLabel::create(Node* label, MenuCallback cb) {
    auto* m = new MenuItemLabel();
    if (m->initWithLabel(label, std::move(cb))) return static_cast<MenuItemLabel*>(m->autorelease());
    m->release();
    return nullptr;
}

bool MenuItemLabel::initWithLabel(Node* label, MenuCallback cb) {
    if (!label) return false;
    MenuItem::init();
    m_callback = std::move(cb);
    m_label = label;
    m_labelColor = label->getColor();
    label->setAnchorPoint(Vec2(0, 0));
    label->setPosition(Vec2(0, 0));
    addChild(label);
    setContentSize(label->getContentSize());
    return true;
}

void MenuItemLabel::setEnabled(bool on) {
    if (on == m_enabled) return;
    if (!on) m_labelColor = m_label->getColor();
    m_label->setColor(on ? m_labelColor : Color3B(126, 126, 126));
    MenuItem::setEnabled(on);
}

}  // namespace kengine
