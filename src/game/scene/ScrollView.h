// ScrollView: the game's scrolling container (map cards, car cards, match and friend lists). A layer
// that shows a window of view size onto a larger container node, moves the container with one finger,
// lets it coast with friction after release, pulls it back when it was dragged past an edge, and clips
// drawing to the window. It shares touches with the screen behind: its handler does not swallow, so a
// press still reaches the buttons and cards under it, until the finger moves more than 10 points from
// where it went down; the view then cancels that touch for every other handler and keeps it alone.
// The mouse wheel (desktop) scrolls the view under the pointer.
//
//   ScrollView* row = ScrollView::create(Size(winWidth, cardHeight), container);
//   row->setDirection(kScrollViewDirectionHorizontal);
//   screen->addChild(row);
#pragma once

#include <functional>
#include <vector>

#include "engine/scene/Layer.h"

namespace kengine {
class Touch;
}

enum ScrollViewDirection {
    kScrollViewDirectionHorizontal = 0,
    kScrollViewDirectionVertical = 1,
    kScrollViewDirectionBoth = 2,
};

class ScrollView : public kengine::Layer {
public:
    // Distance in points a finger must move before the view takes the touch over.
    static constexpr float kTapSlop = 10.0f;
    // Points the content moves per wheel notch.
    static constexpr float kWheelStep = 60.0f;

    // container null: an empty layer. Never null for a usable size.
    static ScrollView* create(const kengine::Size& viewSize, kengine::Node* container = nullptr);
    ScrollView();
    ~ScrollView() override;
    bool init() override { return initWithViewSize(kengine::Size(200, 200), nullptr); }
    bool initWithViewSize(const kengine::Size& viewSize, kengine::Node* container);

    kengine::Node* getContainer() const { return m_pContainer.get(); }
    // Each coordinate clamped between the minimum and maximum offset; animated has no effect.
    void setContentOffset(const kengine::Vec2& offset, bool animated = false);
    kengine::Vec2 getContentOffset() const;
    // (0, 0), and (view - container × scale) per axis (never above 0).
    kengine::Vec2 maxContainerOffset() const { return kengine::Vec2(0, 0); }
    kengine::Vec2 minContainerOffset() const;

    // The visible window: the view's own size.
    void setViewSize(const kengine::Size& size);
    const kengine::Size& getViewSize() const { return m_tViewSize; }
    // The scrolled content's size: the container's size.
    void setContentSize(const kengine::Size& size) override;
    kengine::Size getContainerSize() const;

    // The container goes in as the view's child; anything else goes into the container with anchor (0, 0)
    // counted in its position.
    using kengine::Node::addChild;
    void addChild(kengine::Node* child, int zOrder, int tag) override;

    // The node's bounding box meets the part of the container inside the window.
    bool isNodeVisible(kengine::Node* node) const;
    // The window in world (design) space: its corner converted to world space, sized by the accumulated
    // scale of the view and its ancestors.
    kengine::Rect getViewRect() const;

    // Also forgets the touches it tracked.
    void setTouchEnabled(bool on);
    // Pause or resume the actions and schedules of the container and its direct children.
    void pause();
    void resume();

    int getDirection() const { return m_nDirection; }
    void setDirection(int direction) { m_nDirection = direction; }
    bool isBounceable() const { return m_bBounceable; }
    void setBounceable(bool on) { m_bBounceable = on; }
    bool isClippingToBounds() const { return m_bClippingToBounds; }
    void setClippingToBounds(bool on) { m_bClippingToBounds = on; }
    bool isTouchDown() const { return m_bTouchDown; }
    bool isDragging() const { return m_bDragging; }
    const kengine::Vec2& getVelocity() const { return m_tScrollVelocity; }
    size_t getTrackedTouchCount() const { return m_pTouches.size(); }

    void onEnter() override;
    void onExit() override;
    void registerWithTouchDispatcher() override;
    bool ccTouchBegan(kengine::Touch* touch) override;
    void ccTouchMoved(kengine::Touch* touch) override;
    void ccTouchEnded(kengine::Touch* touch) override;
    void ccTouchCancelled(kengine::Touch* touch) override;
    // Coasting and spring-back, once per frame (dt in seconds) while no finger is down.
    void update(float dt) override;
    void visit(kengine::Renderer& renderer, const kengine::AffineTransform& parentToWorld) override;

    // One wheel turn at a design-space point (y up); scroll in notches, x > 0 right, y > 0 away from the
    // user. Only a view under the pointer moves.
    void onMouseWheel(const kengine::Vec2& location, const kengine::Vec2& scroll);

    // The time of day in seconds that finger speeds are measured with (tests replace it).
    static std::function<double()> s_timeOfDay;

private:
    bool isShownInScene() const;
    bool isTracked(kengine::Touch* touch) const;
    void removeTouch(kengine::Touch* touch);
    void relocateAxis(float& p, float& v, float& spring, float lo, float hi, float dt);

    int m_nDirection = kScrollViewDirectionBoth;
    bool m_bTouchDown = false;
    bool m_bDragging = false;
    kengine::RefPtr<kengine::Node> m_pContainer;
    bool m_bBounceable = true;  // kept for users; no behaviour depends on it
    bool m_bClippingToBounds = true;
    bool m_bStealing = false;
    std::vector<kengine::RefPtr<kengine::Touch>> m_pTouches;  // at most three
    kengine::Size m_tViewSize;
    float m_fMinScale = 1.0f, m_fMaxScale = 1.0f;
    kengine::Vec2 m_tTouchPoint;       // last point, view coordinates
    kengine::Vec2 m_tTouchStartPoint;  // where the finger went down, view coordinates
    float m_fTouchLength = 0;
    kengine::Vec2 m_tScrollVelocity;  // points per second
    float m_fSpringSpeedX = 0, m_fSpringSpeedY = 0;
    double m_dLastMoveTime = 0;
};
