#include <gtest/gtest.h>

#include "engine/base/FileUtils.h"
#include "game/bodynode/CarLayoutNode.h"
#include "game/bodynode/CarTestSupport.h"
#include "game/replay/CRepPlayer.h"

using namespace CARGAME;
using kengine::Color3B;
using kengine::FileUtils;
using kengine::Node;
using kengine::Vec2;

namespace {

POSANGLE pose(float x, float y, float angle) {
    POSANGLE p;
    p.pos = Vec2(x, y);
    p.fAngle = angle;
    return p;
}

// Samples of the test car: carBody at (x, 100) turned by angle, the wheels beside it.
REP_POS_SEQUENCE sample(float t, float x, float angle) {
    REP_POS_SEQUENCE s;
    s.fTime = t;
    s.mapPosAngle["carBody"] = pose(x, 100, angle);
    s.mapPosAngle["wheel1"] = pose(x - 40, 80, angle * 2);
    s.mapPosAngle["wheel2"] = pose(x + 40, 80, angle * 3);
    return s;
}

CCarGameRepObj replay(std::vector<REP_POS_SEQUENCE> samples, const std::string& car = "testcar") {
    CCarGameRepObj rep;
    rep.m_strMapKey = "flat";
    rep.m_vecChangeCarTime.push_back({car, 0});
    rep.m_vecCarComponents.push_back({car, {"carBody", "wheel1", "wheel2"}});
    rep.m_vecRepPosSequence = std::move(samples);
    rep.m_fFinishTime = -1;
    return rep;
}

class RepPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldWritable = FileUtils::getInstance().getWritablePath();
        FileUtils::getInstance().setWritablePath(m_dir.path());
    }
    void TearDown() override { FileUtils::getInstance().setWritablePath(m_oldWritable); }

    size_t layerChildren() const { return m_rig.game()->getGameLayer()->getChildren().size(); }
    Node* part(CRepPlayer& ghost, const std::string& name) {
        CarLayoutNode* car = ghost.getShownCarNode();
        return car ? car->getPart(name) : nullptr;
    }

    cartest::CarResources m_res;
    cartest::Rig m_rig{-1};
    testsupport::TempDir m_dir;
    std::string m_oldWritable;
};

}  // namespace

TEST_F(RepPlayerTest, PlacesTheCarBetweenSamplesTurningTheShorterWay) {
    CCarGameRepObj rep = replay({sample(0, 100, 170), sample(0.2f, 140, -170), sample(0.4f, 180, -150)});
    ASSERT_TRUE(rep.write("ghost.rep"));
    size_t before = layerChildren();
    CRepPlayer ghost("ghost.rep", m_rig.game()->getGameLayer());
    ASSERT_TRUE(ghost.isLoaded());
    EXPECT_EQ(layerChildren(), before + 1);
    CarLayoutNode* car = ghost.getShownCarNode();
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->getZOrder(), -8);
    EXPECT_TRUE(car->isVisible());
    ghost.setColor(Color3B(20, 120, 0));
    Node* spoiler = part(ghost, "spoiler");  // a part no sample names stays where its layout put it
    ASSERT_NE(spoiler, nullptr);
    Vec2 spoilerAt = spoiler->getPosition();

    struct Step {
        float t;
        float x, angle;  // carBody
        int index;
    } steps[] = {
        {0.0f, 100, 170, 0},   // exactly the first sample
        {0.1f, 120, 180, 0},   // halfway: through 180°, not through 0°
        {0.3f, 160, -160, 1},  // the next interval
        {5.0f, 180, -150, 2},  // past the last sample: stands on it
        {9.0f, 180, -150, 2},
    };
    for (const Step& s : steps) {
        ghost.updateRepFrame(s.t);
        Node* body = part(ghost, "carBody");
        EXPECT_NEAR(body->getPositionX(), s.x, 1e-3) << "t " << s.t;
        EXPECT_NEAR(std::fabs(std::remainder(body->getRotation() - s.angle, 360.0f)), 0, 1e-3) << "t " << s.t;
        EXPECT_EQ(ghost.m_nCurIndex, s.index) << "t " << s.t;
        EXPECT_EQ(body->getOpacity(), 150);
        EXPECT_EQ(body->getColor(), Color3B(20, 120, 0));
        EXPECT_FLOAT_EQ(ghost.getCarPosition().x, s.x);
    }
    EXPECT_EQ(spoiler->getPosition(), spoilerAt);
    // The start x follows the ghost through the first interval only.
    EXPECT_FLOAT_EQ(ghost.m_fStartX, 120.0f / 48);
    EXPECT_FLOAT_EQ(ghost.getProgress(), 180.0f / 48 - 120.0f / 48);
}

TEST_F(RepPlayerTest, ARaceTimeThatJumpsSeveralSamplesAdvancesPastThemAll) {
    std::vector<REP_POS_SEQUENCE> samples;
    for (int i = 0; i < 10; ++i) samples.push_back(sample(0.2f * i, 100 + 10.0f * i, 0));
    CRepPlayer ghost(replay(samples), m_rig.game()->getGameLayer());
    ghost.updateRepFrame(0);
    ghost.updateRepFrame(1.1f);
    EXPECT_EQ(ghost.m_nCurIndex, 5);
    EXPECT_NEAR(part(ghost, "carBody")->getPositionX(), 155, 1e-3);
}

TEST_F(RepPlayerTest, EqualSampleTimesShowTheLaterSampleAndASingleSampleIsNeverPlaced) {
    CRepPlayer equal(replay({sample(0, 100, 0), sample(0, 300, 0), sample(0.2f, 400, 0)}),
                     m_rig.game()->getGameLayer());
    equal.updateRepFrame(0);
    EXPECT_FLOAT_EQ(part(equal, "carBody")->getPositionX(), 300);

    CRepPlayer single(replay({sample(0, 100, 0)}), m_rig.game()->getGameLayer());
    Vec2 at = part(single, "carBody")->getPosition();
    single.updateRepFrame(0);
    single.updateRepFrame(3);
    EXPECT_EQ(part(single, "carBody")->getPosition(), at);
    EXPECT_EQ(part(single, "carBody")->getOpacity(), 255);
}

TEST_F(RepPlayerTest, AGhostThatDoesNotLoadAddsNothingAndDoesNothing) {
    testsupport::writeFile(m_dir.file("junk.rep"), "not a replay at all");
    for (const char* name : {"junk.rep", "missing.rep"}) {
        size_t before = layerChildren();
        CRepPlayer ghost(name, m_rig.game()->getGameLayer());
        EXPECT_FALSE(ghost.isLoaded()) << name;
        ghost.setColor(Color3B(1, 2, 3));
        ghost.updateRepFrame(1);
        EXPECT_EQ(layerChildren(), before) << name;
        EXPECT_EQ(ghost.getShownCarNode(), nullptr);
    }
    EXPECT_FALSE(FileUtils::getInstance().isFileExist(m_dir.file("junk.rep")));
}

TEST_F(RepPlayerTest, TheProbeBuildsNothingAndTheGhostTakesItsCarAwayWhenItGoes) {
    ASSERT_TRUE(replay({sample(0, 100, 0), sample(0.2f, 110, 0)}).write("ok.rep"));
    size_t before = layerChildren();
    {
        CRepPlayer probe("ok.rep");
        EXPECT_TRUE(probe.isLoaded());
        EXPECT_TRUE(probe.m_mapCarNodes.empty());
    }
    {
        CRepPlayer ghost("ok.rep", m_rig.game()->getGameLayer());
        EXPECT_EQ(layerChildren(), before + 1);
    }
    EXPECT_EQ(layerChildren(), before);
}

TEST_F(RepPlayerTest, ACarTheCatalogueLacksGivesNoDrawnCarButStillProgress) {
    CRepPlayer ghost(replay({sample(0, 96, 0), sample(0.2f, 96, 0), sample(0.4f, 192, 0)}, "hovercraft"),
                     m_rig.game()->getGameLayer());
    ASSERT_TRUE(ghost.isLoaded());
    EXPECT_EQ(ghost.getShownCarNode(), nullptr);
    ghost.setColor(Color3B(120, 20, 0));
    ghost.updateRepFrame(0.1f);
    ghost.updateRepFrame(0.4f);
    EXPECT_FLOAT_EQ(ghost.getProgress(), 2.0f);
}

TEST_F(RepPlayerTest, WithoutAParentNodeAGhostDrawsNothingButStillProgresses) {
    const size_t before = layerChildren();
    CRepPlayer ghost(replay({sample(0, 96, 0), sample(0.2f, 96, 0), sample(0.4f, 192, 0)}), nullptr);
    ASSERT_TRUE(ghost.isLoaded());
    EXPECT_EQ(ghost.getShownCarNode(), nullptr);
    EXPECT_TRUE(ghost.m_mapCarNodes.empty());
    EXPECT_EQ(layerChildren(), before);
    ghost.setColor(Color3B(120, 20, 0));
    ghost.updateRepFrame(0.1f);
    ghost.updateRepFrame(0.4f);
    EXPECT_FLOAT_EQ(ghost.getProgress(), 2.0f);
}
