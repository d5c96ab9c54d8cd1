#include "game/scene/GameOverPopWindow.h"

#include <cstdio>

#include "engine/scene/Director.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Transition.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/ChooseMapLayer.h"

using namespace kengine;

namespace {

void setText(LabelBMFont* label, const char* fmt, int value) {
    if (!label) return;
    char buf[64];
    snprintf(buf, sizeof buf, fmt, value);
    label->setString(buf);
}

}  // namespace

GameOverPopWindow* GameOverPopWindow::create() { return createAutoreleased<GameOverPopWindow>(); }

bool GameOverPopWindow::init() {
    if (!PopWindow::init()) return false;
    m_bindings.bind("m_pLabelTitle", m_pLabelTitle);
    m_bindings.bind("m_pLabelDistance", m_pLabelDistance);
    m_bindings.bind("m_pLabelCoin", m_pLabelCoin);
    m_bindings.bind("m_pLabelAirTime", m_pLabelAirTime);
    m_bindings.bind("m_pLabelFlip", m_pLabelFlip);
    m_bindings.bind("m_pLabelContinue", m_pLabelContinue);
    m_bindings.bind("m_pLabelNotSaved", m_pLabelNotSaved);
    m_bindings.bind("m_pTitleRibbon", m_pTitleRibbon);
    return true;
}

GameOverPopWindow* GameOverPopWindow::node(GameNode* game, const GameOverParam& param) {
    auto* window =
        fromLayout<GameOverPopWindow>("GameOverPopWindow", "GameOverPopWindow",
                                      GameOverPopWindowLoader::loader(), "ccb/GameOverPopWindow.ccbi");
    window->m_pGame = game;
    window->m_param = param;
    window->m_fTimeShown = 0;
    return window;
}

void GameOverPopWindow::onEnter() {
    PopWindow::onEnter();
    scheduleUpdate();
    PlatFormUtil::showAd();
    fillLabels();
}

void GameOverPopWindow::fillLabels() {
    if (m_pLabelTitle) m_pLabelTitle->setString(m_param.reason);
    // An empty title keeps its label, but a bare ribbon would read as a missing text.
    if (m_pTitleRibbon) m_pTitleRibbon->setVisible(!m_param.reason.empty());
    if (m_pLabelContinue) m_pLabelContinue->setString("TOUCH TO CONTINUE");
    if (m_pLabelNotSaved) m_pLabelNotSaved->setString(m_param.notSaved ? kNotSavedText : "");
    setText(m_pLabelDistance.get(), "DISTANCE: %dm", m_param.distance);
    setText(m_pLabelCoin.get(), "+%d COINS", m_param.coins);
    setText(m_pLabelAirTime.get(), "%dxAIR TIME", m_param.airBonuses);
    setText(m_pLabelFlip.get(), "%dxFLIP", m_param.flips);
}

void GameOverPopWindow::update(float dt) { m_fTimeShown += dt; }

bool GameOverPopWindow::ccTouchBegan(Touch*) {
    leaveIfReady();
    return true;
}

// The run is settled: letting the race step again (as a resume would) could end it and pay it twice.
void GameOverPopWindow::onBackButtonPressedCallback() { leaveIfReady(); }

void GameOverPopWindow::leaveIfReady() {
    if (m_bLeft || m_fTimeShown <= kTouchDelay) return;
    m_bLeft = true;
    PlatFormUtil::hideAd();
    Director::getInstance()->replaceScene(TransitionFade::create(kFadeTime, ChooseMapLayer::scene()));
}

void GameOverPopWindow::setSharedStatus(const std::string& text) {
    if (!m_pSharedStatus) {
        Size vs = Director::getInstance()->getVisibleSize();
        m_pSharedStatus = LabelTTF::create("", "Arial", 28);
        if (!m_pSharedStatus) return;
        m_pSharedStatus->setName("sharedRank");
        // Over the distance, inside the panel's top: the lines below are the layout's own.
        m_pSharedStatus->setPosition(Vec2(vs.width / 2, vs.height - 192));
        m_pSharedStatus->setColor(Color3B(255, 220, 60));
        m_pSharedStatus->enableStroke(Color3B::black(), 2);
        addChild(m_pSharedStatus, 10);
    }
    m_pSharedStatus->setString(text);
    log("GameOverPopWindow: %s", text.c_str());
}
