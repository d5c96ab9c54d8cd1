// One row of the lobby's match list: the opponent's name, this match's wins and losses, and either the
// play button (the player's turn) or a waiting label. Play fetches the opponent's replays the race
// needs (the current round's, and the previous round's when watching comes first), checks every file
// with the replay reader, and then has the lobby start the race. A failed download hides the indicator
// so the player can tap again.
// Layout "ccb/PvpItemNode.ccbi" (custom class "PvpItemNode"; selector "onPlayBtnClicked").
#pragma once

#include <string>
#include <vector>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Node.h"
#include "game/net/DownloadReplay.h"
#include "protocol/PvpEntry.h"

namespace kengine {
class ControlButton;
class LabelBMFont;
class LabelTTF;
}  // namespace kengine
class MultiLayer;

// One download a row waits for.
struct DownloadTaskParam {
    int nPvpId = 0;
    int nRound = 0;
    int nUserId = 0;
};

class PvpItemNode : public kengine::Node,
                    public kengine::MemberVariableAssigner,
                    public kengine::SelectorResolver,
                    public DownloadReplayListener {
public:
    // Reads the layout at parentSize and fills the row from the entry. Never null.
    static PvpItemNode* node(MultiLayer* lobby, const PvpEntry& entry, const kengine::Size& parentSize);
    // The same match's newer entry, shown in place (a refresh); downloads under way carry on.
    void setEntry(const PvpEntry& entry);
    static PvpItemNode* create();
    bool init() override;

    // Names the play button "pvpPlay<index>" and the waiting label "pvpWaiting<index>" (touch scripts).
    void nameControls(int index);
    void onPlayBtnClicked();
    void onDownloadReplaySuccess(std::string tag) override;
    void onDownloadReplayFailed(std::string tag) override;

    kengine::MenuCallback resolveMenuSelector(kengine::Ref*, const std::string& name) override;
    kengine::ControlCallback resolveControlSelector(kengine::Ref*, const std::string& name) override;
    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref*, const std::string& name, kengine::Node* node) override {
        return m_bindings.assign(name, node);
    }

    const PvpEntry& getEntry() const { return m_entry; }
    kengine::LabelTTF* getNameLabel() const { return m_pNameLabel.get(); }
    kengine::LabelBMFont* getWinLabel() const { return m_pWinLabel.get(); }
    kengine::LabelBMFont* getLossLabel() const { return m_pLossLabel.get(); }
    kengine::LabelBMFont* getWaitingLabel() const { return m_pWaitingLabel.get(); }
    kengine::ControlButton* getPlayButton() const { return m_pPlayBtn.get(); }
    const std::vector<DownloadTaskParam>& getPendingDownloads() const { return m_vecTasks; }

private:
    void download(int pvpId, int round, int userId, const std::string& fileName);
    // Every file the race needs reads as a replay; an invalid one has been deleted by the reader.
    bool probeFiles(const std::vector<std::string>& fileNames) const;

    MultiLayer* m_pLobby = nullptr;  // not owned: the lobby owns the list this row is in
    PvpEntry m_entry;
    kengine::RefPtr<kengine::LabelTTF> m_pNameLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pWinLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pLossLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pWaitingLabel;
    kengine::RefPtr<kengine::ControlButton> m_pPlayBtn;
    kengine::MemberBindings m_bindings;
    std::vector<DownloadTaskParam> m_vecTasks;
    std::vector<std::string> m_vecDownloadedFiles;
};

class PvpItemNodeLoader : public kengine::NodeLoaderFor<PvpItemNode> {};
