// TreeNode: a breakable tree (type 4) placed by the terrain on a vertical line from the ground up to
// its height: a root piece welded to a fixed anchor and trapezoid pieces welded one above the other.
// When the car touches it, every joint whose last impulse exceeds its threshold snaps and everything
// from that piece up comes loose: the loose pieces go to the race scene's release list, tumble onto the
// ground, sink through it after 0.6 s and are removed after 4 s. Thresholds and weld stiffness come
// from the obstacle parameter row named by the terrain's rules. Built inactive; the race scene switches
// it on near the car.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/scene/Sprite.h"
#include "game/bodynode/BodyNode.h"

class b2Joint;

struct TreeNodeInfo {
    b2Joint* joint = nullptr;  // to the piece below (the anchor for the first); null once broken
    bool breakPending = false;
    bool broken = false;
    bool released = false;
    float breakForce = 0;
    int index = 0;  // 0 for the root piece, counting upwards
};

struct TreeSpriteInfo {
    kengine::RefPtr<kengine::Sprite> sprite;  // in the world layer
    float life = 255;
    bool remove = false;
};

class TreeNode : public BodyNode {
public:
    static TreeNode* create();
    ~TreeNode() override;

    void update(float dt) override;
    // Grows the tree along the body's vertical line; a body without a line, or a missing parameter
    // row, leaves the body as it is (logged).
    bool initWithBody(b2Body* body, RaceWorld* game) override;
    void startDisappear(bool remove) override;
    void touchedByHero() override;
    int getBodyNodeType() override { return kBodyNodeTypeTree; }
    void setActive(bool active) override;
    bool getActiveFlag() override { return m_bActive; }
    kengine::Vec2 getActiveNeedPosition() override { return m_activePosition; }
    void removeBodyNode() override;
    void beginContact(b2Contact*) override {}
    void endContact(b2Contact*) override {}
    void postSolveContact(b2Contact*, const b2ContactImpulse*) override {}

    void setParamKey(const std::string& key) { m_strParamKey = key; }
    const std::string& getParamKey() const { return m_strParamKey; }

    // --- the race scene's release list
    // Stores a loose piece's fading life (0–255, shown as its opacity) and whether its sprite goes.
    void setTreeBodyLife(b2Body* piece, float life, bool remove);
    // A loose piece's time is up: it leaves the tree and its sprite leaves the world layer.
    void removeLeafNode(b2Body* piece);
    // Gives every fixture of body the filter {category, mask, group}.
    static void modifyFilterGroup(b2Body* body, int group, int category, int mask);

    // truncate((height − 0.95) / 0.6 + 0.5) pieces above the root piece.
    static int upperPieceCountFor(float height);
    // The picture of piece index of count pieces in theme.
    static std::string pictureFor(const std::string& theme, int index, int count);

    // Pieces bottom to top (creation order).
    const std::vector<b2Body*>& getPieces() const { return m_vecPieces; }
    const std::map<b2Body*, TreeNodeInfo>& getParts() const { return m_mapParts; }
    const std::map<b2Body*, TreeSpriteInfo>& getSprites() const { return m_treeSpriteMap; }
    b2Body* getRootAnchor() const { return m_pRootAnchor; }

private:
    void releasePieces(int fromIndex);
    b2World* world() const;

    std::string m_strParamKey = "default";
    std::map<b2Body*, TreeNodeInfo> m_mapParts;
    std::map<b2Body*, TreeSpriteInfo> m_treeSpriteMap;
    std::vector<b2Body*> m_vecPieces;  // creation order, for the sprite offsets and for breaking
    b2Body* m_pRootAnchor = nullptr;
    kengine::Vec2 m_activePosition;
    bool m_bActive = true;
};
