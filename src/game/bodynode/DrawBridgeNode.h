// DrawBridgeNode: a drawbridge (level object "drawbridge", type 10) — one board hinged at the lower end
// of the line the level draws, swinging only against a braking motor, so a raised board sinks slowly
// across a gap once its physics is switched on. The level's "value" picks the board: 0 (or none) a
// 5.33 m board, 1 an 8 m board, anything else the drawn length. The board is the level body itself.
#pragma once

#include "engine/base/Ref.h"
#include "engine/scene/Sprite.h"
#include "game/bodynode/BodyNode.h"

class DrawBridgeNode : public BodyNode {
public:
    static DrawBridgeNode* create();
    ~DrawBridgeNode() override;

    void update(float dt) override;
    bool initWithBody(b2Body* body, RaceWorld* game) override;
    void setParameters(const BodyNodeParams& params) override;
    // The board went with the level body: the node leaves the world layer.
    void startDisappear(bool remove) override;
    int getBodyNodeType() override { return kBodyNodeTypeDrawBridge; }
    void setActive(bool active) override;
    bool getActiveFlag() override { return m_bActive; }
    kengine::Vec2 getActiveNeedPosition() override { return m_activePosition; }
    void removeBodyNode() override;

    // The board's length for a kind: 5.33 m, 8 m, or the drawn length.
    static float boardLengthFor(int kind, float drawnLength);

    int getKind() const { return m_nKind; }
    float getAngle() const { return m_fAngle; }
    const b2Vec2& getCenter() const { return m_center; }
    b2Body* getHingeAnchor() const { return m_pHingeAnchor; }
    b2RevoluteJoint* getHinge() const { return m_pHinge; }
    kengine::Sprite* getSprite() const { return m_pSprite.get(); }

    static constexpr float kBoardHalfThickness = 0.15f;  // metres

private:
    int m_nKind = 0;
    float m_fAngle = 0;  // radians, from the lower end towards the upper
    b2Vec2 m_center{0, 0};
    b2Body* m_pHingeAnchor = nullptr;
    b2RevoluteJoint* m_pHinge = nullptr;
    kengine::RefPtr<kengine::Sprite> m_pSprite;  // in the world layer
    kengine::Vec2 m_activePosition;
    bool m_bActive = true;
};
