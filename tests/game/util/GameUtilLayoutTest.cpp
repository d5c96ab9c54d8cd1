#include <gtest/gtest.h>

#include "engine/base/FileUtils.h"
#include "engine/layout/NodeLoader.h"
#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

class Banner : public Layer {
public:
    static Banner* create() { return createAutoreleased<Banner>(); }
};

Node* childNamed(Node* parent, const std::string& name) {
    for (Node* n : parent->getChildren())
        if (n->getName() == name) return n;
    return nullptr;
}

class GameUtilLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = FileUtils::getInstance().getSearchPaths();
        FileUtils::getInstance().setSearchPaths({m_dir.path()});
        Director::getInstance()->reset();
        Director::getInstance()->setDesignResolutionSize(1136, 640);
        testsupport::writeFile(m_dir.file("banner.ccbi"),
                               R"({"root": {"type": "layer", "class": "Banner", "children": [
                  {"type": "node", "name": "centre",
                   "position": {"x": 0.5, "y": 0.5, "unit": "fraction"}},
                  {"type": "node", "name": "corner", "position": [10, 20]}]}})");
    }
    void TearDown() override {
        FileUtils::getInstance().setSearchPaths(m_saved);
        Director::getInstance()->reset();
    }
    testsupport::TempDir m_dir;
    std::vector<std::string> m_saved;
};

TEST_F(GameUtilLayoutTest, LoadLayoutNodeReadsTheFileWithTheDefaultKinds) {
    Node* root = GameUtil::loadLayoutNode("banner.ccbi");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<Layer*>(root), nullptr);
    EXPECT_EQ(dynamic_cast<Banner*>(root), nullptr);  // no loader for the custom class: a plain layer
    EXPECT_EQ(root->getChildrenCount(), 2u);
    EXPECT_EQ(GameUtil::loadLayoutNode("missing.ccbi"), nullptr);
    EXPECT_EQ(GameUtil::loadLayoutNode(nullptr), nullptr);
}

TEST_F(GameUtilLayoutTest, LayoutNodeInVisibleUsesTheLoaderAndTheVisibleArea) {
    Node* root = GameUtil::layoutNodeInVisible("Banner", NodeLoaderFor<Banner>::loader(), "banner.ccbi");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<Banner*>(root), nullptr);
    EXPECT_EQ(root->getPosition(), Director::getInstance()->getVisibleOrigin());
    Node* centre = childNamed(root, "centre");
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->getPosition(), Vec2(568, 320));  // fractions of the visible size

    NodeLoaderLibrary* own = NodeLoaderLibrary::newDefaultLibrary();
    Node* again =
        GameUtil::layoutNodeInVisible("Banner", NodeLoaderFor<Banner>::loader(), "banner.ccbi", own);
    EXPECT_NE(dynamic_cast<Banner*>(again), nullptr);
    EXPECT_NE(own->getNodeLoader("Banner"), nullptr);  // registered in the library given
}

}  // namespace
