#include <gtest/gtest.h>

#include "game/bodynode/IcicleNode.h"
#include "game/fillpolygon/WorldTestSupport.h"

using namespace kengine;

namespace {

const char* const kParams =
    "#ICICLEPARAM,,,,\n"
    "key,unused,breakForce1,breakForce2,breakForce3\n"
    "default,1.0,1e9,1e9,1e9\n"
    "brittle,1.0,1e9,-1,1e9\n";

class IcicleNodeTest : public worldtest::WorldTest {
protected:
    IcicleNode* icicle(const b2Vec2& a, const b2Vec2& b, const char* value = nullptr) {
        IcicleNode* n = IcicleNode::create();
        if (value) n->setParameters({{"value", value}});
        n->initWithBody(lineBody(b2Vec2(0, 0), a, b), game());
        game()->addBodyNode(n, 0);
        return n;
    }
    std::vector<std::string> pictures(IcicleNode* n) {
        std::vector<std::string> out;
        for (b2Body* piece : n->getPieces()) {
            Sprite* s = n->getSprites().at(piece).sprite.get();
            for (const char* name : {"rock1_1", "rock1_2", "rock1_3"})
                if (s->getTexture() == TextureCache::getInstance().textureForKey(
                                           std::string(worldtest::kTheme) + "/" + name + ".png"))
                    out.push_back(name);
        }
        return out;
    }
};

}  // namespace

TEST_F(IcicleNodeTest, PieceCountAndPicturesFollowTheLength) {
    struct Case {
        float length;
        std::vector<std::string> pictures;
    };
    const Case cases[] = {
        {3.0f, {"rock1_1", "rock1_2", "rock1_2", "rock1_3"}},
        {1.5f, {"rock1_1", "rock1_3"}},
        {0.8f, {"rock1_3"}},
    };
    float x = 0;
    for (const Case& c : cases) {
        x += 5;
        IcicleNode* n = icicle(b2Vec2(x, 20), b2Vec2(x, 20 - c.length));
        EXPECT_EQ(pictures(n), c.pictures) << c.length;
    }
}

TEST_F(IcicleNodeTest, HangsFromTheUpperEndAndCanBeDragged) {
    testsupport::LogCapture log;
    IcicleNode* n = icicle(b2Vec2(5, 17), b2Vec2(5, 20), "");  // drawn upwards, empty value
    // A well-formed icicle is built without a word in the log (every race with icicles builds several).
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    EXPECT_EQ(n->getBodyNodeType(), 6);
    EXPECT_EQ(n->getParamKey(), "default");
    EXPECT_TRUE(n->getTouchable());
    EXPECT_NEAR(n->getTopAnchor()->GetPosition().y, 20.2f, 1e-5);
    EXPECT_NEAR(n->getPieces().front()->GetPosition().y, 19.825f, 1e-5);
    EXPECT_NEAR(n->getPieces()[1]->GetPosition().y, 19.075f, 1e-5);
    for (b2Joint* j = world()->GetJointList(); j; j = j->GetNext()) {
        auto* hinge = static_cast<b2RevoluteJoint*>(j);
        EXPECT_TRUE(hinge->IsLimitEnabled());
        EXPECT_FLOAT_EQ(hinge->GetLowerLimit(), 0);
        EXPECT_FLOAT_EQ(hinge->GetUpperLimit(), 0);
        EXPECT_FLOAT_EQ(hinge->GetMaxMotorTorque(), 20);
    }
    EXPECT_EQ(game()->getBodyNodePosInfo().size(), 1u);
    EXPECT_EQ(game()->getBodyNodePosInfo()[0].pos, Vec2(5 * 48, 20 * 48));
    EXPECT_FALSE(n->getActiveFlag());
    n->setActive(true);
    step(30);
    EXPECT_NEAR(n->getPieces().back()->GetPosition().x, 5, 0.01f);
}

TEST_F(IcicleNodeTest, ABreakDropsThatPieceAndEverythingBelowThroughEverythingOnce) {
    GameNodeParamLoader::m_instance.loadLines(GameUtil::splitLines(kParams));
    IcicleNode* n = icicle(b2Vec2(5, 20), b2Vec2(5, 17), "brittle");
    n->setActive(true);
    step(1);
    n->touchedByHero();
    EXPECT_TRUE(game()->isTreeCrack());
    for (b2Body* piece : n->getPieces()) {
        const IcicleNodeInfo& info = n->getParts().at(piece);
        const bool loose = info.index >= 2;
        EXPECT_EQ(info.released, loose) << info.index;
        const b2Filter f = piece->GetFixtureList()->GetFilterData();
        EXPECT_EQ(f.categoryBits, loose ? 0 : 0x0001) << info.index;
        EXPECT_EQ(f.maskBits, loose ? 0 : 0xFFFF) << info.index;
    }
    const int joints = world()->GetJointCount();
    game()->clearSoundRequests();
    n->touchedByHero();
    EXPECT_EQ(world()->GetJointCount(), joints);
    EXPECT_FALSE(game()->isTreeCrack());
    // The loose pieces fall out of the world; the sprites follow them.
    const float y = n->getPieces().back()->GetPosition().y;
    step(30);
    n->update(0);
    EXPECT_LT(n->getPieces().back()->GetPosition().y, y - 1);
    EXPECT_NEAR(n->getSprites().at(n->getPieces().back()).sprite->getPositionY(),
                n->getPieces().back()->GetPosition().y * 48, 1e-2);
    EXPECT_NEAR(n->getPieces().front()->GetPosition().y, 19.825f, 0.01f);
}
