// CRepPlayer: a ghost car. It reads a replay (CCarGameRepObj), builds a drawn copy of each car driven in
// it (CarLayoutNode) in the node it is handed (the race scene's game layer), behind the hero car, and on
// every physics step places the parts where the replay had them at the current race time. A ghost has no
// bodies and collides with nothing. The probe form only reads the file, to tell whether it is a valid replay.
//
// A ghost that failed to load adds no node and its operations do nothing. The drawn cars are children of
// the game layer; the ghost removes them when it goes.
//
//   auto* ghost = new CRepPlayer("countryside.rep", gameLayer);   // the writable directory's file
//   ghost->setColor(Color3B(20, 120, 0));
//   ghost->updateRepFrame(game->getRaceTime());               // after every step
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "game/util/WorldScale.h"
#include "protocol/CarGameRepObj.h"

class CarLayoutNode;
namespace kengine {
class Node;
}

class CRepPlayer {
public:
    static constexpr uint8_t kGhostOpacity = 150;
    // Two samples further apart than this are a hole in the record (an old file recorded only the
    // first minute, then the finish): the ghost is not slid across it but holds at the earlier one.
    static constexpr float kMaxInterpolatedGap = 1.0f;

    // The ghost form: reads the writable directory's fileName (a file that does not read is deleted);
    // the drawn cars go into parent (not owned; it outlives the ghost).
    CRepPlayer(const std::string& fileName, kengine::Node* parent);
    // The probe form: reads it the same way and builds nothing.
    explicit CRepPlayer(const std::string& fileName);
    // A ghost of a record already read (a replay opened by path, which is never deleted).
    CRepPlayer(const CARGAME::CCarGameRepObj& rep, kengine::Node* parent);
    ~CRepPlayer();
    CRepPlayer(const CRepPlayer&) = delete;
    CRepPlayer& operator=(const CRepPlayer&) = delete;

    // One drawn car per car change, at z −8 in the parent; only the first is visible. A car the
    // catalogue does not know gets no drawn car (the replay still gives its times and progress).
    void initCarLayoutNode();
    // Tints the parts of the first car-components record's drawn car.
    void setColor(const kengine::Color3B& colour);
    void setMyRepFlag(bool mine) { m_bMyRep = mine; }
    // Places the ghost for race time t (seconds; it never moves back in time).
    void updateRepFrame(float raceTime);

    bool isLoaded() const { return m_bLoaded; }
    // The node the drawn cars go in (null for the probe form).
    kengine::Node* getParent() const { return m_pParent; }
    bool isMyRep() const { return m_bMyRep; }
    const CARGAME::CCarGameRepObj& getRepObj() const { return m_repObj; }
    // The ghost's distance from where it started, in metres.
    float getProgress() const { return m_carPosition.x / PTM_RATIO - m_fStartX; }
    // The shown drawn car, or null.
    CarLayoutNode* getShownCarNode() const;
    const kengine::Vec2& getCarPosition() const { return m_carPosition; }
    // True while the ghost holds at a sample because its record has a hole after it (or ends there
    // before the finish): what the HUD marker says.
    bool isRecordEnded() const { return m_bRecordEnded; }

    CARGAME::CCarGameRepObj m_repObj;
    int m_nCurIndex = 0;
    std::map<std::string, CarLayoutNode*> m_mapCarNodes;
    bool m_bLoaded = false;
    kengine::Node* m_pParent = nullptr;  // where the drawn cars go; not owned
    kengine::Vec2 m_carPosition;
    float m_fStartX = 0;
    bool m_bMyRep = false;

private:
    void afterRead();

    // Every drawn car built, the hidden duplicates too, so each is removed again.
    std::vector<kengine::RefPtr<CarLayoutNode>> m_vecBuiltNodes;
    size_t m_nShownCar = 0;
    bool m_bRecordEnded = false;
};
