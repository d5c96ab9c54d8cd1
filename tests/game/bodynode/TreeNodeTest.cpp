#include <gtest/gtest.h>

#include "game/bodynode/TreeNode.h"
#include "game/fillpolygon/WorldTestSupport.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

// Thresholds per joint index: huge holds, negative always breaks.
const char* const kBreakAtTwo =
    "#TREEPARAMS,,,,,,,\n"
    "key,breakForce0,breakForce1,breakForce2,breakForce3,weldDamping,weldFrequency,rootDensity\n"
    "sturdy,1e9,1e9,1e9,1e9,0.7,12,1.2\n"
    "breaksAtTwo,1e9,1e9,-1,1e9,0.7,12,1.2\n";

class TreeNodeTest : public worldtest::WorldTest {
protected:
    // A tree as the terrain grows one: a vertical line from the ground at (x, 2) up by height.
    TreeNode* tree(float height, const char* key = "sturdy", float x = 10) {
        TreeNode* t = TreeNode::create();
        t->setParamKey(key);
        t->initWithBody(lineBody(b2Vec2(0, 0), b2Vec2(x, 2), b2Vec2(x, 2 + height)), game());
        game()->addBodyNode(t, 0);
        return t;
    }
    std::vector<std::string> pictures(TreeNode* t) {
        std::vector<std::string> out;
        for (b2Body* piece : t->getPieces()) {
            Sprite* s = t->getSprites().at(piece).sprite.get();
            for (const char* name : {"tree_root", "tree_bottom", "tree_middle", "tree_top"})
                if (s && s->getTexture() == TextureCache::getInstance().textureForKey(
                                                std::string(worldtest::kTheme) + "/" + name + ".png"))
                    out.push_back(name);
        }
        return out;
    }
};

}  // namespace

TEST_F(TreeNodeTest, PieceCountAndPicturesFollowTheHeight) {
    struct Case {
        float height;
        std::vector<std::string> pictures;
    };
    const Case cases[] = {
        {1.0f, {"tree_root"}},
        {1.5f, {"tree_root", "tree_top"}},
        {2.15f, {"tree_root", "tree_bottom", "tree_top"}},
        {3.4f, {"tree_root", "tree_bottom", "tree_middle", "tree_middle", "tree_top"}},
    };
    float x = 0;
    for (const Case& c : cases) {
        TreeNode* t = tree(c.height, "sturdy", x += 10);
        EXPECT_EQ(pictures(t), c.pictures) << c.height;
        EXPECT_EQ(t->getParts().size(), c.pictures.size()) << c.height;
        for (b2Body* piece : t->getPieces()) {
            const int index = t->getParts().at(piece).index;
            EXPECT_EQ(t->getSprites().at(piece).sprite->getZOrder(), index - 7);
        }
    }
    EXPECT_EQ(TreeNode::upperPieceCountFor(2.15f), 2);
    EXPECT_EQ(TreeNode::upperPieceCountFor(1.0f), 0);
}

TEST_F(TreeNodeTest, GrowsFromTheLowerEndWeldedToItsRoot) {
    TreeNode* t = TreeNode::create();
    t->initWithBody(lineBody(b2Vec2(0, 0), b2Vec2(10, 5), b2Vec2(10, 2)), game());  // drawn downwards
    game()->addBodyNode(t, 0);
    EXPECT_EQ(t->getBodyNodeType(), 4);
    EXPECT_EQ(t->getParamKey(), "default");
    EXPECT_EQ(t->getReportContacts(), 8);
    EXPECT_NEAR(t->getRootAnchor()->GetPosition().y, 1.75f, 1e-5);
    b2Body* root = t->getPieces().front();
    EXPECT_NEAR(root->GetPosition().y, 2.225f, 1e-5);
    EXPECT_FALSE(root->IsEnabled());
    EXPECT_EQ(BodyNode::fromBody(root), t);
    EXPECT_EQ(world()->GetJointCount(), int(t->getPieces().size()));
    ASSERT_EQ(game()->getBodyNodePosInfo().size(), 1u);
    EXPECT_EQ(game()->getBodyNodePosInfo()[0].pos, Vec2(10 * 48, 2 * 48));
    // Standing when switched on.
    t->setActive(true);
    step(60);
    EXPECT_NEAR(t->getPieces().back()->GetAngle(), 0, 0.05f);
}

TEST_F(TreeNodeTest, ABreakReleasesThatPieceAndEverythingAboveOnce) {
    GameNodeParamLoader::m_instance.loadLines(GameUtil::splitLines(kBreakAtTwo));
    TreeNode* t = tree(3.4f, "breaksAtTwo");
    t->setActive(true);
    step(1);
    t->touchedByHero();
    EXPECT_TRUE(game()->isTreeCrack());
    ASSERT_EQ(game()->getReleaseTreeBodyInfo().size(), 3u);  // pieces 2, 3 and 4
    for (b2Body* piece : t->getPieces()) {
        const TreeNodeInfo& info = t->getParts().at(piece);
        const bool loose = info.index >= 2;
        EXPECT_EQ(info.released, loose) << info.index;
        EXPECT_EQ(info.broken, loose) << info.index;
        const b2Filter f = piece->GetFixtureList()->GetFilterData();
        EXPECT_EQ(f.categoryBits, loose ? 0x0010 : 0x0001) << info.index;
        if (loose) {
            EXPECT_EQ(f.maskBits, 0x0001);
            EXPECT_EQ(f.groupIndex, -3);
        }
    }
    const ReleaseTreeBodyInfo& first = game()->getReleaseTreeBodyInfo().front();
    EXPECT_EQ(first.tree, t);
    EXPECT_FLOAT_EQ(first.timer, 0);
    EXPECT_TRUE(first.attached);
    EXPECT_FALSE(first.done);

    game()->clearSoundRequests();
    step(1);
    t->touchedByHero();
    EXPECT_EQ(game()->getReleaseTreeBodyInfo().size(), 3u);
    EXPECT_FALSE(game()->isTreeCrack());
}

TEST_F(TreeNodeTest, LoosePiecesFadeDropThroughAndGo) {
    GameNodeParamLoader::m_instance.loadLines(GameUtil::splitLines(kBreakAtTwo));
    TreeNode* t = tree(3.4f, "breaksAtTwo");
    t->setActive(true);
    step(1);
    t->touchedByHero();
    b2Body* loose = game()->getReleaseTreeBodyInfo().front().piece;
    const int bodies = world()->GetBodyCount();

    step(30);  // 0.5 s: still lands on the ground, still reports touches
    EXPECT_EQ(BodyNode::fromBody(loose), t);
    step(12);  // past 0.6 s
    EXPECT_EQ(BodyNode::fromBody(loose), nullptr);
    const b2Filter f = loose->GetFixtureList()->GetFilterData();
    EXPECT_EQ(f.categoryBits, 0x0010);
    EXPECT_EQ(f.maskBits, 0x0010);
    EXPECT_EQ(f.groupIndex, -1);
    const float life = t->getSprites().at(loose).life;
    EXPECT_NEAR(life, (1 - 42.0f / 60 * 0.25f) * 255, 0.5f);  // 42 steps since it broke
    t->update(0);
    EXPECT_NEAR(t->getSprites().at(loose).sprite->getOpacity(), life, 1.0f);

    step(200);  // past 4 s
    EXPECT_TRUE(game()->getReleaseTreeBodyInfo().empty());
    EXPECT_EQ(world()->GetBodyCount(), bodies - 3);
    EXPECT_EQ(t->getPieces().size(), 2u);
    EXPECT_EQ(t->getSprites().size(), 2u);
    EXPECT_EQ(t->getParts().size(), 2u);
}

TEST_F(TreeNodeTest, SpritesOverlapByTheirPlaceInTheColumn) {
    TreeNode* t = tree(3.4f);
    t->update(0);
    int k = 0;
    for (b2Body* piece : t->getPieces()) {
        Sprite* s = t->getSprites().at(piece).sprite.get();
        EXPECT_NEAR(s->getPositionY(), piece->GetPosition().y * 48 + float(k * (10 - k)), 1e-3) << k;
        EXPECT_NEAR(s->getPositionX(), piece->GetPosition().x * 48, 1e-3) << k;
        ++k;
    }
}

TEST_F(TreeNodeTest, UnknownPiecesAreReportedAndNothingIsErased) {
    TreeNode* t = tree(2.15f);
    b2Body* stranger = body(b2Vec2(0, 0), b2_dynamicBody);
    testsupport::LogCapture logs;
    t->setTreeBodyLife(stranger, 100, true);
    EXPECT_TRUE(logs.contains("TreeNode::setTreeBodyLife -- it == m_treeSpriteMap.end() -- error"));
    t->removeLeafNode(stranger);
    EXPECT_TRUE(logs.contains("TreeNode::removeLeafNode() -- error"));
    EXPECT_EQ(t->getParts().size(), 3u);
    EXPECT_EQ(t->getSprites().size(), 3u);
}

TEST_F(TreeNodeTest, UnknownParameterRowGrowsNoTree) {
    testsupport::LogCapture logs;
    const int bodies = world()->GetBodyCount();
    TreeNode* t = tree(3, "nosuchrow");
    EXPECT_TRUE(t->getPieces().empty());
    EXPECT_EQ(world()->GetBodyCount(), bodies + 1);  // just the line the tree stood on
    EXPECT_TRUE(game()->getBodyNodePosInfo().empty());
}
