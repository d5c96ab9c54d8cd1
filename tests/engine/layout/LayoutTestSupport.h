// Classes and fixtures shared by the layout reader tests: a screen that binds members and resolves
// selectors, a background with its own members and custom properties, and pictures made on the fly.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/LayoutReader.h"
#include "engine/layout/MemberBindings.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Layer.h"
#include "engine/ui/UiTestUtil.h"
#include "support/TestSupport.h"

namespace layouttest {

using namespace kengine;

class TestScreen : public Layer,
                   public MemberVariableAssigner,
                   public SelectorResolver,
                   public NodeLoaderListener {
public:
    static TestScreen* create() { return createAutoreleased<TestScreen>(); }
    bool init() override {
        Layer::init();
        m_bindings.bind("m_pIcon", m_pIcon);
        m_bindings.bind("m_pTitle", m_pTitle);
        m_bindings.bind("m_pName", m_pName);
        m_bindings.bind("m_pPlay", m_pPlay);
        m_bindings.bind("m_pButton", m_pButton);
        m_bindings.bind("m_pBg", m_pBg);
        m_bindings.bind("m_pBox", m_pBox);
        return true;
    }
    std::vector<LayoutMember> layoutMembers(Ref*) const override { return m_bindings.members(); }
    bool onAssignMember(Ref*, const std::string& name, Node* node) override {
        if (m_bindings.assign(name, node)) return true;
        extra[name] = node;
        return true;
    }
    MenuCallback resolveMenuSelector(Ref*, const std::string& name) override {
        if (name == "onPlayClicked") return [this](Ref*) { ++playClicks; };
        return {};
    }
    ControlCallback resolveControlSelector(Ref*, const std::string& name) override {
        if (name == "onButtonClicked") return [this](Ref*, unsigned) { ++buttonClicks; };
        return {};
    }
    void onNodeLoaded(Node* node, NodeLoader* loader) override {
        loadedNode = node;
        loadedLoader = loader;
        membersSetWhenLoaded = m_pIcon && m_pTitle && m_pPlay && m_pButton;
        ++loadedCalls;
    }

    RefPtr<Sprite> m_pIcon;
    RefPtr<LabelBMFont> m_pTitle;
    RefPtr<LabelTTF> m_pName;
    RefPtr<MenuItemImage> m_pPlay;
    RefPtr<ControlButton> m_pButton;
    RefPtr<Scale9Sprite> m_pBg;
    RefPtr<Node> m_pBox;
    std::map<std::string, Node*> extra;
    int playClicks = 0, buttonClicks = 0, loadedCalls = 0;
    bool membersSetWhenLoaded = false;
    Node* loadedNode = nullptr;
    NodeLoader* loadedLoader = nullptr;

private:
    MemberBindings m_bindings;
};

class TestScreenLoader : public NodeLoaderFor<TestScreen> {};

// Takes its clouds as members and every custom property.
class TestBackground : public Layer, public MemberVariableAssigner {
public:
    static TestBackground* create() { return createAutoreleased<TestBackground>(); }
    bool init() override {
        Layer::init();
        m_bindings.bind("m_pCloud1", m_pCloud1);
        m_bindings.bind("m_pCloud2", m_pCloud2);
        return true;
    }
    std::vector<LayoutMember> layoutMembers(Ref* target) const override {
        return target == this ? m_bindings.members() : std::vector<LayoutMember>{};
    }
    bool onAssignMember(Ref*, const std::string& name, Node* node) override {
        return m_bindings.assign(name, node);
    }
    bool onAssignCustomProperty(Ref* target, const std::string& name, const LayoutValue& value) override {
        if (target != this) return false;
        properties.emplace(name, value);
        return true;
    }
    RefPtr<Sprite> m_pCloud1, m_pCloud2;
    std::map<std::string, LayoutValue> properties;

private:
    MemberBindings m_bindings;
};

// A running scene, pictures under "pics/" in a temporary directory, the layout test data and the
// bundled fonts on the search path, and a library that knows the test classes.
class LayoutTest : public uitest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        FileUtils::getInstance().createDirectories(dir.path() + "pics");
        uitest::writePng(dir.file("pics/icon.png"), 40, 30);
        uitest::writePng(dir.file("pics/cloud.png"), 64, 32);
        uitest::writePng(dir.file("pics/button.png"), 90, 40);
        uitest::writePng(dir.file("pics/button_on.png"), 90, 40, 128);
        library = NodeLoaderLibrary::newDefaultLibrary();
        library->registerNodeLoader("TestScreen", createAutoreleased<TestScreenLoader>());
        library->registerNodeLoader("TestBackground", NodeLoaderFor<TestBackground>::loader());
    }
    Node* read(const std::string& json, Ref* owner = nullptr, Size container = Size(1000, 500)) {
        LayoutReader reader(library.get());
        Node* root = reader.readNodeGraphFromString(json, "ccb/Test.ccbi", owner, container);
        manager = reader.getAnimationManager();
        return root;
    }

    testsupport::TempDir dir;
    uitest::SearchPathScope paths{
        {dir.path(), testsupport::testDataDir() + "/", testsupport::resourcesDir() + "/"}};
    RefPtr<NodeLoaderLibrary> library;
    RefPtr<LayoutAnimationManager> manager;
};

}  // namespace layouttest
