// Replacing the race scene while its world is full of bodies, joints, contacts, queued removals and
// registered obstacles must not reach freed memory (run under AddressSanitizer to see it).
#include <gtest/gtest.h>

#include "game/levelsvg/RaceTestSupport.h"

using namespace racetest;
using kengine::Director;

namespace {

struct Seen {
    int destroyed = 0;
    int withBody = 0;
    int withGame = 0;
    int ends = 0;
};
Seen g_seen;

// Behaves like the pickups, bridges and trees: its destructor frees its body while the scene has a world.
class GreedyNode : public ProbeNode {
public:
    static GreedyNode* make(b2Body* body, GameNode* game) {
        auto* n = new GreedyNode();
        n->autorelease();
        n->initWithBody(body, game);
        n->setReportContacts(kReportBeginContact | kReportEndContact);
        game->addBodyNode(n, 0);
        return n;
    }
    ~GreedyNode() override {
        ++g_seen.destroyed;
        if (m_pBody) ++g_seen.withBody;
        if (m_pGame) {
            ++g_seen.withGame;
            if (m_pGame->getWorld() && m_pBody) m_pGame->getWorld()->DestroyBody(m_pBody);
        }
    }
    void endContact(b2Contact*) override { ++g_seen.ends; }
};

b2Body* crate(b2World* w, float x, float y) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(x, y);
    b2Body* b = w->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.4f, 0.4f);
    b->CreateFixture(&box, 1.0f);
    return b;
}

}  // namespace

using GameNodeTeardownTest = RaceTest;

TEST_F(GameNodeTeardownTest, ReplacingTheSceneUnbindsEverythingBeforeTheWorldGoes) {
    g_seen = Seen();
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car);
    b2World* w = g->getWorld();
    std::vector<GreedyNode*> nodes;
    for (int i = 0; i < 6; ++i)
        nodes.push_back(GreedyNode::make(crate(w, 6.0f + i, 5.5f + 0.9f * float(i % 2)), g));
    b2RevoluteJointDef rj;
    rj.Initialize(nodes[0]->getBody(), nodes[1]->getBody(), nodes[0]->getBody()->GetPosition());
    w->CreateJoint(&rj);
    nodes[2]->setTouchable(true);
    g->addActivatedNode(nodes[3], kengine::Vec2(400, 0));
    g->addBonusNode(nodes[4], kengine::Vec2(400, 0));
    g->removeB2Body(nodes[5]->getBody());
    g->setGameState(kGameStateRacing);
    for (int i = 0; i < 30; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    ASSERT_GT(w->GetContactCount(), 0);
    // Hold a drag on the touchable crate.
    b2Vec2 p = nodes[2]->getBody()->GetPosition();
    kengine::Vec2 layer = g->getGameLayer()->convertToWorldSpace(kengine::Vec2(p.x * 48, p.y * 48));
    auto t = touchAt(layer.x, layer.y);
    g->ccTouchBegan(t.get());
    ASSERT_NE(g->getMouseJoint(), nullptr);
    int endsBefore = g_seen.ends;

    kengine::Scene* next = kengine::Scene::create();
    Director::getInstance()->replaceScene(next);
    Director::getInstance()->mainLoop(1.0f / 60);
    Director::getInstance()->mainLoop(1.0f / 60);
    kengine::AutoreleasePool::instance().clear();

    EXPECT_EQ(g_seen.destroyed, 6);
    EXPECT_EQ(g_seen.withBody, 0);
    EXPECT_EQ(g_seen.withGame, 0);
    EXPECT_EQ(g_seen.ends, endsBefore);  // no contact callback during the teardown
    ASSERT_NE(Director::getInstance()->getRunningScene(), nullptr);
    EXPECT_EQ(Director::getInstance()->getRunningScene(), next);
}
