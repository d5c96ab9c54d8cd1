// The moving menu background: four cloud pictures drifting to the right behind the menu screens, each
// at its own fixed speed per frame, wrapping round to the left edge once fully past the right one. The
// layout file ("ccb/UIBackGroundLayer.ccbi", custom class "UIBackGroundLayer") places the clouds and
// binds them as members; the screens read that file nested in their own.
#pragma once

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Layer.h"

class UIBackGroundLayer : public kengine::Layer, public kengine::MemberVariableAssigner {
public:
    static constexpr int kCloudCount = 4;
    // Points per frame, whatever the frame time.
    static constexpr float kCloudSpeeds[kCloudCount] = {0.8f, 1.0f, 1.1f, 1.2f};

    static UIBackGroundLayer* create();
    bool init() override;
    void onEnter() override;
    void update(float dt) override;

    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref*, const std::string& name, kengine::Node* node) override {
        return m_bindings.assign(name, node);
    }

    // Null when the layout gave no such cloud.
    kengine::Node* getCloud(int index) const;

private:
    kengine::RefPtr<kengine::Node> m_pClound1, m_pClound2, m_pClound3, m_pClound4;
    kengine::MemberBindings m_bindings;
};

class UIBackGroundLayerLoader : public kengine::NodeLoaderFor<UIBackGroundLayer> {};
