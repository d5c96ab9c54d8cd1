// The shared levels screen, reached from map selection's SHARED LEVELS (after the car is chosen): the
// server's levels as a vertical list in the lobby's scroll view, one row each (name, author, theme,
// length, record time and holder), sorted new, popular or by name, filtered by a search box (the name
// pop-up's text box; Enter or Search asks again). Loading, an empty list and a failure are said in the
// status line (the lobby's failure wording); a last "More" row asks for the next page. Tapping a row
// downloads the level and its record's run and starts the race; entering the screen sends the runs
// still in the queue. Controls are named for touch scripts: "sharedBack", "sharedSortNew",
// "sharedSortPopular", "sharedSortName", "sharedSearchBox", "sharedSearch", "sharedRow<i>",
// "sharedMore", "sharedStatus".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/scene/Layer.h"
#include "engine/ui/EditBox.h"
#include "game/app/BackButtonHandler.h"
#include "game/net/SharedLevels.h"

namespace kengine {
class ControlButton;
class LabelTTF;
class Scene;
}  // namespace kengine
class ScrollView;

class SharedLevelsLayer : public kengine::Layer, public kengine::EditBoxDelegate, public BackButtonListener {
public:
    static constexpr float kRowHeight = 64.0f;
    static constexpr float kListTop = 150.0f;  // the list's top, below the window's top
    static constexpr float kListBottom = 70.0f;
    static constexpr int kInputTouchPriority = -129;

    static kengine::Scene* scene(const std::string& carKey);
    bool init() override;
    void onEnter() override;
    void onExit() override;
    void onBackButtonPressedCallback() override;
    void editBoxReturn(kengine::EditBox*) override { reload(); }

    // Asks for the first page with the current sort and search text.
    void reload();
    void setSort(SharedLevels::Sort sort);
    void openLevel(int index);

    SharedLevels::Sort getSort() const { return m_eSort; }
    const std::vector<SharedLevels::Level>& getLevels() const { return m_vecLevels; }
    const std::string& getStatusText() const { return m_strStatus; }
    bool isLoading() const { return m_bLoading; }
    ScrollView* getScrollView() const { return m_pScrollView; }

    // The scene a tap races in (level, car key, why it cannot); the default is the race scene, tests
    // replace it.
    static std::function<kengine::Scene*(const SharedLevels::Level&, const std::string&, std::string*)>
        s_raceSceneFactory;

private:
    void requestPage(int page);
    void rebuildRows();
    void setStatus(const std::string& text);
    void sendQueue(std::vector<std::string> ids);

    std::string m_strCarKey;
    SharedLevels::Sort m_eSort = SharedLevels::Sort::New;
    std::string m_strQuery;
    std::vector<SharedLevels::Level> m_vecLevels;
    int m_nNext = -1;
    int m_nGeneration = 0;  // a late answer of an older list is dropped
    bool m_bLoading = false;
    bool m_bOpening = false;
    std::string m_strStatus;
    ScrollView* m_pScrollView = nullptr;  // children
    kengine::Node* m_pContainer = nullptr;
    kengine::EditBox* m_pSearchBox = nullptr;
    kengine::LabelTTF* m_pStatus = nullptr;
    std::vector<kengine::ControlButton*> m_vecSortButtons;
};
