// The share pop-up of a player's own level (F6 in a --level race): a name for the level typed in a box
// of the name pop-up's look, then Share uploads the file with that name and the race's theme. The line
// under the box says what happened: the level's id and web address, or the server's first error. Modal
// (priority -128, the box at -129 first); the back key and Cancel close it.
#pragma once

#include <string>

#include "engine/scene/Layer.h"
#include "engine/ui/EditBox.h"
#include "game/app/BackButtonHandler.h"

namespace kengine {
class ControlButton;
class LabelTTF;
}  // namespace kengine

class ShareLevelPopWindow : public kengine::Layer,
                            public kengine::EditBoxDelegate,
                            public BackButtonListener {
public:
    static constexpr int kTouchPriority = -128;
    static constexpr int kInputTouchPriority = -129;
    static constexpr int kMaxNameLength = 40;

    // path: the level file; theme: the theme it is raced in ("country"). Never null.
    static ShareLevelPopWindow* node(const std::string& path, const std::string& theme);
    bool init() override;
    void onEnter() override;
    void onExit() override;
    void registerWithTouchDispatcher() override;
    bool ccTouchBegan(kengine::Touch*) override { return true; }
    void onBackButtonPressedCallback() override { close(); }
    void editBoxReturn(kengine::EditBox*) override { onShare(); }

    void onShare();
    void close();
    kengine::EditBox* getInputBox() const { return m_pEditBox; }
    kengine::LabelTTF* getStatusLabel() const { return m_pStatus; }
    // The id of the level once shared, else empty.
    const std::string& getSharedId() const { return m_strSharedId; }

private:
    std::string m_strPath, m_strTheme, m_strSharedId;
    kengine::EditBox* m_pEditBox = nullptr;  // children
    kengine::LabelTTF* m_pStatus = nullptr;
    kengine::ControlButton* m_pShareBtn = nullptr;
    bool m_bBusy = false;
};
