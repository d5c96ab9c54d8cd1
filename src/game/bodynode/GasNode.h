// GasNode: a fuel can (body-node type 14), placed by the terrain. Like a coin, but its sensor is a box
// 1.2 m wide and 8 m tall, and the first touch refuels the car by its value through GameNode::AddGas.
#pragma once

#include "engine/base/Ref.h"
#include "game/bodynode/BonusNode.h"

class GasSprite;

class GasNode : public BonusNode {
public:
    // Autoreleased.
    static GasNode* create();
    GasNode();
    ~GasNode() override;

    bool initWithBody(b2Body* body, RaceWorld* game) override;
    void startDisappear(bool remove) override;
    void touchedByHero() override;
    int getBodyNodeType() override { return kBodyNodeTypeGas; }
    void removeBodyNode() override;

    GasSprite* getSprite() const { return m_pSprite.get(); }

private:
    void removeSpriteImage();

    kengine::RefPtr<GasSprite> m_pSprite;
};
