/*
 * Builds the pause pop-up and turns its three buttons into orders to the race scene. The handlers
 * share m_bClosed: the first one that goes through sets it, plays the sound, tells the race what
 * to do and removes the window, and later calls return at once. A window made by create() alone
 * has no race scene, so its buttons only close it.
 */
#include "game/scene/PausePopWindow.h"

#include "engine/base/Log.h"
#include "engine/ui/MenuItem.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/levelsvg/GameNode.h"
#include "game/platform/PlatFormUtil.h"

using namespace kengine;

namespace {

// Depth-first search that tests a node before its children, root included, so the first match in
// tree order wins when a name occurs twice.
Node* findByName(Node* root, const std::string& name) {
    if (!root) return nullptr;
    if (root->getName() == name) return root;
    for (Node* child : root->getChildren())
        if (Node* found = findByName(child, name)) return found;
    return nullptr;
}

}  // namespace

PausePopWindow* PausePopWindow::create() { return createAutoreleased<PausePopWindow>(); }

bool PausePopWindow::init() {
    if (!PopWindow::init()) return false;
    bindButton("onResumeBtnClicked", [this] { onResumeBtnClicked(); });
    bindButton("onRestartBtnClicked", [this] { onRestartBtnClicked(); });
    bindButton("onExitBtnClicked", [this] { onExitBtnClicked(); });
    return true;
}

PausePopWindow* PausePopWindow::node(GameNode* game) {
    auto* window = fromLayout<PausePopWindow>("PausePopWindow", "PausePopWindow",
                                              PausePopWindowLoader::loader(), "ccb/PausePopWindow.ccbi");
    window->m_pGame = game;
    window->m_pRestartItem = findByName(window, kRestartItemName);
    if (game && game->isPvp() && window->m_pRestartItem) {
        window->m_pRestartItem->setVisible(false);
        // Enabling belongs to MenuItem, while the lookup by name can return any node type; a node
        // of another type is only hidden.
        if (auto* item = dynamic_cast<MenuItem*>(window->m_pRestartItem)) item->setEnabled(false);
    }
    return window;
}

void PausePopWindow::onEnter() {
    PopWindow::onEnter();
    PlatFormUtil::showAd();
}

// A button and the back key in the same frame must not act twice.
void PausePopWindow::onResumeBtnClicked() {
    if (m_bClosed) return;
    m_bClosed = true;
    RefPtr<PausePopWindow> keep(this);  // removing it may drop the last reference
    PlatFormUtil::hideAd();
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    if (m_pGame) m_pGame->setGameState(kGameStateRacing);
    removeFromParent();
}

void PausePopWindow::onRestartBtnClicked() {
    if (m_bClosed) return;
    // Tested before m_bClosed is set, so a refused restart leaves the window open and resume and
    // exit still work.
    if (m_pGame && m_pGame->isPvp()) {
        log("PausePopWindow: no restart in a PvP race");
        return;
    }
    m_bClosed = true;
    // Keeps this window alive until the handler returns, even if restartGame() or the removal
    // drops the other references.
    RefPtr<PausePopWindow> keep(this);
    PlatFormUtil::hideAd();
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    if (m_pGame) m_pGame->restartGame();
    removeFromParent();
}

void PausePopWindow::onExitBtnClicked() {
    if (m_bClosed) return;
    m_bClosed = true;
    RefPtr<PausePopWindow> keep(this);
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    // The run ends as if by the rules, with whatever reason text it has; the banner stays for the
    // game-over pop-up.
    if (m_pGame) m_pGame->setGameState(kGameStateEnding);
    removeFromParent();
}
