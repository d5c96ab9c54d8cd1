// BodyNode: the base of every physics-backed game object — a sprite bound to one Box2D body. While bound,
// the body's user data points at the node (never at anything else), the race scene copies the body's pose
// to the node every frame (properties bit 0) and routes the body's contacts to the node's
// Box2dCollisionProtocol operations that reportContacts asks for. The world owns the body; the scene
// destroys it between steps (RaceWorld::removeB2Body), then clears the node's body with setBody(nullptr)
// and calls startDisappear(true). Subclasses call the base initWithBody first, then set their own
// contact bits, usually replace the fixtures the level gave the body and register in the scene's lists.
#pragma once

#include <box2d/box2d.h>

#include "engine/base/Types.h"
#include "engine/render/Texture2D.h"  // subclasses destroy the sprite's texture reference inline
#include "engine/scene/Sprite.h"
#include "game/bodynode/BodyNodeParams.h"
#include "game/bodynode/Box2dCollisionProtocol.h"

class RaceWorld;

// Type numbers other objects test (getBodyNodeType) to tell what they touched.
enum BodyNodeType {
    kBodyNodeTypeBase = 0,  // BodyNode itself, BonusNode, EndNode, StickNode
    kBodyNodeTypeTerrain = 1,
    kBodyNodeTypeBridge = 2,
    kBodyNodeTypeBridge2 = 3,
    kBodyNodeTypeTree = 4,
    kBodyNodeTypeStone = 5,  // reserved: no such node, still listed by the car's ground test
    kBodyNodeTypeIcicle = 6,
    kBodyNodeTypeWheel = 8,
    kBodyNodeTypeDeathZone = 9,  // reserved
    kBodyNodeTypeDrawBridge = 10,
    kBodyNodeTypeSeesaw = 11,  // reserved
    kBodyNodeTypeCliffSensor = 12,
    kBodyNodeTypeHeroCar = 13,
    kBodyNodeTypeGas = 14,
    kBodyNodeTypeCoin = 15,
};

// reportContacts bits.
enum {
    kReportBeginContact = 1,
    kReportEndContact = 2,
    kReportPreSolve = 4,
    kReportPostSolve = 8,
};

// properties bits.
enum {
    kBodyNodePropertySyncPose = 1,  // the scene copies the body's position and rotation to the node
};

// Collision filter groups: fixtures of one negative group never collide with each other.
enum {
    kFilterGroupWorldPieces = -1,  // path edges of the level, pieces built in code
    kFilterGroupCarParts = -2,
    kFilterGroupDefault = 0,  // level boxes and circles, sensors
};
constexpr unsigned short kFilterCategoryDefault = 0x0001;
constexpr unsigned short kFilterMaskAll = 0xFFFF;

class BodyNode : public kengine::Sprite, public Box2dCollisionProtocol {
public:
    // A plain node (type 0), autoreleased; bind it with initWithBody.
    static BodyNode* create();
    BodyNode() = default;
    ~BodyNode() override;

    virtual b2Body* getBody() const { return m_pBody; }
    virtual void setBody(b2Body* body) { m_pBody = body; }
    virtual RaceWorld* getGame() const { return m_pGame; }
    virtual void setGame(RaceWorld* game) { m_pGame = game; }
    virtual bool getTouchable() const { return m_bTouchable; }
    virtual void setTouchable(bool touchable) { m_bTouchable = touchable; }
    virtual int getReportContacts() const { return m_nReportContacts; }
    virtual void setReportContacts(int bits) { m_nReportContacts = bits; }
    // Kept for subclasses; nothing reads it.
    virtual int getPreferredParent() const { return m_nPreferredParent; }
    virtual void setPreferredParent(int p) { m_nPreferredParent = p; }
    int getProperties() const { return m_nProperties; }

    // Binds the node to body (whose user data becomes this node) in game. False when the sprite cannot
    // be initialised. Resets touchable, contact bits, preferred parent (3) and properties (1).
    virtual bool initWithBody(b2Body* body, RaceWorld* game);
    // The level object's parameters from the level file's "game_data"; the base reads none.
    virtual void setParameters(const BodyNodeParams& params);
    // Called after the scene destroyed the node's body; subclasses hide or animate the node away.
    virtual void startDisappear(bool remove);
    // Called by the car, its wheels and its stick, after the step, while they touch this node.
    virtual void touchedByHero();
    virtual int getBodyNodeType() { return kBodyNodeTypeBase; }
    // Distance activation (GameNode::updateBodyNodeActiveFlag); subclasses switch their bodies.
    virtual void setActive(bool active);
    virtual bool getActiveFlag() { return true; }
    virtual kengine::Vec2 getActiveNeedPosition() { return kengine::Vec2(); }
    // Subclasses queue their bodies with RaceWorld::removeB2Body.
    virtual void removeBodyNode();
    virtual void reset();

    // Destroys every fixture of body (subclasses replace the level's shapes with their own).
    void destroyAllFixturesFromBody(b2Body* body);

    // The node a body's user data names, or null.
    static BodyNode* fromBody(const b2Body* body) {
        return body ? reinterpret_cast<BodyNode*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
    }
    // Terrain and the two plank bridges: what ground ray casts accept.
    static bool isGroundType(int type) {
        return type >= kBodyNodeTypeTerrain && type <= kBodyNodeTypeBridge2;
    }

protected:
    // The pickups, the finish line and the cliff sensors: no contact callbacks, preferred parent 2, not
    // touchable, and the body's level shapes replaced by one static sensor of this shape (friction 0.2,
    // the default filter). levelAngle also turns the body upright.
    void becomeStaticSensor(b2Body* body, const b2Shape& shape, bool levelAngle);

    b2Body* m_pBody = nullptr;     // not owned: the world owns bodies
    RaceWorld* m_pGame = nullptr;  // the race the node is in; not owned
    bool m_bTouchable = false;
    int m_nReportContacts = 0;
    int m_nPreferredParent = 3;
    int m_nProperties = kBodyNodePropertySyncPose;
};
