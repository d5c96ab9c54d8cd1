// IcicleNode: an icicle (level object "ice", type 6) hanging from the upper end of the line the level
// draws: slim pieces held by locked hinges under a fixed anchor. When the car touches it, every hinge
// whose last impulse exceeds its threshold snaps and every piece from there down stops colliding with
// anything and drops out of the world. Thresholds come from the obstacle parameter row named by the
// level's "value". Its pieces can be dragged with a finger (touchable). Built inactive; the race scene
// switches it on near the car.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/scene/Sprite.h"
#include "game/bodynode/BodyNode.h"

class b2Joint;

struct IcicleNodeInfo {
    b2Joint* joint = nullptr;  // to the piece above (the anchor for the first); null once broken
    bool breakPending = false;
    bool broken = false;
    bool released = false;
    float breakForce = 0;
    int index = 0;  // 0 for the top piece, counting downwards
};

struct IcicleSpriteInfo {
    kengine::RefPtr<kengine::Sprite> sprite;  // in the world layer
    float life = 255;
    bool remove = false;
};

class IcicleNode : public BodyNode {
public:
    static IcicleNode* create();
    ~IcicleNode() override;

    void update(float dt) override;
    // A body without a line, or a missing parameter row, is left as drawn (logged).
    bool initWithBody(b2Body* body, RaceWorld* game) override;
    void setParameters(const BodyNodeParams& params) override;
    void startDisappear(bool remove) override;
    void touchedByHero() override;
    int getBodyNodeType() override { return kBodyNodeTypeIcicle; }
    void setActive(bool active) override;
    bool getActiveFlag() override { return m_bActive; }
    kengine::Vec2 getActiveNeedPosition() override { return m_activePosition; }
    void removeBodyNode() override;

    const std::string& getParamKey() const { return m_strParamKey; }

    // Pieces below the first: truncate((length − 0.75) / 0.75 + 0.5).
    static int lowerPieceCountFor(float length);
    // The picture of piece index of count pieces in theme.
    static std::string pictureFor(const std::string& theme, int index, int count);

    // Pieces top to bottom (creation order).
    const std::vector<b2Body*>& getPieces() const { return m_vecPieces; }
    const std::map<b2Body*, IcicleNodeInfo>& getParts() const { return m_mapParts; }
    const std::map<b2Body*, IcicleSpriteInfo>& getSprites() const { return m_spriteMap; }
    b2Body* getTopAnchor() const { return m_pTopAnchor; }

private:
    void releasePieces(int fromIndex);
    b2World* world() const;

    std::string m_strParamKey = "default";
    std::map<b2Body*, IcicleNodeInfo> m_mapParts;
    std::map<b2Body*, IcicleSpriteInfo> m_spriteMap;
    // The pieces with a sprite and that sprite (held by m_spriteMap), walked every frame without the map.
    std::vector<std::pair<b2Body*, kengine::Sprite*>> m_vecPosedSprites;
    std::vector<b2Body*> m_vecPieces;
    b2Body* m_pTopAnchor = nullptr;
    kengine::Vec2 m_activePosition;
    bool m_bActive = true;
};
