#include <gtest/gtest.h>

#include "engine/layout/LayoutReader.h"
#include "engine/layout/LayoutTestSupport.h"
#include "engine/ui/ParticleSystem.h"

using namespace kengine;
using layouttest::LayoutTest;
using layouttest::TestBackground;
using layouttest::TestScreen;

namespace {

const char* kScreen = R"({
  "format": "kestrun-layout",
  "version": 1,
  "root": {
    "type": "layer", "class": "TestScreen",
    "children": [
      {"type": "sprite", "file": "pics/icon.png", "member": "m_pIcon", "position": [10, 20], "anchor": [0, 0],
       "color": [255, 0, 0], "opacity": 128, "rotation": 30, "scale": [2, 3], "zOrder": 5, "tag": 7},
      {"type": "labelBMFont", "member": "m_pTitle", "text": "0.00", "width": 24},
      {"type": "labelTTF", "member": "m_pName", "text": "Kestrun", "font": "Arial", "fontSize": 20},
      {"type": "scale9Sprite", "member": "m_pBg", "file": "pics/cloud.png", "capInsets": [10, 10, 44, 12],
       "contentSize": {"width": 0.5, "height": 0.2, "unit": "fraction"}},
      {"type": "node", "member": "m_pBox", "position": {"x": 0.25, "y": 0.5, "unit": "fraction"},
       "contentSize": [200, 100],
       "children": [
         {"type": "node", "member": "m_pCorner", "position": {"x": 10, "y": 20, "corner": "topRight"}}
       ]},
      {"type": "menu", "children": [
        {"type": "menuItemImage", "member": "m_pPlay", "normal": "pics/button.png", "selected": "pics/button_on.png",
         "selector": "onPlayClicked", "position": [500, 250]}
      ]},
      {"type": "controlButton", "member": "m_pButton", "backgrounds": {"normal": "pics/button.png",
       "highlighted": "pics/button_on.png"}, "preferredSize": [120, 60], "selector": "onButtonClicked",
       "position": [800, 100]},
      {"type": "particleSystem", "member": "m_pDirt", "totalParticles": 50, "emissionRate": 25, "life": 0.4,
       "gravity": [0, -100], "startColor": [1, 0.5, 0, 1], "positionType": "grouped", "active": false}
    ]
  }
})";

}  // namespace

TEST_F(LayoutTest, BuildsTheTreeAndBindsMembersBeforeNodeLoaded) {
    auto* root = dynamic_cast<TestScreen*>(read(kScreen));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getContentSize(), Size(1000, 500)) << "a root layer fills the container";
    EXPECT_EQ(root->loadedCalls, 1);
    EXPECT_EQ(root->loadedNode, root);
    EXPECT_TRUE(root->membersSetWhenLoaded);
    EXPECT_EQ(root->loadedLoader, library->getNodeLoader("TestScreen"));

    ASSERT_TRUE(root->m_pIcon);
    EXPECT_EQ(root->m_pIcon->getParent(), root);
    EXPECT_EQ(root->m_pIcon->getContentSize(), Size(40, 30));
    EXPECT_EQ(root->m_pIcon->getPosition(), Vec2(10, 20));
    EXPECT_EQ(root->m_pIcon->getAnchorPoint(), Vec2(0, 0));
    EXPECT_EQ(root->m_pIcon->getColor(), Color3B(255, 0, 0));
    EXPECT_EQ(root->m_pIcon->getOpacity(), 128);
    EXPECT_EQ(root->m_pIcon->getRotation(), 30);
    EXPECT_EQ(root->m_pIcon->getScaleX(), 2);
    EXPECT_EQ(root->m_pIcon->getScaleY(), 3);
    EXPECT_EQ(root->m_pIcon->getZOrder(), 5);
    EXPECT_EQ(root->m_pIcon->getTag(), 7);

    ASSERT_TRUE(root->m_pTitle);
    EXPECT_EQ(root->m_pTitle->getString(), "0.00");
    EXPECT_EQ(root->m_pTitle->getWidth(), 24);
    ASSERT_TRUE(root->m_pName);
    EXPECT_EQ(root->m_pName->getString(), "Kestrun");
    EXPECT_GT(root->m_pName->getContentSize().width, 0);
    ASSERT_TRUE(root->m_pBg);
    EXPECT_EQ(root->m_pBg->getContentSize(), Size(500, 100));
    EXPECT_EQ(root->m_pBg->getCapInsets(), Rect(10, 10, 44, 12));

    ASSERT_TRUE(root->m_pBox);
    EXPECT_EQ(root->m_pBox->getPosition(), Vec2(250, 250));
    ASSERT_EQ(root->extra.count("m_pCorner"), 1u);
    EXPECT_EQ(root->extra["m_pCorner"]->getPosition(), Vec2(190, 80))
        << "offsets from the parent's top-right";

    ASSERT_TRUE(root->m_pPlay);
    EXPECT_EQ(root->m_pPlay->getContentSize(), Size(90, 40));
    ASSERT_TRUE(root->m_pButton);
    EXPECT_EQ(root->m_pButton->getContentSize(), Size(120, 60));

    auto* dirt = dynamic_cast<ParticleSystem*>(root->extra["m_pDirt"]);
    ASSERT_NE(dirt, nullptr);
    EXPECT_EQ(dirt->getTotalParticles(), 50u);
    EXPECT_EQ(dirt->getEmissionRate(), 25);
    EXPECT_FLOAT_EQ(dirt->getLife(), 0.4f);
    EXPECT_EQ(dirt->getGravity(), Vec2(0, -100));
    EXPECT_EQ(dirt->getPositionType(), ParticlePositionType::Grouped);
    EXPECT_FALSE(dirt->isActive());

    EXPECT_EQ(root->getUserObject(), manager.get()) << "the animation manager is the root's user object";
}

TEST_F(LayoutTest, SelectorsBoundByNameFireFromTouches) {
    auto* root = dynamic_cast<TestScreen*>(read(kScreen));
    ASSERT_NE(root, nullptr);
    scene->addChild(root);
    tap(500, 250);
    EXPECT_EQ(root->playClicks, 1);
    tap(800, 100);
    EXPECT_EQ(root->buttonClicks, 1);
    tap(5, 5);
    EXPECT_EQ(root->playClicks + root->buttonClicks, 2);
}

TEST_F(LayoutTest, UnresolvedSelectorsAndTargetlessBindingsAreReportedNotFatal) {
    testsupport::LogCapture logs;
    Node* root = read(R"({"root": {"type": "node", "children": [
      {"type": "menu", "children": [{"type": "menuItemImage", "normal": "pics/button.png", "selector": "onNothing"}]},
      {"type": "sprite", "member": "m_pLost", "memberTarget": "owner"}
    ]}})");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(logs.contains(
        "ccb/Test.ccbi:2:104: selector \"onNothing\" skipped: its target resolves no selectors"));
    EXPECT_TRUE(logs.contains(
        "ccb/Test.ccbi:3:63: the binding targets the owner, but the file was read without one"));
}

namespace {

// An owner outside the tree that resolves selectors; it can die before the buttons it serves.
struct Owner : Ref, SelectorResolver, MemberVariableAssigner {
    bool init() { return true; }
    MenuCallback resolveMenuSelector(Ref*, const std::string& name) override {
        if (name != "onGo") return {};
        return [this](Ref*) { ++*clicks; };
    }
    bool onAssignMember(Ref*, const std::string& name, Node* node) override {
        if (name != "m_pGo") return false;
        item = static_cast<MenuItem*>(node);
        return true;
    }
    int* clicks = nullptr;
    RefPtr<MenuItem> item;
};

}  // namespace

TEST_F(LayoutTest, ACallbackNeverOutlivesItsTarget) {
    int clicks = 0;
    Owner* owner = createAutoreleased<Owner>();
    owner->retain();
    owner->clicks = &clicks;
    RefPtr<Node> root = read(R"({"root": {"type": "menu", "children": [
      {"type": "menuItemImage", "normal": "pics/button.png", "selector": "onGo", "selectorTarget": "owner",
       "member": "m_pGo", "memberTarget": "owner"}]}})",
                             owner);
    ASSERT_TRUE(root);
    RefPtr<MenuItem> item = owner->item;
    ASSERT_TRUE(item);
    item->activate();
    EXPECT_EQ(clicks, 1);
    owner->item = nullptr;
    owner->release();
    AutoreleasePool::instance().clear();  // the owner is gone; the item is still alive
    item->activate();
    EXPECT_EQ(clicks, 1);
}

TEST_F(LayoutTest, CustomPropertiesReachTheCustomClassWithTheirTypes) {
    testsupport::LogCapture logs;
    auto* root = dynamic_cast<TestBackground*>(read(R"({"root": {
      "type": "layer", "class": "TestBackground",
      "customProperties": {"hill1": 0.5, "cloud1": "0.2;-10;100", "count": 3, "on": true},
      "children": [{"type": "node", "customProperties": {"orphan": 1}}]
    }})"));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->properties.size(), 4u);
    EXPECT_EQ(root->properties.at("hill1").getType(), LayoutValue::Type::Float);
    EXPECT_FLOAT_EQ(root->properties.at("hill1").asFloat(), 0.5f);
    EXPECT_EQ(root->properties.at("cloud1").getType(), LayoutValue::Type::String);
    EXPECT_EQ(root->properties.at("cloud1").asString(), "0.2;-10;100");
    EXPECT_EQ(root->properties.at("count").asInt(), 3);
    EXPECT_TRUE(root->properties.at("on").asBool());
    EXPECT_TRUE(logs.contains("custom property \"orphan\" not taken"));
}

TEST_F(LayoutTest, NestedFileKeepsItsCustomClassMembersAndTimeline) {
    auto* root =
        dynamic_cast<TestScreen*>(read(R"({"root": {"type": "layer", "class": "TestScreen", "children": [
      {"type": "layoutFile", "file": "layout/background.ccbi", "member": "m_pBackground", "position": [5, 6]},
      {"type": "layer", "class": "TestBackground", "member": "m_pInline"}
    ]}})"));
    ASSERT_NE(root, nullptr);
    auto* bg = dynamic_cast<TestBackground*>(root->extra["m_pBackground"]);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->getParent(), root);
    EXPECT_EQ(bg->getPosition(), Vec2(5, 6));
    ASSERT_TRUE(bg->m_pCloud1);
    ASSERT_TRUE(bg->m_pCloud2);
    EXPECT_EQ(bg->m_pCloud2->getPosition(), Vec2(500, 250)) << "fractions of the nested root's container";
    auto* bgManager = dynamic_cast<LayoutAnimationManager*>(bg->getUserObject());
    ASSERT_NE(bgManager, nullptr);
    EXPECT_NE(bgManager, manager.get());
    EXPECT_EQ(bgManager->getRunningSequenceName(), "Drift") << "autoplay";
    bgManager->advance(1);
    EXPECT_EQ(bg->m_pCloud1->getPosition(), Vec2(200, 400));

    // An inline custom class is made by its loader too.
    EXPECT_NE(dynamic_cast<TestBackground*>(root->extra["m_pInline"]), nullptr);
}

TEST_F(LayoutTest, ANestedFileThatIncludesItselfIsCutOff) {
    testsupport::LogCapture logs;
    LayoutReader reader(library.get());
    Node* root = reader.readNodeGraphFromFile("layout/loops.ccbi", nullptr, Size(100, 100));
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(logs.contains("would include itself"));
}

TEST_F(LayoutTest, MissingOrWronglyTypedMembersAreReportedAndLeftEmpty) {
    testsupport::LogCapture logs;
    auto* root =
        dynamic_cast<TestScreen*>(read(R"({"root": {"type": "layer", "class": "TestScreen", "children": [
      {"type": "labelBMFont", "member": "m_pIcon"},
      {"type": "sprite", "file": "pics/icon.png", "member": "m_pTitle"},
      {"type": "labelTTF", "member": "m_pName", "text": "x"}
    ]}})"));
    ASSERT_NE(root, nullptr) << "reading goes on";
    EXPECT_FALSE(root->m_pIcon);
    EXPECT_FALSE(root->m_pTitle);
    EXPECT_TRUE(root->m_pName);
    EXPECT_TRUE(
        logs.contains("Assert failed: LayoutReader: ccb/Test.ccbi: member m_pIcon should be a sprite but is "
                      "a labelBMFont; left unset"));
    EXPECT_TRUE(logs.contains(
        "Assert failed: LayoutReader: ccb/Test.ccbi: member m_pTitle should be a bitmap-font label"));
    for (const char* missing : {"m_pPlay (image menu item)", "m_pButton (control button)",
                                "m_pBg (nine-slice sprite)", "m_pBox (node)"})
        EXPECT_TRUE(logs.contains(std::string("Assert failed: LayoutReader: ccb/Test.ccbi: member ") +
                                  missing + " missing; left unset"))
            << missing;
    EXPECT_FALSE(logs.contains("member m_pName")) << "a member given right is not reported";
}

TEST_F(LayoutTest, MalformedFilesGiveNullAndALineWithThePosition) {
    struct Case {
        const char* text;
        const char* logged;
    } cases[] = {
        {"{\n  \"root\": {\"type\": \"node\",}\n}", "ccb/Test.ccbi:2:27: Missing '}' or object member name"},
        {"{\"root\": {\"type\": \"node\"}} trailing", "ccb/Test.ccbi:1:28: Extra non-whitespace"},
        {"", "ccb/Test.ccbi:1:1:"},
        {"[1, 2]", "ccb/Test.ccbi:1:1: the document is not a JSON object"},
        {"{\"sequences\": []}", "ccb/Test.ccbi:1:1: the document has no \"root\" node object"},
        {"{\n\"root\": {\"type\": \"hovercraft\"}}",
         "ccb/Test.ccbi:2:18: unknown node type \"hovercraft\"; skipped"},
        {"{\"root\": {\"type\": \"node\", \"member\": \"m\", \"memberTarget\": \"owner\", \"x\": {\"y\": "
         "[}}}",
         "ccb/Test.ccbi:1:"},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture logs;
        EXPECT_EQ(read(c.text), nullptr) << c.text;
        EXPECT_TRUE(logs.contains(c.logged)) << c.text << "\n  wanted: " << c.logged
                                             << "\n  got: " << (logs.lines().empty() ? "" : logs.lines()[0]);
    }
    testsupport::LogCapture logs;
    LayoutReader reader(library.get());
    EXPECT_EQ(reader.readNodeGraphFromFile("ccb/NotThere.ccbi"), nullptr);
    EXPECT_TRUE(logs.contains("cannot read ccb/NotThere.ccbi"));
}

TEST_F(LayoutTest, UnknownKindsAndPropertiesAreSkippedWithTheirPosition) {
    testsupport::LogCapture logs;
    Node* root = read(R"({"root": {"type": "node", "children": [
      {"type": "teleporter", "children": [{"type": "node"}]},
      {"type": "sprite", "file": "pics/icon.png", "sparkle": 3, "position": "left", "text": "x"},
      {"type": "node", "tag": 9}
    ]}})");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getChildrenCount(), 2u);
    EXPECT_EQ(root->getChildren()[1]->getTag(), 9);
    EXPECT_EQ(root->getChildren()[0]->getContentSize(), Size(40, 30));
    EXPECT_TRUE(logs.contains("ccb/Test.ccbi:2:16: unknown node type \"teleporter\"; skipped"));
    EXPECT_TRUE(logs.contains("ccb/Test.ccbi:3:62: unknown property \"sparkle\" for a sprite, skipped"));
    EXPECT_TRUE(logs.contains("ccb/Test.ccbi:3:77: expected [x, y] or"));
    EXPECT_TRUE(logs.contains("ccb/Test.ccbi:3:93: unknown property \"text\" for a sprite, skipped"));
}

TEST_F(LayoutTest, NestingBeyondTheJsonLimitIsAnUnreadableFileNotAThrow) {
    testsupport::LogCapture logs;
    LayoutReader reader(library.get());
    std::string text = testsupport::readFile(testsupport::testDataDir() + "/fuzz/layout/nesting-3000.ccbi");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(reader.readNodeGraphFromString(text, "nesting-3000.ccbi", nullptr, Size(100, 100)), nullptr);
    EXPECT_TRUE(logs.contains("nesting-3000.ccbi"));
}

// A layout read again comes from the parsed document: a new node tree each time, and a file that changed
// is read as it is now.
TEST_F(LayoutTest, ReadingAFileAgainBuildsNewNodesAndSeesItsChanges) {
    const std::string file = dir.file("again.ccbi");
    auto layout = [](int tag) {
        return R"({"root": {"type": "node", "children": [{"type": "sprite", "file": "pics/icon.png", "tag": )" +
               std::to_string(tag) + "}]}}";
    };
    ASSERT_TRUE(testsupport::writeFile(file, layout(3)));
    LayoutReader reader(library.get());
    RefPtr<Node> first = reader.readNodeGraphFromFile(file, nullptr, Size(100, 100));
    RefPtr<Node> second = reader.readNodeGraphFromFile(file, nullptr, Size(100, 100));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    ASSERT_EQ(second->getChildren().size(), 1u);
    EXPECT_NE(first->getChildren()[0], second->getChildren()[0]);
    EXPECT_EQ(second->getChildren()[0]->getTag(), 3);
    ASSERT_TRUE(testsupport::writeFile(file, layout(4)));
    RefPtr<Node> changed = reader.readNodeGraphFromFile(file, nullptr, Size(100, 100));
    ASSERT_TRUE(changed && changed->getChildren().size() == 1u);
    EXPECT_EQ(changed->getChildren()[0]->getTag(), 4);
}
