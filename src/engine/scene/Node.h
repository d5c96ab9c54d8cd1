// The scene-graph node: a transform (position, anchor, rotation clockwise in degrees, scale), a content
// size, a colour and opacity, and an ordered list of children that it owns (retains). Nodes get per-frame
// updates and interval schedules from the Scheduler, and actions from the ActionManager, both keyed by the
// node; a node removed with cleanup drops them all.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace kengine {

class Action;
class Renderer;
class Touch;

class Node : public Ref {
public:
    static Node* create();
    virtual bool init();
    ~Node() override;

    // --- transform
    // Position and rotation are plain stores, not virtual: a race poses hundreds of nodes a frame.
    void setPosition(const Vec2& p) { m_position = p; }
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    const Vec2& getPosition() const { return m_position; }
    void setPositionX(float x) { setPosition(Vec2(x, m_position.y)); }
    void setPositionY(float y) { setPosition(Vec2(m_position.x, y)); }
    float getPositionX() const { return m_position.x; }
    float getPositionY() const { return m_position.y; }

    virtual void setAnchorPoint(const Vec2& a);
    const Vec2& getAnchorPoint() const { return m_anchorPoint; }
    const Vec2& getAnchorPointInPoints() const { return m_anchorPointInPoints; }
    virtual void setContentSize(const Size& s);
    const Size& getContentSize() const { return m_contentSize; }
    // When set, the position names where the bottom-left corner goes, whatever the anchor.
    void ignoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return m_ignoreAnchorPointForPosition; }

    void setRotation(float degreesClockwise) { m_rotation = degreesClockwise; }
    float getRotation() const { return m_rotation; }
    virtual void setScale(float s);
    void setScale(float sx, float sy);
    virtual void setScaleX(float s);
    virtual void setScaleY(float s);
    float getScale() const { return m_scaleX; }
    float getScaleX() const { return m_scaleX; }
    float getScaleY() const { return m_scaleY; }

    virtual void setVisible(bool v) { m_visible = v; }
    bool isVisible() const { return m_visible; }

    // --- colour (used by the drawing nodes; plain nodes pass opacity on when cascading is on)
    virtual void setColor(const Color3B& c) { m_color = c; }
    const Color3B& getColor() const { return m_color; }
    virtual void setOpacity(uint8_t o) { m_opacity = o; }
    uint8_t getOpacity() const { return m_opacity; }
    void setCascadeOpacityEnabled(bool on) { m_cascadeOpacity = on; }
    bool isCascadeOpacityEnabled() const { return m_cascadeOpacity; }
    // Own opacity times every cascading ancestor's, 0–255.
    uint8_t getDisplayedOpacity() const;

    // --- tree
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int zOrder);
    virtual void addChild(Node* child, int zOrder, int tag);
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);
    Node* getChildByTag(int tag) const;
    const std::vector<Node*>& getChildren() const { return m_children; }
    size_t getChildrenCount() const { return m_children.size(); }
    Node* getParent() const { return m_parent; }
    void reorderChild(Node* child, int zOrder);
    int getZOrder() const { return m_zOrder; }
    void setZOrder(int z);
    void setTag(int tag) { m_tag = tag; }
    int getTag() const { return m_tag; }
    void setName(const std::string& n) { m_name = n; }
    const std::string& getName() const { return m_name; }

    // Holds (retains) any object; layout files keep their animation manager here.
    void setUserObject(Ref* obj);
    Ref* getUserObject() const { return m_userObject.get(); }
    void setUserData(void* p) { m_userData = p; }
    void* getUserData() const { return m_userData; }

    // --- lifecycle: called as the node enters or leaves a running scene
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    // Stops actions and schedules of this node and its children.
    virtual void cleanup();
    bool isRunning() const { return m_running; }

    // --- scheduling (lower priority runs first; the scene's own update is 0)
    void scheduleUpdate() { scheduleUpdateWithPriority(0); }
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    virtual void update(float dt);
    static constexpr unsigned kRepeatForever = 0xffffffffu;
    // interval 0 = every frame; repeat = number of calls after the first; delay before the first call.
    void schedule(std::function<void(float)> callback, const std::string& key, float interval = 0,
                  unsigned repeat = kRepeatForever, float delay = 0);
    void scheduleOnce(std::function<void(float)> callback, const std::string& key, float delay);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    void unscheduleAllSelectors();
    void pauseSchedulerAndActions();
    void resumeSchedulerAndActions();

    // --- actions
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    Action* getActionByTag(int tag) const;
    size_t getNumberOfRunningActions() const;

    // --- coordinate conversions
    AffineTransform nodeToParentTransform() const;
    AffineTransform parentToNodeTransform() const { return nodeToParentTransform().inverted(); }
    AffineTransform nodeToWorldTransform() const;
    AffineTransform worldToNodeTransform() const { return nodeToWorldTransform().inverted(); }
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    // Relative to the anchor point.
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
    Vec2 convertTouchToNodeSpace(const Touch* touch) const;
    // Content rectangle in the parent's space.
    Rect boundingBox() const;

    // --- drawing: visit() draws self and children by z-order (negative z below self).
    virtual void visit(Renderer& renderer, const AffineTransform& parentToWorld);
    virtual void draw(Renderer& renderer, const AffineTransform& nodeToWorld);

protected:
    void sortChildrenIfNeeded();
    void insertChild(Node* child, int z);

    Vec2 m_position;
    Vec2 m_anchorPoint;
    Vec2 m_anchorPointInPoints;
    Size m_contentSize;
    float m_rotation = 0;
    float m_scaleX = 1, m_scaleY = 1;
    bool m_visible = true;
    bool m_ignoreAnchorPointForPosition = false;
    Color3B m_color;
    uint8_t m_opacity = 255;
    bool m_cascadeOpacity = false;

    std::vector<Node*> m_children;  // retained
    Node* m_parent = nullptr;       // not owned
    int m_zOrder = 0;
    unsigned m_orderOfArrival = 0;
    bool m_reorderDirty = false;
    int m_tag = -1;
    std::string m_name;
    RefPtr<Ref> m_userObject;
    void* m_userData = nullptr;
    bool m_running = false;
    bool m_updateScheduled = false;
};

}  // namespace kengine
