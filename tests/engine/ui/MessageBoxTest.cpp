#include <gtest/gtest.h>

#include "engine/ui/MenuItem.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/UiTestUtil.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {
class MessageBoxTest : public uitest::SceneTest {
protected:
    uitest::SearchPathScope fonts{testsupport::resourcesDir() + "/"};
};
}  // namespace

TEST_F(MessageBoxTest, LogsShowsModallyAndClosesWithOk) {
    auto* behind = uitest::CatchAllLayer::create(0);
    scene->addChild(behind);
    testsupport::LogCapture logs;
    MessageBoxLayer* box = messageBox("could not reach the server", "Facebook Login Failed");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(logs.contains("could not reach the server"));
    EXPECT_EQ(box->getParent(), scene);

    tap(20, 20);
    EXPECT_EQ(behind->began, 0) << "the box takes every touch";

    MenuItem* ok = box->getOkButton();
    ASSERT_NE(ok, nullptr);
    ASSERT_GT(ok->getContentSize().width, 0);
    const Vec2 centre =
        ok->convertToWorldSpace(Vec2(ok->getContentSize().width / 2, ok->getContentSize().height / 2));
    tap(centre.x, centre.y);
    EXPECT_EQ(box->getParent(), nullptr);
    tap(20, 20);
    EXPECT_EQ(behind->began, 1);
}

TEST(MessageBoxNoSceneTest, WithoutASceneOnlyLogs) {
    Director::getInstance()->reset();
    testsupport::LogCapture logs;
    EXPECT_EQ(messageBox("text", "title"), nullptr);
    EXPECT_TRUE(logs.contains("title"));
}
