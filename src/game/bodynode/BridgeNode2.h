// BridgeNode2: a conveyor bridge (level object "bridge2", type 3) — the plank bridge with a driven
// roller on every second plank (planks 0, 2, 4, …), so the bridge carries the car along. The rollers'
// size, material and motor come from the obstacle parameter row named by the level's "value".
#pragma once

#include <string>
#include <vector>

#include "game/bodynode/BridgeNode.h"

class BridgeNode2 : public BridgeNode {
public:
    static BridgeNode2* create();
    ~BridgeNode2() override;

    void update(float dt) override;
    // A missing parameter row leaves the level body as drawn (logged).
    bool initWithBody(b2Body* body, RaceWorld* game) override;
    void setParameters(const BodyNodeParams& params) override;
    int getBodyNodeType() override { return kBodyNodeTypeBridge2; }
    void setActive(bool active) override;

    const std::string& getParamKey() const { return m_strParamKey; }
    const std::vector<b2Body*>& getRollers() const { return m_vecRollers; }
    kengine::Sprite* getRollerSprite(b2Body* roller) const;

private:
    std::string m_strParamKey = "default";
    std::vector<b2Body*> m_vecRollers;
    std::vector<BodySprite> m_vecRollerSprites;
};
