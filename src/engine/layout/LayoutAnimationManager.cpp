#include "engine/layout/LayoutAnimationManager.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scheduler.h"
#include "engine/scene/Sprite.h"

namespace kengine {

namespace {

const char* const kTimelineKey = "kengine.layoutTimeline";

float ease(KeyframeEasing e, float rate, float t) {
    switch (e) {
        case KeyframeEasing::Linear:
            return t;
        case KeyframeEasing::Instant:
            return 0;
        case KeyframeEasing::EaseIn:
            return std::pow(t, rate);
        case KeyframeEasing::EaseOut:
            return std::pow(t, 1.0f / rate);
        case KeyframeEasing::EaseInOut:
            t *= 2;
            return t < 1 ? 0.5f * std::pow(t, rate) : 1.0f - 0.5f * std::pow(2.0f - t, rate);
    }
    return t;
}

bool isStep(AnimatedProperty p) {
    return p == AnimatedProperty::Visible || p == AnimatedProperty::SpriteFrame;
}

// The track's value at time t.
LayoutKeyframe valueAt(const LayoutTrack& track, float t) {
    const auto& k = track.keyframes;
    if (k.empty()) return {};
    if (t <= k.front().time) return k.front();
    if (t >= k.back().time) return k.back();
    size_t i = 0;
    while (i + 1 < k.size() && k[i + 1].time <= t) ++i;
    const LayoutKeyframe& a = k[i];
    const LayoutKeyframe& b = k[i + 1];
    if (isStep(track.property) || a.easing == KeyframeEasing::Instant || b.time <= a.time) return a;
    const float f = ease(a.easing, a.easingRate, (t - a.time) / (b.time - a.time));
    LayoutKeyframe out = a;
    for (int c = 0; c < 3; ++c) out.values[c] = a.values[c] + (b.values[c] - a.values[c]) * f;
    return out;
}

uint8_t toByte(float v) { return uint8_t(std::lround(std::min(255.0f, std::max(0.0f, v)))); }

}  // namespace

LayoutAnimationManager* LayoutAnimationManager::create(Node* root) {
    auto* m = new LayoutAnimationManager();
    if (m->init(root)) return static_cast<LayoutAnimationManager*>(m->autorelease());
    m->release();
    return nullptr;
}

bool LayoutAnimationManager::init(Node* root) {
    m_root = root;
    return root != nullptr;
}

LayoutAnimationManager::~LayoutAnimationManager() {
    // Compares the pointer only: safe when the root is already gone (its schedules went with it).
    Director::getInstance()->getScheduler()->unschedule(kTimelineKey, m_root);
}

void LayoutAnimationManager::addSequence(const LayoutSequence& s) {
    for (auto& existing : m_sequences)
        if (existing.name == s.name) {
            existing = s;
            return;
        }
    m_sequences.push_back(s);
}

void LayoutAnimationManager::addTrack(Node* node, const std::string& sequence, LayoutTrack track) {
    if (!node || track.keyframes.empty()) return;
    std::stable_sort(track.keyframes.begin(), track.keyframes.end(),
                     [](const LayoutKeyframe& a, const LayoutKeyframe& b) { return a.time < b.time; });
    auto it =
        std::find_if(m_nodes.begin(), m_nodes.end(), [node](const NodeTracks& n) { return n.node == node; });
    if (it == m_nodes.end()) {
        m_nodes.emplace_back();
        it = m_nodes.end() - 1;
        it->node = node;
        if (node != m_root) it->keep = node;
    }
    NodeTracks& nt = *it;
    if (!nt.base.count(track.property)) {
        LayoutKeyframe b;
        switch (track.property) {
            case AnimatedProperty::Position:
                b.values[0] = node->getPositionX();
                b.values[1] = node->getPositionY();
                break;
            case AnimatedProperty::Scale:
                b.values[0] = node->getScaleX();
                b.values[1] = node->getScaleY();
                break;
            case AnimatedProperty::Rotation:
                b.values[0] = node->getRotation();
                break;
            case AnimatedProperty::Opacity:
                b.values[0] = node->getOpacity();
                break;
            case AnimatedProperty::Color:
                b.values[0] = node->getColor().r;
                b.values[1] = node->getColor().g;
                b.values[2] = node->getColor().b;
                break;
            case AnimatedProperty::Visible:
                b.values[0] = node->isVisible() ? 1 : 0;
                break;
            case AnimatedProperty::SpriteFrame:
                if (auto* s = dynamic_cast<Sprite*>(node)) {
                    nt.baseTexture = s->getTexture();
                    nt.baseTextureRect = s->getTextureRect();
                }
                break;
        }
        nt.base[track.property] = b;
    }
    nt.bySequence[sequence].push_back(std::move(track));
}

std::vector<std::string> LayoutAnimationManager::getSequenceNames() const {
    std::vector<std::string> names;
    for (const auto& s : m_sequences) names.push_back(s.name);
    return names;
}

const LayoutSequence* LayoutAnimationManager::findSequence(const std::string& name) const {
    for (const auto& s : m_sequences)
        if (s.name == name) return &s;
    return nullptr;
}

bool LayoutAnimationManager::hasSequence(const std::string& name) const {
    return findSequence(name) != nullptr;
}

float LayoutAnimationManager::getSequenceDuration(const std::string& name) const {
    const LayoutSequence* s = findSequence(name);
    return s ? s->duration : -1;
}

bool LayoutAnimationManager::runAnimationsForSequenceNamed(const std::string& name) {
    if (!findSequence(name)) {
        log("LayoutAnimationManager: no sequence named \"%s\"", name.c_str());
        return false;
    }
    m_running = name;
    m_elapsed = 0;
    applyAt(0);
    if (!m_root->isScheduled(kTimelineKey)) m_root->schedule([this](float dt) { advance(dt); }, kTimelineKey);
    return true;
}

void LayoutAnimationManager::stopAnimations() {
    m_running.clear();
    m_root->unschedule(kTimelineKey);
}

void LayoutAnimationManager::setAnimationCompletedCallback(std::function<void(const std::string&)> cb,
                                                           std::weak_ptr<const void> alive) {
    m_completed = std::move(cb);
    // Guarded when a token was given, even one already expired; an empty weak pointer means "no guard".
    const std::weak_ptr<const void> none;
    m_completedGuarded = alive.owner_before(none) || none.owner_before(alive);
    m_completedAlive = std::move(alive);
}

void LayoutAnimationManager::advance(float dt) {
    if (m_running.empty()) return;
    const LayoutSequence* s = findSequence(m_running);
    if (!s) return;
    m_elapsed += dt;
    if (m_elapsed >= s->duration) {
        m_elapsed = s->duration;
        applyAt(s->duration);
        finish();
        return;
    }
    applyAt(m_elapsed);
}

void LayoutAnimationManager::finish() {
    RefPtr<LayoutAnimationManager> keep(this);  // a callback may drop the root and with it this manager
    const std::string done = m_running;
    const LayoutSequence* s = findSequence(done);
    const std::string next = s ? s->next : std::string();
    m_running.clear();
    m_root->unschedule(kTimelineKey);
    if (m_completed && !(m_completedGuarded && m_completedAlive.expired())) {
        auto cb = m_completed;
        cb(done);
    }
    // Chain only when the callback started nothing else and did not drop the root (which would leave
    // this manager held by `keep` alone, with its root gone).
    if (!next.empty() && m_running.empty() && getReferenceCount() > 1) runAnimationsForSequenceNamed(next);
}

void LayoutAnimationManager::applyAt(float t) {
    for (NodeTracks& nt : m_nodes) {
        auto it = nt.bySequence.find(m_running);
        for (auto& [prop, base] : nt.base) {
            const LayoutTrack* track = nullptr;
            if (it != nt.bySequence.end())
                for (const LayoutTrack& tr : it->second)
                    if (tr.property == prop) track = &tr;
            if (track)
                applyValue(nt, prop, valueAt(*track, t));
            else
                restoreBase(nt, prop);
        }
    }
}

void LayoutAnimationManager::applyValue(NodeTracks& nt, AnimatedProperty p, const LayoutKeyframe& k) {
    Node* n = nt.node;
    switch (p) {
        case AnimatedProperty::Position:
            n->setPosition(Vec2(k.values[0], k.values[1]));
            break;
        case AnimatedProperty::Scale:
            n->setScale(k.values[0], k.values[1]);
            break;
        case AnimatedProperty::Rotation:
            n->setRotation(k.values[0]);
            break;
        case AnimatedProperty::Opacity:
            n->setOpacity(toByte(k.values[0]));
            break;
        case AnimatedProperty::Color:
            n->setColor(Color3B(toByte(k.values[0]), toByte(k.values[1]), toByte(k.values[2])));
            break;
        case AnimatedProperty::Visible:
            n->setVisible(k.values[0] >= 0.5f);
            break;
        case AnimatedProperty::SpriteFrame:
            if (auto* s = dynamic_cast<Sprite*>(n)) {
                if (Texture2D* tex = TextureCache::getInstance().addImage(k.file)) {
                    if (s->getTexture() != tex) s->setTexture(tex);
                }
            }
            break;
    }
}

void LayoutAnimationManager::restoreBase(NodeTracks& nt, AnimatedProperty p) {
    if (p == AnimatedProperty::SpriteFrame) {
        auto* s = dynamic_cast<Sprite*>(nt.node);
        if (s && nt.baseTexture && s->getTexture() != nt.baseTexture.get()) {
            s->setTexture(nt.baseTexture.get());
            s->setTextureRect(nt.baseTextureRect);
        }
        return;
    }
    applyValue(nt, p, nt.base[p]);
}

}  // namespace kengine
