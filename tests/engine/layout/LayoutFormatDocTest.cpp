// The complete example of the layout format document must read cleanly: no warnings, every member of
// the right kind, every selector resolved.
#include <gtest/gtest.h>

#include <set>

#include "engine/layout/LayoutTestSupport.h"
#include "engine/ui/ParticleSystem.h"

using namespace kengine;

namespace {

class ExamplePopWindow : public Layer, public MemberVariableAssigner, public SelectorResolver {
public:
    static ExamplePopWindow* create() { return createAutoreleased<ExamplePopWindow>(); }
    bool init() override {
        Layer::init();
        m_bindings.bind("m_pPanel", m_pPanel);
        m_bindings.bind("m_pLabelTitle", m_pLabelTitle);
        m_bindings.bind("m_pExitBtn", m_pExitBtn);
        m_bindings.bind("m_pSoundBtn", m_pSoundBtn);
        m_bindings.bind("m_pHintLabel", m_pHintLabel);
        m_bindings.bind("m_pSparkle", m_pSparkle);
        return true;
    }
    std::vector<LayoutMember> layoutMembers(Ref* t) const override {
        return t == this ? m_bindings.members() : std::vector<LayoutMember>{};
    }
    bool onAssignMember(Ref*, const std::string& name, Node* node) override {
        return m_bindings.assign(name, node);
    }
    bool onAssignCustomProperty(Ref*, const std::string& name, const LayoutValue& v) override {
        props.emplace(name, v);
        return true;
    }
    MenuCallback resolveMenuSelector(Ref*, const std::string& name) override {
        static const std::set<std::string> names = {"onResumeBtnClicked", "onRestartBtnClicked",
                                                    "onExitBtnClicked"};
        if (!names.count(name)) return {};
        return [this, name](Ref*) { clicked.push_back(name); };
    }
    ControlCallback resolveControlSelector(Ref*, const std::string& name) override {
        if (name != "onSoundBtnClicked") return {};
        return [this, name](Ref*, unsigned) { clicked.push_back(name); };
    }

    RefPtr<Scale9Sprite> m_pPanel;
    RefPtr<LabelBMFont> m_pLabelTitle;
    RefPtr<MenuItemImage> m_pExitBtn;
    RefPtr<ControlButton> m_pSoundBtn;
    RefPtr<LabelTTF> m_pHintLabel;
    RefPtr<ParticleSystem> m_pSparkle;
    std::map<std::string, LayoutValue> props;
    std::vector<std::string> clicked;

private:
    MemberBindings m_bindings;
};

std::string exampleFromDoc() {
    const std::string doc = testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/docs/layout-format.md");
    const size_t section = doc.find("## Complete example");
    const size_t start = doc.find("```json\n", section);
    const size_t end = doc.find("\n```", start + 8);
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos) return "";
    return doc.substr(start + 8, end - start - 8);
}

class LayoutFormatDocTest : public layouttest::LayoutTest {};

}  // namespace

TEST_F(LayoutFormatDocTest, CompleteExampleReadsCleanly) {
    const std::string example = exampleFromDoc();
    ASSERT_FALSE(example.empty());
    // Every picture it names, a font, and the nested background file.
    FileUtils::getInstance().createDirectories(dir.path() + "ui");
    for (size_t end = example.find(".png\""); end != std::string::npos;
         end = example.find(".png\"", end + 1)) {
        const size_t start = example.rfind('"', end) + 1;
        ASSERT_TRUE(uitest::writePng(dir.file(example.substr(start, end + 4 - start)), 48, 48));
    }
    FileUtils::getInstance().createDirectories(dir.path() + "fonts");
    FileUtils::getInstance().createDirectories(dir.path() + "ccb");
    uitest::writePng(dir.file("fonts/hud_0.png"), 32, 32);
    testsupport::writeFile(
        dir.file("fonts/hud.fnt"),
        "common lineHeight=20 base=16 scaleW=32 scaleH=32 pages=1\npage id=0 file=\"hud_0.png\"\n"
        "char id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=0 xadvance=9 page=0\n");
    testsupport::writeFile(dir.file("ccb/UIBackGroundLayer.ccbi"), R"({"root": {"type": "layer"}})");
    library->registerNodeLoader("ExamplePopWindow", NodeLoaderFor<ExamplePopWindow>::loader());

    testsupport::LogCapture logs;
    auto* root = dynamic_cast<ExamplePopWindow*>(read(example, nullptr, Size(1136, 640)));
    ASSERT_NE(root, nullptr);
    for (const std::string& line : logs.lines()) ADD_FAILURE() << "unexpected log line: " << line;

    EXPECT_TRUE(root->m_pPanel && root->m_pLabelTitle && root->m_pExitBtn && root->m_pSoundBtn &&
                root->m_pHintLabel && root->m_pSparkle);
    EXPECT_EQ(root->props.size(), 2u);
    EXPECT_EQ(root->m_pPanel->getPosition(), Vec2(568, 320));
    EXPECT_EQ(root->m_pLabelTitle->getPosition(), Vec2(260, 310));
    EXPECT_EQ(root->m_pSoundBtn->getPosition(), Vec2(472, 312));
    EXPECT_EQ(root->m_pSoundBtn->getTouchPriority(), -129);
    EXPECT_TRUE(root->m_pHintLabel->isStrokeEnabled());
    EXPECT_FALSE(root->m_pSparkle->isActive());
    EXPECT_EQ(root->getChildrenCount(), 6u);

    root->m_pExitBtn->activate();
    EXPECT_EQ(root->clicked, std::vector<std::string>{"onExitBtnClicked"});

    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->getRunningSequenceName(), "Appear");
    EXPECT_FLOAT_EQ(root->m_pPanel->getScale(), 0.6f);
    manager->advance(0.3f);
    EXPECT_FLOAT_EQ(root->m_pPanel->getScale(), 1);
    EXPECT_EQ(manager->getRunningSequenceName(), "Pulse");
}
