// The head-to-head lobby: the player's running matches as a vertical list (one PvpItemNode per match,
// right of the left button column), a new-match button, the Facebook invitation and rank buttons, and
// back to map selection. Entering it registers the player's name first when there is none, then sends
// the replays still in the unsent queue, one by one, and then asks the server for the matches; a
// waiting indicator covers the list area (right of x = 300) until an answer comes. A row's play button
// downloads what the race needs and starts it. Leaving clears every request's listener and the social
// plug-in's delegate, so late answers reach no screen.
//
// While it is open the lobby asks again by itself (every 5 s, doubling after failures up to 60 s, never
// while a request is in flight or a touch is down), updating rows in place and keeping the scroll
// position. Every failure is said in one status line under the list; a failed upload pauses the queue
// (5 s doubling to 5 min, or the server's Retry-After) while the matches are still asked for, so nothing
// stalls. After New Match found nobody yet, a line says that an opponent is being looked for.
// Layout "ccb/MultiLayer.ccbi" (custom class "MultiLayer"; selectors "onBackBtnClicked",
// "onNewBtnClicked", "onFBBtnClicked", "onRankBtnClicked").
#pragma once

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
#include "protocol/PvpEntry.h"

namespace kengine {
class ControlButton;
class LabelTTF;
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
    // Asking again by itself: every kRefreshInterval s, doubling after each failed answer up to
    // kRefreshMax.
    static constexpr float kRefreshInterval = 5.0f;
    static constexpr float kRefreshMax = 60.0f;
    // The upload queue's pause after a failed upload: doubling from kUploadPauseFirst up to
    // kUploadPauseMax, longer when the server's Retry-After asks so (at most kRetryAfterMax).
    static constexpr float kUploadPauseFirst = 5.0f;
    static constexpr float kUploadPauseMax = 300.0f;
    static constexpr float kRetryAfterMax = 3600.0f;

    // Reads "ccb/MultiLayer.ccbi", keeps the car key and puts the lobby into a new scene.
    static kengine::Scene* scene(const std::string& carKey);
    static MultiLayer* create();
    bool init() override;

    void onEnter() override;
    void onExit() override;

    void pvpQueryResult(std::string text) override;
    void pvpQueryFailed(int code) override;
    void pvpMatchResult(std::string text) override;
    void pvpMatchFailed(int code) override;
    void onUploadReplaySuccess(std::string text) override;
    void onUploadReplayFailed(int pvpId, int round, int code) override;
    void fbSessionCallback(int code, const char* message) override;
    // The name pop-up registered a name: the indicator goes; the next refresh asks for the matches.
    void onPostNameSuccess();
    // True when the entry names a map for its round or the next one that the catalogue lacks.
    static bool checkNewVersion(const PvpEntry& entry);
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
    void startRace(const PvpEntry& entry);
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
    // The status line ("" when all is well) and whether the looking-for-an-opponent line shows.
    const std::string& getStatusText() const { return m_strStatus; }
    bool isLookingForOpponent() const { return m_bLooking; }
    kengine::LabelTTF* getStatusLabel() const { return m_pStatusLabel.get(); }
    kengine::LabelTTF* getLookingLabel() const { return m_pLookingLabel.get(); }
    // Seconds until the next automatic refresh, and left of the upload queue's pause.
    float getRefreshIn() const { return m_fRefreshIn; }
    float getUploadPause() const { return m_fUploadPause; }
    // The line for a failed request: code 0 no answer, 200 an answer that cannot be used, else HTTP.
    static std::string failureText(int code, bool upload);

    // The scene a race starts in (entry, car key); the default is the race scene in its PvP mode, tests
    // replace it.
    static std::function<kengine::Scene*(const PvpEntry& entry, const std::string& carKey)>
        s_raceSceneFactory;

private:
    // Uploads the first queued replay, or asks for the matches when the queue is empty, paused, or its
    // first run waits for a query to settle a refusal.
    void sendQueueOrQuery();
    // The automatic refresh and the upload pause, every frame.
    void tick(float dt);
    void uploadFailed(int code);
    void listAnswered(const std::vector<PvpEntry>& entries);
    void queryFailed(int code);
    void setStatus(const std::string& text, float shownFor = 0);
    void buildList(const std::vector<PvpEntry>& entries);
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
    kengine::RefPtr<kengine::LabelTTF> m_pStatusLabel;
    kengine::RefPtr<kengine::LabelTTF> m_pLookingLabel;
    std::string m_strStatus;
    float m_fStatusLeft = 0;  // > 0: the line goes after this many seconds (news, not a failure)
    float m_fRefreshIn = kRefreshInterval;
    int m_nQueryFailures = 0;
    // The server refused the player's key (401): New Match then opens the name pop-up for a new name.
    bool m_bKeyRefused = false;
    float m_fUploadPause = 0;
    int m_nUploadFailures = 0;
    std::string m_strSentKey;  // the queued run this lobby sent last
    // New Match found nobody yet: the matches listed then, so a new one ends the looking.
    bool m_bLooking = false;
    std::vector<int> m_vecMatchesBeforeLooking;
    // The entries the new-version pop-up was last opened for (a refresh does not reopen it).
    std::vector<PvpEntry> m_vecNewVersionShown;
};

class MultiLayerLoader : public kengine::NodeLoaderFor<MultiLayer> {};
