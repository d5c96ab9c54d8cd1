// EndNode: the finish line of a level (level object "end"; type 0). A tall thin sensor whose position
// becomes the race scene's end point (m_fLevelLength, m_fLevelEndY). When the car comes near, the
// terrain asks the scene to drop it onto the ground, which also plants the finish flag; touching it
// while racing ends the run as finished.
#pragma once

#include "engine/base/Types.h"
#include "game/bodynode/BodyNode.h"

class EndNode : public BodyNode {
public:
    static EndNode* create();

    bool initWithBody(b2Body* body, RaceWorld* game) override;
    void touchedByHero() override;
    void update(float) override {}

    // Drops the end onto the closest terrain or bridge within 100 m below and plants the flag. Runs
    // once: a second call, or one after a missed cast (logged), changes nothing.
    void modifyEndNodePositionY();

    const kengine::Vec2& getPixelPosition() const { return m_pixelPosition; }
    bool isPositionFixed() const { return m_bPositionFixed; }
    kengine::Sprite* getFlag() const { return m_pFlag; }

    static constexpr float kHalfWidth = 0.1f, kHalfHeight = 5.0f;  // metres
    static constexpr float kHeightOverGround = 2.5f;               // metres
    static constexpr const char* kFlagPicture = "ui/flag.png";

private:
    void storeEndPoint(const b2Vec2& p);

    kengine::Vec2 m_pixelPosition;
    bool m_bPositionFixed = false;
    kengine::Sprite* m_pFlag = nullptr;  // a child of the world layer
};
