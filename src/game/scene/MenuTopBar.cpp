#include "game/scene/MenuTopBar.h"

#include <algorithm>
#include <cstdio>

#include "engine/scene/Director.h"
#include "engine/ui/LabelBMFont.h"
#include "game/database/DBHandler.h"

using namespace kengine;

void MenuTopBar::bind(LabelBMFont* title, LabelBMFont* coins, float reserve) {
    if (m_bBound) return;
    m_bBound = true;
    m_pTitle = title;
    m_pCoins = coins;
    m_fReserve = reserve;
    if (title) {
        m_fTitleScale = title->getScale();
        m_fTitleX = title->getPositionX();
    }
    if (coins && coins->getParent()) m_panelSize = coins->getParent()->getContentSize();
}

void MenuTopBar::showPlayerCoins() {
    if (m_pCoins) {
        char text[32];
        snprintf(text, sizeof text, "%d", DBHandler::m_instance.getUserInfo()->nCoin);
        m_pCoins->setString(text);
    }
    fitPanel();
    fitTitle();
}

void MenuTopBar::fitPanel() {
    Node* panel = m_pCoins ? m_pCoins->getParent() : nullptr;
    if (!panel) return;
    const float need =
        m_pCoins->getPositionX() + m_pCoins->getContentSize().width * m_pCoins->getScaleX() + kPanelPadding;
    panel->setContentSize(Size(std::max(m_panelSize.width, need), m_panelSize.height));
}

void MenuTopBar::fitTitle() {
    if (!m_pTitle || !m_pTitle->getParent()) return;
    Node* parent = m_pTitle->getParent();
    m_pTitle->setScale(m_fTitleScale);
    m_pTitle->setPositionX(m_fTitleX);
    // The band in the title's parent, from the panel's right edge to the window's less the reserve.
    float left = kGap;
    if (Node* panel = m_pCoins ? m_pCoins->getParent() : nullptr) {
        const Size& s = panel->getContentSize();
        left = parent->convertToNodeSpace(panel->convertToWorldSpace(Vec2(s.width, 0))).x + kGap;
    }
    const float right =
        parent->convertToNodeSpace(Vec2(Director::getInstance()->getVisibleSize().width - m_fReserve, 0)).x;
    const Rect box = m_pTitle->boundingBox();
    if (box.getMinX() >= left && box.getMaxX() <= right) return;
    const float band = std::max(0.0f, right - left);
    if (box.size.width > band && box.size.width > 0)
        m_pTitle->setScale(m_fTitleScale * band / box.size.width);
    // Centred in the band: the label's anchor may lie anywhere across it.
    const Rect fitted = m_pTitle->boundingBox();
    m_pTitle->setPositionX(m_pTitle->getPositionX() + 0.5f * (left + right) - fitted.getMidX());
}
