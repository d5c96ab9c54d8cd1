// Internal to the layout reader: turning a node entry's JSON properties into calls on the node. Each
// node kind has a table of the properties it understands; the common ones (transform, colour, size…)
// apply to every kind. Anything else is reported through the context and skipped.
#pragma once

#include <json/json.h>

#include <set>
#include <string>

#include "engine/base/Types.h"
#include "engine/layout/LayoutAnimationManager.h"
#include "engine/ui/Control.h"
#include "engine/ui/MenuItem.h"

namespace kengine {

class Node;

namespace layoutdetail {

// What the property code needs from the reader.
class BuildContext {
public:
    virtual ~BuildContext() = default;
    // Reports a problem at a value of the document; reading goes on.
    virtual void warn(const Json::Value& at, const std::string& message) = 0;
    // Resolves a selector against "root" or "owner"; an empty function after a report when it cannot.
    virtual MenuCallback menuSelector(const Json::Value& name, const std::string& target) = 0;
    virtual ControlCallback controlSelector(const Json::Value& name, const std::string& target) = 0;
};

// Properties that are not node properties: the reader handles them itself.
const std::set<std::string>& structuralKeys();

// True when the node is of the engine class the kind names (a custom class may derive from it).
bool nodeMatchesKind(const Node* node, const std::string& kind);
bool isKnownKind(const std::string& kind);

// Applies the kind's own properties, then the common ones (which need the parent's size for
// fractional positions and sizes). Keys neither table knows are reported.
void applyProperties(Node* node, const std::string& kind, bool kindMatches, const Json::Value& def,
                     const Size& parentSize, BuildContext& ctx);

// --- value readers: false (after a report) when the value has the wrong shape
bool readFloat(const Json::Value& v, float& out, BuildContext& ctx);
bool readVec2(const Json::Value& v, Vec2& out, BuildContext& ctx);
bool readColor3(const Json::Value& v, Color3B& out, BuildContext& ctx);

// One animated property's keyframes, or false after a report.
bool readTrack(const std::string& property, const Json::Value& keys, LayoutTrack& out, BuildContext& ctx);

}  // namespace layoutdetail
}  // namespace kengine
