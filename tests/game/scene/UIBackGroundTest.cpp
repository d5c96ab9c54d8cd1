#include <gtest/gtest.h>

#include <memory>

#include "engine/base/FileUtils.h"
#include "engine/layout/LayoutReader.h"
#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "game/scene/UIBackGroundLayer.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

UIBackGroundLayer* read(LayoutReader& reader, const std::string& json) {
    return dynamic_cast<UIBackGroundLayer*>(
        reader.readNodeGraphFromString(json, "clouds.ccbi", nullptr, Size(1136, 640)));
}

class UIBackGroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        Director::getInstance()->setDesignResolutionSize(1136, 640);
        NodeLoaderLibrary* library = NodeLoaderLibrary::newDefaultLibrary();
        library->registerNodeLoader("UIBackGroundLayer", UIBackGroundLayerLoader::loader());
        reader = std::make_unique<LayoutReader>(library);
    }
    void TearDown() override {
        reader.reset();
        Director::getInstance()->reset();
    }
    std::unique_ptr<LayoutReader> reader;
};

}  // namespace

TEST_F(UIBackGroundTest, EachCloudDriftsAtItsOwnSpeedPerFrameAndWrapsOncePastTheWindow) {
    // Clouds 200 wide on a window 1136 wide: put back to -200 once x passes 1336.
    UIBackGroundLayer* layer =
        read(*reader, R"({"root": {"type": "layer", "class": "UIBackGroundLayer", "children": [
        {"type": "node", "member": "m_pClound1", "contentSize": [200, 80], "position": [1335.3, 500]},
        {"type": "node", "member": "m_pClound2", "contentSize": [200, 80], "position": [1335.0, 450]},
        {"type": "node", "member": "m_pClound3", "contentSize": [200, 80], "position": [100, 400]},
        {"type": "node", "member": "m_pClound4", "contentSize": [200, 80], "position": [-200, 350]}]}})");
    ASSERT_NE(layer, nullptr);
    struct Case {
        int cloud;
        float x, y;
    } afterOneFrame[] = {
        {0, -200.0f, 500},  // 1336.1 has passed 1336
        {1, 1336.0f, 450},  // exactly 1336 has not
        {2, 101.1f, 400},   // 1.1 points
        {3, -198.8f, 350},  // 1.2 points
    };
    layer->update(0.5f);  // a long frame moves the clouds no further
    for (const Case& c : afterOneFrame) {
        Node* cloud = layer->getCloud(c.cloud);
        ASSERT_NE(cloud, nullptr) << c.cloud;
        EXPECT_NEAR(cloud->getPositionX(), c.x, 1e-3) << "cloud " << c.cloud + 1;
        EXPECT_EQ(cloud->getPositionY(), c.y) << "cloud " << c.cloud + 1;
    }
    layer->update(1.0f / 60);
    EXPECT_NEAR(layer->getCloud(0)->getPositionX(), -199.2f, 1e-3);
    EXPECT_EQ(layer->getCloud(1)->getPositionX(), -200.0f);
}

TEST_F(UIBackGroundTest, TheShippedLayoutBindsFourCloudsAndTheyMoveOnceOnScreen) {
    FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
    testsupport::LogCapture logs;
    Node* root = reader->readNodeGraphFromFile("ccb/UIBackGroundLayer.ccbi", nullptr, Size(1136, 640));
    auto* layer = dynamic_cast<UIBackGroundLayer*>(root);
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(logs.contains("Assert failed")) << "a cloud member is missing";
    Scene* scene = Scene::create();
    scene->addChild(layer);
    Director::getInstance()->runWithScene(scene);
    float x0 = layer->getCloud(3)->getPositionX();
    for (int i = 0; i < 10; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_NEAR(layer->getCloud(3)->getPositionX() - x0, 10 * UIBackGroundLayer::kCloudSpeeds[3], 1e-3);
}
