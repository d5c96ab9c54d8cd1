// The head-to-head lobby: the player's running matches as a vertical list (one PvpItemNode per match,
// right of the left button column), a new-match button, the Facebook invitation and rank buttons, and
// back to map selection. Entering it registers the player's name first when there is none, then sends
// the replays still in the unsent queue, one by one, and then asks the server for the matches; a
// waiting indicator covers the list area (right of x = 300) until an answer comes. A row's play button
// downloads what the race needs and starts it. Leaving clears every request's listener and the social
// plug-in's delegate, so late answers reach no screen.
// Layout "ccb/MultiLayer.ccbi" (custom class "MultiLayer"; selectors "onBackBtnClicked",
// "onNewBtnClicked", "onFBBtnClicked", "onRankBtnClicked").
#pragma once

#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Layer.h"
#include "game/app/BackButtonHandler.h"
#include "game/net/PvpMatch.h"
#include "game/net/PvpQuery.h"
#include "game/net/UploadReplay.h"
#include "game/social/SocialPlugin.h"

namespace kengine {
class ControlButton;
class Scene;
}  // namespace kengine
class LoadingLayer;
class PvpItemNode;
class ScrollView;

class MultiLayer : public kengine::Layer,
                   public kengine::SelectorResolver,
                   public kengine::MemberVariableAssigner,
                   public PvpQueryListener,
                   public UploadReplayListener,
                   public PvpMatchListener,
                   public FacebookDelegate,
                   public BackButtonListener {
public:
    static constexpr float kWaitingLeft = 300.0f;  // the indicator covers everything right of this
    static constexpr float kListLeft = 310.0f;     // the list's left edge
    static constexpr float kListMargin = 320.0f;   // window width minus the list's width
    static constexpr float kRowHeight = 160.0f;    // the height rows are laid out for
    static constexpr int kPopupZOrder = 100;
    static constexpr int kListTouchPriority = -1;  // before the rows' buttons, after pop-ups
    static constexpr float kFadeTime = 0.3f;

    // Reads "ccb/MultiLayer.ccbi", keeps the car key and puts the lobby into a new scene.
    static kengine::Scene* scene(const std::string& carKey);
    static MultiLayer* create();
    bool init() override;

    void onEnter() override;
    void onExit() override;

    void pvpQueryResult(std::string text) override;
    void pvpMatchResult(std::string text) override;
    void onUploadReplaySuccess(std::string text) override;
    void fbSessionCallback(int code, const char* message) override;
    // The name pop-up registered a name: the indicator goes; the matches are asked for on the next
    // entry or new match.
    void onPostNameSuccess();
    // True when the entry names a map for its round or the next one that the catalogue lacks.
    static bool checkNewVersion(const Json::Value& entry);
    void onBackButtonPressedCallback() override { onBackBtnClicked(); }

    void onBackBtnClicked();
    void onNewBtnClicked();
    void onFBBtnClicked();
    void onRankBtnClicked();

    // Used by the rows.
    const std::string& getCarKey() const { return m_strCarKey; }
    void showWaiting(bool on);
    bool isWaiting() const;
    // Starts the entry's next race, unless the map of its round is not a head-to-head map this version
    // knows: then the new-version pop-up opens and the lobby stays.
    void startRace(const Json::Value& entry);
    void showNewVersionPopup();

    kengine::MenuCallback resolveMenuSelector(kengine::Ref*, const std::string& name) override;
    kengine::ControlCallback resolveControlSelector(kengine::Ref*, const std::string& name) override;
    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref*, const std::string& name, kengine::Node* node) override {
        return m_bindings.assign(name, node);
    }

    ScrollView* getScrollView() const { return m_pScrollView.get(); }
    LoadingLayer* getWaitingIndicator() const { return m_pLoading.get(); }
    int getRowCount() const { return int(m_vecRows.size()); }
    PvpItemNode* getRow(int index) const;
    kengine::Node* getScrollContainer() const { return m_pScrollContainer.get(); }
    kengine::ControlButton* getFacebookButton() const { return m_pMultiFaceBook.get(); }
    kengine::ControlButton* getRankButton() const { return m_pMultiRank.get(); }

    // The scene a race starts in (entry, car key); the default is the race scene in its PvP mode, tests
    // replace it.
    static std::function<kengine::Scene*(const Json::Value& entry, const std::string& carKey)>
        s_raceSceneFactory;

private:
    // Uploads the first queued replay, or asks for the matches when the queue is empty.
    void sendQueueOrQuery();
    void buildList(const std::vector<Json::Value>& entries);
    void openInvitation();
    void stopListening();

    std::string m_strCarKey;
    kengine::RefPtr<kengine::Node> m_pScrollContainer;
    kengine::RefPtr<kengine::ControlButton> m_pMultiFaceBook;
    kengine::RefPtr<kengine::ControlButton> m_pMultiRank;
    kengine::RefPtr<LoadingLayer> m_pLoading;
    kengine::RefPtr<ScrollView> m_pScrollView;
    std::vector<kengine::RefPtr<PvpItemNode>> m_vecRows;
    kengine::MemberBindings m_bindings;
    // The queued replay being sent in this visit and how often it was sent (each visit starts over).
    std::string m_strResendKey;
    int m_nResendCount = 0;
};

class MultiLayerLoader : public kengine::NodeLoaderFor<MultiLayer> {};
