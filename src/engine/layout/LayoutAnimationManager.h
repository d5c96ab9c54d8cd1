// The timelines of one layout file: named sequences, each a duration and, per node, keyframe tracks of
// position, scale, rotation, opacity, colour, visibility or sprite picture. Running a sequence sets every
// animated property to its value at time 0 (properties that this sequence does not animate go back to
// the value the file gave them), then advances with the root node's scheduler, so it plays while the
// root is in a running scene and pauses with it. At the end the completion callback gets the sequence
// name and a chained sequence, if any, starts.
// The manager is kept as the root node's user object and belongs to it: it retains the animated nodes
// except the root, and must not be used after the root is gone.
//
//   auto* am = dynamic_cast<LayoutAnimationManager*>(coin->getUserObject());
//   if (am) am->runAnimationsForSequenceNamed("TOUCHED");
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace kengine {

class Node;
class Texture2D;

enum class AnimatedProperty { Position, Scale, Rotation, Opacity, Color, Visible, SpriteFrame };
// How a keyframe moves to the next one. Instant holds the value until the next keyframe.
enum class KeyframeEasing { Linear, Instant, EaseIn, EaseOut, EaseInOut };

struct LayoutKeyframe {
    float time = 0;               // seconds from the start of the sequence
    float values[3] = {0, 0, 0};  // position/scale x,y; rotation, opacity; colour r,g,b; visible 0/1
    std::string file;             // sprite picture
    KeyframeEasing easing = KeyframeEasing::Linear;
    float easingRate = 2;
};

struct LayoutTrack {
    AnimatedProperty property = AnimatedProperty::Position;
    std::vector<LayoutKeyframe> keyframes;  // sorted by time
};

struct LayoutSequence {
    std::string name;
    float duration = 0;
    std::string next;  // chained sequence, empty for none
};

class LayoutAnimationManager : public Ref {
public:
    static LayoutAnimationManager* create(Node* root);
    bool init(Node* root);
    ~LayoutAnimationManager() override;

    // --- built by the reader
    void addSequence(const LayoutSequence& s);
    // Records the node's current value of the property as its base value on the first call.
    void addTrack(Node* node, const std::string& sequence, LayoutTrack track);
    void setAutoPlaySequenceName(const std::string& name) { m_autoPlay = name; }

    // --- queries
    Node* getRootNode() const { return m_root; }
    void setRootContainerSize(const Size& s) { m_rootContainerSize = s; }
    const Size& getRootContainerSize() const { return m_rootContainerSize; }
    const std::string& getAutoPlaySequenceName() const { return m_autoPlay; }
    std::vector<std::string> getSequenceNames() const;
    bool hasSequence(const std::string& name) const;
    // -1 for an unknown sequence.
    float getSequenceDuration(const std::string& name) const;
    // Empty when none is playing.
    const std::string& getRunningSequenceName() const { return m_running; }
    float getElapsedTime() const { return m_elapsed; }

    // --- playing
    // False (and a log line) for an unknown name.
    bool runAnimationsForSequenceNamed(const std::string& name);
    void stopAnimations();
    // Called with the name of each sequence that plays to its end. When alive is given, the callback
    // is dropped once it expires (the receiver was destroyed).
    void setAnimationCompletedCallback(std::function<void(const std::string&)> cb,
                                       std::weak_ptr<const void> alive = {});
    // Advances the playing sequence by dt seconds; the root's schedule calls this every frame.
    void advance(float dt);

private:
    struct NodeTracks {
        Node* node = nullptr;
        RefPtr<Node> keep;  // null for the root, which owns this manager
        std::map<std::string, std::vector<LayoutTrack>> bySequence;
        std::map<AnimatedProperty, LayoutKeyframe> base;
        RefPtr<Texture2D> baseTexture;
        Rect baseTextureRect;
    };
    const LayoutSequence* findSequence(const std::string& name) const;
    void applyAt(float t);
    void applyValue(NodeTracks& nt, AnimatedProperty p, const LayoutKeyframe& k);
    void restoreBase(NodeTracks& nt, AnimatedProperty p);
    void finish();

    Node* m_root = nullptr;  // not owned: the root owns the manager
    Size m_rootContainerSize;
    std::vector<LayoutSequence> m_sequences;
    std::vector<NodeTracks> m_nodes;
    std::string m_autoPlay;
    std::string m_running;
    float m_elapsed = 0;
    std::function<void(const std::string&)> m_completed;
    std::weak_ptr<const void> m_completedAlive;
    bool m_completedGuarded = false;
};

}  // namespace kengine
