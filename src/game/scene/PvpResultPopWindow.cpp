#include "game/scene/PvpResultPopWindow.h"

#include <cstdio>

#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/GameNode.h"
#include "game/net/UploadReplay.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/MultiLayer.h"
#include "game/util/GameUtil.h"

using namespace kengine;

PvpResultPopWindow* PvpResultPopWindow::create() { return createAutoreleased<PvpResultPopWindow>(); }

bool PvpResultPopWindow::init() {
    if (!PopWindow::init()) return false;
    m_bindings.bind("m_pLabelTile", m_pLabelTile);
    m_bindings.bind("m_pSelfScoreLabel", m_pSelfScoreLabel);
    m_bindings.bind("m_pOtherScoreLabel", m_pOtherScoreLabel);
    m_bindings.bind("m_pSelfTimeLabel", m_pSelfTimeLabel);
    m_bindings.bind("m_pOtherTimeLabel", m_pOtherTimeLabel);
    m_bindings.bind("m_pSelfNameLabel", m_pSelfNameLabel);
    m_bindings.bind("m_pOtherNameLabel", m_pOtherNameLabel);
    bindButton("onPlayBtnClicked", [this] { onPlayBtnClicked(); });
    return true;
}

PvpResultPopWindow* PvpResultPopWindow::node(const PvpResult& result, enumPvpState mode,
                                             const PvpEntry& entry) {
    auto* window =
        fromLayout<PvpResultPopWindow>("PvpResultPopWindow", "PvpResultPopWindow",
                                       PvpResultPopWindowLoader::loader(), "ccb/PvpResultPopWindow.ccbi");
    window->m_result = result;
    window->m_eMode = mode;
    window->m_entry = entry;
    return window;
}

void PvpResultPopWindow::onEnter() {
    PopWindow::onEnter();
    PlatFormUtil::showAd();
    fillLabels();
}

void PvpResultPopWindow::setQueuedRun(int pvpId, int round) {
    m_nQueuedPvpId = pvpId;
    m_nQueuedRound = round;
    if (!m_pQueuedLabel) {
        m_pQueuedLabel = LabelTTF::create(kQueuedText, "Arial", 22);
        if (!m_pQueuedLabel) return;
        m_pQueuedLabel->setName("pvpResultQueued");
        m_pQueuedLabel->enableStroke(Color3B::black(), 2);
        Size win = Director::getInstance()->getWinSize();
        Vec2 at(win.width / 2, win.height * 0.75f);
        if (m_pLabelTile && m_pLabelTile->getParent())
            at = m_pLabelTile->getParent()->convertToWorldSpace(m_pLabelTile->getPosition()) - Vec2(0, 44);
        m_pQueuedLabel->setPosition(convertToNodeSpace(at));
        addChild(m_pQueuedLabel.get(), 1);
    }
    updateQueuedLine();
    // The line goes once the upload under way (or a later one) is answered.
    if (!isScheduled("pvpResult.queued"))
        schedule([this](float) { updateQueuedLine(); }, "pvpResult.queued", 0.25f);
}

void PvpResultPopWindow::updateQueuedLine() {
    if (!m_pQueuedLabel) return;
    bool waiting =
        DBHandler::m_instance.isRepUnsent(GameUtil::getUnsentPVPRepKey(m_nQueuedPvpId, m_nQueuedRound)) &&
        !UploadReplay::m_instance.isSending(m_nQueuedPvpId, m_nQueuedRound);
    m_pQueuedLabel->setVisible(waiting);
}

std::string PvpResultPopWindow::timeText(float seconds) {
    if (seconds < 0) return "--";
    char buf[32];
    snprintf(buf, sizeof buf, "%.2fs", double(seconds));
    return buf;
}

void PvpResultPopWindow::fillLabels() {
    auto wins = [](int n) {
        char buf[32];
        snprintf(buf, sizeof buf, "WINS: %d", n);
        return std::string(buf);
    };
    if (m_pLabelTile) m_pLabelTile->setString(m_result.strTitle);
    if (m_pSelfScoreLabel) m_pSelfScoreLabel->setString(wins(m_result.nSelfWins));
    if (m_pOtherScoreLabel) m_pOtherScoreLabel->setString(wins(m_result.nOtherWins));
    if (m_pSelfNameLabel) m_pSelfNameLabel->setString(m_result.strSelfName);
    if (m_pOtherNameLabel) m_pOtherNameLabel->setString(m_result.strOtherName);
    if (m_pSelfTimeLabel) m_pSelfTimeLabel->setString(timeText(m_result.fSelfTime));
    if (m_pOtherTimeLabel) m_pOtherTimeLabel->setString(timeText(m_result.fOtherTime));
}

Scene* PvpResultPopWindow::nextScene(enumPvpState mode, const std::string& carKey, const PvpEntry& entry) {
    switch (mode) {
        case kPvpModeWatch:
            return GameNode::scene("", carKey, &entry, true, 1);
        case kPvpModeAgainst:
            return GameNode::scene("", carKey, &entry, false, 1);
        default:
            return MultiLayer::scene(carKey);
    }
}

void PvpResultPopWindow::onPlayBtnClicked() {
    if (m_bLeft) return;  // a button press and the back key in one frame start one scene
    m_bLeft = true;
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    Director::getInstance()->replaceScene(nextScene(m_eMode, m_result.strCarKey, m_entry));
}
