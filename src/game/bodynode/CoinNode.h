// CoinNode: a coin pickup (body-node type 15), placed by the terrain. Its picture (a CoinSprite of its
// value) lives in the race scene's world layer beside it; the first touch by the car disables the
// sensor, pays the value once through GameNode::AddCoin and plays the picture's "TOUCHED" animation.
// The race scene drops it once the car is far past (removeBodyNode, then startDisappear).
#pragma once

#include "engine/base/Ref.h"
#include "game/bodynode/BonusNode.h"

class CoinSprite;

class CoinNode : public BonusNode {
public:
    // Autoreleased; set the value before initWithBody.
    static CoinNode* create();
    ~CoinNode() override;

    bool initWithBody(b2Body* body, RaceWorld* game) override;
    // Leaves the world layer whatever the argument.
    void startDisappear(bool remove) override;
    void touchedByHero() override;
    int getBodyNodeType() override { return kBodyNodeTypeCoin; }
    void removeBodyNode() override;

    CoinSprite* getSprite() const { return m_pSprite.get(); }

private:
    void removeSpriteImage();

    kengine::RefPtr<CoinSprite> m_pSprite;  // a child of the world layer while the coin lives
};
