#include "game/scene/ShareLevelPopWindow.h"

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/Scale9Sprite.h"
#include "game/levelsvg/LevelCheck.h"
#include "game/net/PvpBodies.h"
#include "game/net/SharedLevels.h"

using namespace kengine;

ShareLevelPopWindow* ShareLevelPopWindow::node(const std::string& path, const std::string& theme) {
    auto* w = new ShareLevelPopWindow();
    w->m_strPath = path;
    w->m_strTheme = theme;
    w->init();
    w->autorelease();
    return w;
}

static ControlButton* textButton(const std::string& title, const std::string& name, int priority) {
    ControlButton* b = ControlButton::create(title, "Arial", 34);
    b->setName(name);
    b->setPreferredSize(Size(200, 64));
    b->setTouchPriority(priority);
    return b;
}

bool ShareLevelPopWindow::init() {
    if (!Layer::init()) return false;
    Size vs = Director::getInstance()->getVisibleSize();
    addChild(LayerColor::create(Color4B(0, 0, 0, 170), vs.width, vs.height), 0);
    LabelTTF* title = LabelTTF::create("Share this level as", "Arial", 36);
    if (title) {
        title->setPosition(Vec2(vs.width / 2, vs.height / 2 + 130));
        title->enableStroke(Color3B::black(), 2);
        addChild(title, 1);
    }
    m_pEditBox = EditBox::create(Size(440, 50), Scale9Sprite::create("multi/textarea_bg.png"));
    m_pEditBox->setFontColor(Color3B(0, 0, 0));
    m_pEditBox->setPlaceHolder("level name");
    m_pEditBox->setPlaceholderFontColor(Color3B(166, 166, 166));
    m_pEditBox->setMaxLength(kMaxNameLength);
    m_pEditBox->setKeepsFocus(true);
    m_pEditBox->setReturnType(EditBoxReturnType::Done);
    m_pEditBox->setDelegate(this);
    m_pEditBox->setName("shareNameBox");
    m_pEditBox->setTouchPriority(kInputTouchPriority);
    m_pEditBox->setAnchorPoint(Vec2(0.5f, 0.5f));
    m_pEditBox->setPosition(Vec2(vs.width / 2, vs.height / 2 + 60));
    addChild(m_pEditBox, 1);
    m_pStatus = LabelTTF::create("", "Arial", 24, Size(vs.width - 80, 0), TextHAlignment::Center);
    if (m_pStatus) {
        m_pStatus->setName("shareStatus");
        m_pStatus->setPosition(Vec2(vs.width / 2, vs.height / 2 - 10));
        m_pStatus->enableStroke(Color3B::black(), 2);
        addChild(m_pStatus, 1);
    }
    m_pShareBtn = textButton("Share", "shareConfirm", kTouchPriority - 1);
    m_pShareBtn->setPosition(Vec2(vs.width / 2 - 130, vs.height / 2 - 100));
    m_pShareBtn->addHandler(kControlEventTouchUpInside, [this](Ref*, unsigned) { onShare(); });
    addChild(m_pShareBtn, 1);
    ControlButton* cancel = textButton("Cancel", "shareCancel", kTouchPriority - 1);
    cancel->setPosition(Vec2(vs.width / 2 + 130, vs.height / 2 - 100));
    cancel->addHandler(kControlEventTouchUpInside, [this](Ref*, unsigned) { close(); });
    addChild(cancel, 1);
    return true;
}

void ShareLevelPopWindow::onEnter() {
    setTouchEnabled(true);
    Layer::onEnter();
    BackButtonHandler::m_instance.setListener(this);
    m_pEditBox->beginEditing();
}

void ShareLevelPopWindow::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    m_pEditBox->endEditing();
    Layer::onExit();
}

void ShareLevelPopWindow::registerWithTouchDispatcher() {
    Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, kTouchPriority, true);
}

void ShareLevelPopWindow::close() {
    // The race stays paused under its pause pop-up; leaving the back key's stack (onExit) gives the key
    // back to that pop-up, or to the race when none was shown, so Escape and P resume it as before F6.
    removeFromParent();
}

void ShareLevelPopWindow::onShare() {
    if (m_bBusy || !m_strSharedId.empty()) return;
    std::string name = m_pEditBox->getText();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    if (name.empty()) {
        m_pStatus->setString("Type a name for the level first");
        return;
    }
    std::string svg, why;
    if (!LevelCheck::readFile(m_strPath, &svg, &why)) {
        m_pStatus->setString(why);
        return;
    }
    m_bBusy = true;
    m_pStatus->setString("Sharing...");
    std::string file = m_strPath.substr(m_strPath.find_last_of('/') + 1);
    SharedLevels::shareLevel(this, svg, file, name, m_strTheme,
                             [this](bool ok, const std::string& idOrError, int code) {
                                 m_bBusy = false;
                                 if (!ok) {
                                     log("Share: the level was not shared (%d): %s", code, idOrError.c_str());
                                     m_pStatus->setString("Not shared: " + idOrError);
                                     return;
                                 }
                                 m_strSharedId = idOrError;
                                 std::string page = SharedLevels::pageUrl(PvpBodies::baseUrl(), idOrError);
                                 log("Share: the level is shared as %s: %s", idOrError.c_str(), page.c_str());
                                 m_pStatus->setString("Shared! " + page);
                             });
}
