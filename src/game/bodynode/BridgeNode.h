// BridgeNode: a plank bridge (level object "bridge", type 2) — a sagging chain of 0.6 m planks hinged to
// each other and to two fixed anchors at the ends of the line the level draws (A to B, in that order
// whatever the direction). Its physics stays off until the race scene switches it on as the car comes
// within 1500 pixels; the scene drops it once the car is 2000 pixels past. BridgeNode2 adds rollers.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/scene/Sprite.h"
#include "game/bodynode/BodyNode.h"

class BridgeNode : public BodyNode {
public:
    static BridgeNode* create();
    ~BridgeNode() override;

    void update(float dt) override;
    // Builds the planks from the level body's line; a body without a line is left as drawn.
    bool initWithBody(b2Body* body, RaceWorld* game) override;
    void setParameters(const BodyNodeParams& params) override;
    void startDisappear(bool remove) override;
    int getBodyNodeType() override { return kBodyNodeTypeBridge; }
    void setActive(bool active) override;
    bool getActiveFlag() override { return m_bActive; }
    kengine::Vec2 getActiveNeedPosition() override { return m_activePosition; }
    void removeBodyNode() override;
    void beginContact(b2Contact*) override {}

    // truncate(length / 0.6 + 0.991): a 6 m line gives 10 planks, 5.4 m gives 9.
    static int plankCountFor(float length);

    const std::vector<b2Body*>& getPlanks() const { return m_vecPlanks; }
    b2Body* getLeftAnchor() const { return m_pLeftAnchor; }
    b2Body* getRightAnchor() const { return m_pRightAnchor; }
    const std::string& getBridgeKey() const { return m_strBridgeKey; }
    kengine::Sprite* getPlankSprite(b2Body* plank) const;

    static constexpr float kPlankHalfWidth = 0.3f, kPlankHalfHeight = 0.15f;  // metres

protected:
    // A body and its picture, kept in a vector: every frame walks them all.
    struct BodySprite {
        b2Body* body;
        kengine::RefPtr<kengine::Sprite> sprite;  // may be null
    };
    // The plank chain; false when the level body has no line.
    bool buildPlanks(b2Body* body, RaceWorld* game);
    static void syncSprites(const std::vector<BodySprite>& sprites);
    static kengine::Sprite* spriteOf(const std::vector<BodySprite>& sprites, b2Body* body);
    void destroyBodies(std::vector<b2Body*>& bodies, std::vector<BodySprite>& sprites);
    b2World* world() const;

    std::vector<b2Body*> m_vecPlanks;
    std::vector<BodySprite> m_vecPlankSprites;  // sprites in the world layer
    b2Body* m_pLeftAnchor = nullptr;
    b2Body* m_pRightAnchor = nullptr;
    kengine::Vec2 m_activePosition;
    bool m_bActive = true;
    std::string m_strBridgeKey = "default";
};
