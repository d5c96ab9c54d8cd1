#include "game/scene/SharedLevelsLayer.h"

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Transition.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/Scale9Sprite.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/levelsvg/GameNode.h"
#include "game/scene/ChooseMapLayer.h"
#include "game/scene/MultiLayer.h"
#include "game/scene/ScrollView.h"

using namespace kengine;
using SharedLevels::Level;
using SharedLevels::Sort;

std::function<Scene*(const Level&, const std::string&, std::string*)> SharedLevelsLayer::s_raceSceneFactory;

Scene* SharedLevelsLayer::scene(const std::string& carKey) {
    auto* layer = new SharedLevelsLayer();
    layer->m_strCarKey = carKey;
    layer->init();
    layer->autorelease();
    Scene* s = Scene::create();
    s->addChild(layer);
    return s;
}

static ControlButton* textButton(const std::string& title, const std::string& name, float width) {
    ControlButton* b = ControlButton::create(title, "Arial", 30);
    b->setName(name);
    b->setPreferredSize(Size(width, 56));
    if (LabelTTF* t = b->getTitleLabel()) t->enableStroke(Color3B::black(), 2);
    return b;
}

bool SharedLevelsLayer::init() {
    if (!Layer::init()) return false;
    Size vs = Director::getInstance()->getVisibleSize();
    // The menus' sky and hills, the list on a darker panel as in the lobby.
    for (const char* file : {"ui/menu_sky.png", "ui/menu_hills.png"}) {
        Sprite* layer = Sprite::create(file);
        if (!layer) continue;
        Size size = layer->getContentSize();
        layer->setAnchorPoint(Vec2(0, 0));
        if (size.width > 0) layer->setScaleX(vs.width / size.width);
        if (size.height > 0 && file[3] == 'm' && std::string(file).find("sky") != std::string::npos)
            layer->setScaleY(vs.height / size.height);
        addChild(layer, -1);
    }
    addChild(LayerColor::create(Color4B(0, 0, 0, 90), vs.width, vs.height), 0);

    if (LabelTTF* title = LabelTTF::create("SHARED LEVELS", "Arial", 44)) {
        title->setPosition(Vec2(vs.width / 2, vs.height - 40));
        title->enableStroke(Color3B::black(), 3);
        addChild(title, 2);
    }
    ControlButton* back = textButton("< Back", "sharedBack", 150);
    back->setPosition(Vec2(90, vs.height - 40));
    back->addHandler(kControlEventTouchUpInside, [this](Ref*, unsigned) { onBackButtonPressedCallback(); });
    addChild(back, 2);

    const std::pair<Sort, const char*> sorts[] = {
        {Sort::New, "New"}, {Sort::Popular, "Popular"}, {Sort::Name, "Name"}};
    float x = 100;
    for (const auto& [sort, label] : sorts) {
        ControlButton* b = textButton(label, std::string("sharedSort") + label, 160);
        b->setPosition(Vec2(x, vs.height - 110));
        Sort s = sort;
        b->addHandler(kControlEventTouchUpInside, [this, s](Ref*, unsigned) { setSort(s); });
        addChild(b, 2);
        m_vecSortButtons.push_back(b);
        x += 170;
    }
    m_pSearchBox = EditBox::create(Size(340, 50), Scale9Sprite::create("multi/textarea_bg.png"));
    m_pSearchBox->setFontColor(Color3B(0, 0, 0));
    m_pSearchBox->setPlaceHolder("search");
    m_pSearchBox->setPlaceholderFontColor(Color3B(166, 166, 166));
    m_pSearchBox->setMaxLength(40);
    m_pSearchBox->setReturnType(EditBoxReturnType::Search);
    m_pSearchBox->setDelegate(this);
    m_pSearchBox->setName("sharedSearchBox");
    m_pSearchBox->setTouchPriority(kInputTouchPriority);
    m_pSearchBox->setAnchorPoint(Vec2(0.5f, 0.5f));
    m_pSearchBox->setPosition(Vec2(vs.width - 360, vs.height - 110));
    addChild(m_pSearchBox, 2);
    ControlButton* search = textButton("Search", "sharedSearch", 140);
    search->setPosition(Vec2(vs.width - 100, vs.height - 110));
    search->addHandler(kControlEventTouchUpInside, [this](Ref*, unsigned) { reload(); });
    addChild(search, 2);

    setSort(m_eSort);
    const float listHeight = vs.height - kListTop - kListBottom;
    m_pContainer = Node::create();
    m_pContainer->setContentSize(Size(vs.width - 80, listHeight));
    m_pScrollView = ScrollView::create(Size(vs.width - 80, listHeight), m_pContainer);
    m_pScrollView->setDirection(kScrollViewDirectionVertical);
    // Before the rows: a drag takes the touch from the row it began on.
    m_pScrollView->setTouchPriority(-1);
    m_pScrollView->setPosition(Vec2(40, kListBottom));
    addChild(m_pScrollView, 1);

    m_pStatus = LabelTTF::create("", "Arial", 28, Size(vs.width - 120, 0), TextHAlignment::Center);
    if (m_pStatus) {
        m_pStatus->setName("sharedStatus");
        m_pStatus->setPosition(Vec2(vs.width / 2, 36));
        m_pStatus->enableStroke(Color3B::black(), 2);
        addChild(m_pStatus, 3);
    }
    return true;
}

void SharedLevelsLayer::onEnter() {
    Layer::onEnter();
    BackButtonHandler::m_instance.setListener(this);
    if (m_vecLevels.empty() && !m_bLoading) reload();
    sendQueue(SharedLevels::queuedLevels());
}

void SharedLevelsLayer::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    if (m_pSearchBox) m_pSearchBox->endEditing();
    // Answers still on their way reach a screen that is no longer shown and change nothing visible.
    ++m_nGeneration;
    Layer::onExit();
}

void SharedLevelsLayer::onBackButtonPressedCallback() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    Director::getInstance()->replaceScene(TransitionFade::create(0.3f, ChooseMapLayer::scene()));
}

// The queued runs go one after the other; a failure leaves the rest for the next visit.
void SharedLevelsLayer::sendQueue(std::vector<std::string> ids) {
    if (ids.empty()) return;
    std::string id = ids.back();
    ids.pop_back();
    SharedLevels::sendQueuedRun(this, id, [this, ids](bool ok, int rank, int code, const std::string& why) {
        (void)rank;
        if (!ok) {
            log("SharedLevels: the queue waits (%d: %s)", code, why.c_str());
            return;
        }
        sendQueue(ids);
    });
}

void SharedLevelsLayer::setStatus(const std::string& text) {
    m_strStatus = text;
    if (m_pStatus) m_pStatus->setString(text);
}

void SharedLevelsLayer::setSort(Sort sort) {
    m_eSort = sort;
    // The sort in use is the yellow one.
    const Sort order[] = {Sort::New, Sort::Popular, Sort::Name};
    for (size_t i = 0; i < m_vecSortButtons.size() && i < 3; ++i)
        m_vecSortButtons[i]->setTitleColorForState(
            order[i] == sort ? Color3B(255, 220, 60) : Color3B::white(), ControlState::Normal);
    reload();
}

void SharedLevelsLayer::reload() {
    if (!m_pScrollView) return;
    m_strQuery = m_pSearchBox ? m_pSearchBox->getText() : "";
    m_vecLevels.clear();
    m_nNext = -1;
    ++m_nGeneration;
    rebuildRows();
    requestPage(0);
}

void SharedLevelsLayer::requestPage(int page) {
    m_bLoading = true;
    setStatus("Loading shared levels...");
    int generation = m_nGeneration;
    SharedLevels::requestList(
        this, m_eSort, m_strQuery, page, [this, generation](bool ok, const SharedLevels::Page& p, int code) {
            if (generation != m_nGeneration) return;
            m_bLoading = false;
            if (!ok) {
                std::string text = MultiLayer::failureText(code, false);
                size_t cut = text.rfind(", retrying");
                if (cut != std::string::npos) text = text.substr(0, cut);
                setStatus(text + " - tap Search to try again");
                return;
            }
            m_vecLevels.insert(m_vecLevels.end(), p.levels.begin(), p.levels.end());
            m_nNext = p.next;
            rebuildRows();
            if (m_vecLevels.empty())
                setStatus(m_strQuery.empty() ? "No level has been shared yet"
                                             : "No shared level matches \"" + m_strQuery + "\"");
            else
                setStatus("");
        });
}

void SharedLevelsLayer::rebuildRows() {
    m_pContainer->removeAllChildren();
    const Size view = m_pScrollView->getViewSize();
    const int rows = int(m_vecLevels.size()) + (m_nNext >= 0 ? 1 : 0);
    const float height = std::max(view.height, rows * kRowHeight);
    m_pContainer->setContentSize(Size(view.width, height));
    for (int i = 0; i < rows; ++i) {
        bool more = i == int(m_vecLevels.size());
        ControlButton* row = ControlButton::create(
            more ? "More..." : SharedLevels::rowText(m_vecLevels[size_t(i)]), "Arial", 26);
        row->setName(more ? "sharedMore" : "sharedRow" + std::to_string(i));
        row->setTitleColorForState(Color3B(80, 44, 12), ControlState::Normal);
        row->setPreferredSize(Size(view.width - 20, kRowHeight - 8));
        if (LabelTTF* t = row->getTitleLabel()) t->setEllipsisWidth(view.width - 40);
        if (Scale9Sprite* bg = Scale9Sprite::create("multi/row_bg.png")) {
            row->setBackgroundSpriteForState(bg, ControlState::Normal);
        }
        row->setAnchorPoint(Vec2(0.5f, 0.5f));
        row->setPosition(Vec2(view.width / 2, height - (i + 0.5f) * kRowHeight));
        row->addHandler(kControlEventTouchUpInside, [this, i, more, row](Ref*, unsigned) {
            // A row scrolled out of the window is not there to be tapped.
            if (!m_pScrollView->isNodeVisible(row)) return;
            if (more) {
                if (!m_bLoading && m_nNext >= 0) requestPage(m_nNext);
            } else {
                openLevel(i);
            }
        });
        m_pContainer->addChild(row);
    }
    m_pScrollView->setContentOffset(Vec2(0, m_pScrollView->minContainerOffset().y));
    std::string names;
    for (const Level& l : m_vecLevels) names += (names.empty() ? "" : " | ") + l.name;
    log("SharedLevelsLayer: %d rows (sort %s, search \"%s\")%s%s", int(m_vecLevels.size()),
        SharedLevels::sortName(m_eSort), m_strQuery.c_str(), names.empty() ? "" : ": ", names.c_str());
}

void SharedLevelsLayer::openLevel(int index) {
    if (index < 0 || index >= int(m_vecLevels.size()) || m_bOpening) return;
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    Level level = m_vecLevels[size_t(index)];
    m_bOpening = true;
    setStatus("Downloading " + level.name + "...");
    SharedLevels::fetchLevel(this, level.id, [this, level](bool ok, const std::string& why, int code) {
        m_bOpening = false;
        if (!isRunning()) return;
        if (!ok) {
            log("SharedLevels: %s cannot be raced (%d): %s", level.id.c_str(), code, why.c_str());
            setStatus(level.name + ": " + why);
            return;
        }
        SharedLevels::keepInfo(level);
        std::string reason;
        Scene* next = s_raceSceneFactory
                          ? s_raceSceneFactory(level, m_strCarKey, &reason)
                          : GameNode::sharedLevelRace(level.id, level.theme, m_strCarKey, &reason);
        if (!next) {
            setStatus(level.name + ": " + reason);
            return;
        }
        Director::getInstance()->replaceScene(next);
    });
}
