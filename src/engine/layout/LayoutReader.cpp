#include "engine/layout/LayoutReader.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/layout/LayoutDocument.h"
#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/LayoutProperties.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"

namespace kengine {

namespace {
constexpr size_t kMaxNesting = 16;
constexpr size_t kMaxParsedLayouts = 128;
}  // namespace

// Builds the nodes of one file. Nested files get a builder of their own.
class LayoutFileBuilder : public layoutdetail::BuildContext {
public:
    LayoutFileBuilder(LayoutReader& reader, const std::string& file, const LayoutDocument& doc, Ref* owner,
                      const Size& container, std::vector<std::string>& fileStack)
        : m_reader(reader),
          m_file(file),
          m_doc(doc),
          m_owner(owner),
          m_container(container),
          m_fileStack(fileStack) {}

    Node* build();
    LayoutAnimationManager* manager() const { return m_manager.get(); }

    void warn(const Json::Value& at, const std::string& message) override {
        log("LayoutReader: %s:%s: %s", m_file.c_str(), m_doc.where(at).c_str(), message.c_str());
    }
    MenuCallback menuSelector(const Json::Value& name, const std::string& target) override;
    ControlCallback controlSelector(const Json::Value& name, const std::string& target) override;

private:
    Node* buildNode(const Json::Value& def, Node* parent, const Size& parentSize);
    Node* buildNested(const Json::Value& def, const Size& parentSize);
    void readSequences();
    void readAnimations(Node* node, const Json::Value& anims);
    void bindMember(Node* node, const Json::Value& def);
    void assignCustomProperties(Node* node, const Json::Value& props);
    void reportMissingMembers(Ref* target, const std::set<std::string>& given);
    Ref* targetNamed(const std::string& which, const Json::Value& at);
    template <class Fn>
    auto resolve(const Json::Value& name, const std::string& target, Fn fn)
        -> decltype(fn(nullptr, nullptr, ""));

    LayoutReader& m_reader;
    const std::string& m_file;
    const LayoutDocument& m_doc;
    Ref* m_owner;
    Size m_container;
    std::vector<std::string>& m_fileStack;
    RefPtr<Node> m_root;
    RefPtr<LayoutAnimationManager> m_manager;
    std::set<std::string> m_givenToRoot, m_givenToOwner;
};

Ref* LayoutFileBuilder::targetNamed(const std::string& which, const Json::Value& at) {
    if (which == "owner") {
        if (!m_owner) warn(at, "the binding targets the owner, but the file was read without one");
        return m_owner;
    }
    if (which != "root") warn(at, "target must be \"root\" or \"owner\"; the root is used");
    return m_root.get();
}

template <class Fn>
auto LayoutFileBuilder::resolve(const Json::Value& name, const std::string& target, Fn fn)
    -> decltype(fn(nullptr, nullptr, "")) {
    if (!name.isString()) {
        warn(name, "a selector is a name");
        return {};
    }
    Ref* t = targetNamed(target, name);
    if (!t) return {};
    auto* resolver = dynamic_cast<SelectorResolver*>(t);
    if (!resolver) {
        warn(name, "selector \"" + name.asString() + "\" skipped: its target resolves no selectors");
        return {};
    }
    auto cb = fn(resolver, t, name.asString());
    if (!cb) warn(name, "selector \"" + name.asString() + "\" not resolved by its target");
    return cb;
}

MenuCallback LayoutFileBuilder::menuSelector(const Json::Value& name, const std::string& target) {
    MenuCallback cb = resolve(name, target, [](SelectorResolver* r, Ref* t, const std::string& n) {
        return r->resolveMenuSelector(t, n);
    });
    if (!cb) return {};
    auto* resolver = dynamic_cast<SelectorResolver*>(targetNamed(target, name));
    return [alive = resolver->selectorLifeline().watch(), cb](Ref* sender) {
        if (!alive.expired()) cb(sender);
    };
}

ControlCallback LayoutFileBuilder::controlSelector(const Json::Value& name, const std::string& target) {
    ControlCallback cb = resolve(name, target, [](SelectorResolver* r, Ref* t, const std::string& n) {
        return r->resolveControlSelector(t, n);
    });
    if (!cb) return {};
    auto* resolver = dynamic_cast<SelectorResolver*>(targetNamed(target, name));
    return [alive = resolver->selectorLifeline().watch(), cb](Ref* sender, unsigned event) {
        if (!alive.expired()) cb(sender, event);
    };
}

Node* LayoutFileBuilder::build() {
    const Json::Value& top = m_doc.root();
    static const std::set<std::string> topKeys = {"format",    "version",  "root",
                                                  "sequences", "autoplay", "comment"};
    for (const std::string& key : top.getMemberNames())
        if (!topKeys.count(key)) warn(top[key], "unknown top-level key \"" + key + "\" skipped");
    if (top.isMember("version") && !(top["version"].isInt() && top["version"].asInt() == 1))
        warn(top["version"], "unknown version; reading it as version 1");
    const Json::Value& rootDef = top["root"];
    if (!rootDef.isObject()) {
        warn(top.isMember("root") ? rootDef : top, "the document has no \"root\" node object");
        return nullptr;
    }
    Node* root = buildNode(rootDef, nullptr, m_container);
    if (!root) {
        warn(rootDef, "the root node could not be built");
        return nullptr;
    }
    reportMissingMembers(root, m_givenToRoot);
    if (m_owner && m_owner != root) reportMissingMembers(m_owner, m_givenToOwner);
    if (auto* listener = dynamic_cast<NodeLoaderListener*>(m_owner); listener && m_owner != root)
        listener->onNodeLoaded(root, nullptr);
    if (top.isMember("autoplay")) {
        const Json::Value& a = top["autoplay"];
        if (!a.isString() || !m_manager->hasSequence(a.asString()))
            warn(a, "autoplay names no sequence of this file");
        else {
            m_manager->setAutoPlaySequenceName(a.asString());
            m_manager->runAnimationsForSequenceNamed(a.asString());
        }
    }
    return root;
}

void LayoutFileBuilder::readSequences() {
    const Json::Value& seqs = m_doc.root()["sequences"];
    if (seqs.isNull()) return;
    if (!seqs.isArray()) {
        warn(seqs, "\"sequences\" is a list");
        return;
    }
    for (const Json::Value& s : seqs) {
        if (!s.isObject() || !s["name"].isString() || !s["duration"].isNumeric()) {
            warn(s, "a sequence is {\"name\": text, \"duration\": seconds}");
            continue;
        }
        LayoutSequence seq;
        seq.name = s["name"].asString();
        seq.duration = std::max(0.0f, s["duration"].asFloat());
        if (s.isMember("next")) {
            if (s["next"].isString())
                seq.next = s["next"].asString();
            else
                warn(s["next"], "\"next\" names a sequence");
        }
        m_manager->addSequence(seq);
    }
    for (const Json::Value& s : seqs)
        if (s.isObject() && s["next"].isString() && !s["next"].asString().empty() &&
            !m_manager->hasSequence(s["next"].asString()))
            warn(s["next"], "\"next\" names no sequence of this file");
}

Node* LayoutFileBuilder::buildNested(const Json::Value& def, const Size& parentSize) {
    const Json::Value& f = def["file"];
    if (!f.isString() || f.asString().empty()) {
        warn(def, "a layoutFile node needs \"file\"");
        return nullptr;
    }
    const std::string nested = f.asString();
    if (std::find(m_fileStack.begin(), m_fileStack.end(), nested) != m_fileStack.end() ||
        m_fileStack.size() >= kMaxNesting) {
        warn(f, "\"" + nested + "\" would include itself; skipped");
        return nullptr;
    }
    bool ok = false;
    const std::vector<unsigned char> bytes = FileUtils::getInstance().getFileData(nested, &ok);
    if (!ok) {
        warn(f, "cannot read \"" + nested + "\"");
        return nullptr;
    }
    // A reader of its own, so the nested root gets its own manager and its own member checks.
    LayoutReader sub(m_reader.getNodeLoaderLibrary());
    return sub.read(std::string(bytes.begin(), bytes.end()), nested, m_owner, parentSize, m_fileStack);
}

Node* LayoutFileBuilder::buildNode(const Json::Value& def, Node* parent, const Size& parentSize) {
    if (!def.isObject()) {
        warn(def, "a node is an object; skipped");
        return nullptr;
    }
    const std::string className = def["class"].isString() ? def["class"].asString() : "";
    std::string kind = def["type"].isString() ? def["type"].asString() : "";
    if (kind.empty()) {
        if (className.empty()) {
            warn(def, "a node needs a \"type\"; skipped");
            return nullptr;
        }
        kind = "node";
    }
    if (!layoutdetail::isKnownKind(kind)) {
        warn(def["type"], "unknown node type \"" + kind + "\"; skipped");
        return nullptr;
    }

    RefPtr<Node> node;
    NodeLoader* loader = nullptr;
    if (kind == "layoutFile") {
        node = buildNested(def, parentSize);
    } else {
        NodeLoaderLibrary* lib = m_reader.getNodeLoaderLibrary();
        if (!className.empty()) {
            loader = lib->getNodeLoader(className);
            if (!loader)
                warn(def["class"],
                     "no loader registered for class \"" + className + "\"; a plain " + kind + " is made");
        }
        if (!loader) loader = lib->getNodeLoader(kind);
        if (loader) node = loader->createNode(parent, m_reader);
        if (!node) warn(def, "no " + kind + " could be made; skipped");
    }
    if (!node) return nullptr;

    const bool isRoot = !m_root;
    if (isRoot) {
        m_root = node;
        m_manager = LayoutAnimationManager::create(node.get());
        m_manager->setRootContainerSize(m_container);
        readSequences();
    }
    const bool matches = layoutdetail::nodeMatchesKind(node.get(), kind);
    if (!matches)
        warn(def["class"], "class \"" + className + "\" is not a " + kind + "; only common properties apply");
    if (def["name"].isString()) node->setName(def["name"].asString());
    layoutdetail::applyProperties(node.get(), kind, matches, def, parentSize, *this);
    if (def.isMember("animations")) readAnimations(node.get(), def["animations"]);
    if (def.isMember("member")) bindMember(node.get(), def);
    if (def.isMember("customProperties")) assignCustomProperties(node.get(), def["customProperties"]);

    const Json::Value& children = def["children"];
    if (!children.isNull() && !children.isArray()) warn(children, "\"children\" is a list");
    if (children.isArray()) {
        if (kind == "layoutFile" && !children.empty())
            warn(children, "children of a nested file are added after its own");
        for (const Json::Value& c : children) {
            Node* child = buildNode(c, node.get(), node->getContentSize());
            if (child) node->addChild(child, child->getZOrder());
        }
    }
    if (isRoot) node->setUserObject(m_manager.get());
    if (auto* listener = dynamic_cast<NodeLoaderListener*>(node.get()); listener && kind != "layoutFile")
        listener->onNodeLoaded(node.get(), loader);
    return node.get();
}

void LayoutFileBuilder::readAnimations(Node* node, const Json::Value& anims) {
    if (!anims.isObject()) {
        warn(anims, "\"animations\" maps sequence names to tracks");
        return;
    }
    for (const std::string& seq : anims.getMemberNames()) {
        const Json::Value& tracks = anims[seq];
        if (!m_manager->hasSequence(seq)) {
            warn(tracks, "animation for unknown sequence \"" + seq + "\" skipped");
            continue;
        }
        if (!tracks.isObject()) {
            warn(tracks, "a sequence's animations map properties to keyframes");
            continue;
        }
        for (const std::string& prop : tracks.getMemberNames()) {
            LayoutTrack track;
            if (layoutdetail::readTrack(prop, tracks[prop], track, *this))
                m_manager->addTrack(node, seq, std::move(track));
        }
    }
}

void LayoutFileBuilder::bindMember(Node* node, const Json::Value& def) {
    const Json::Value& m = def["member"];
    if (!m.isString() || m.asString().empty()) {
        warn(m, "\"member\" is a name");
        return;
    }
    const std::string name = m.asString();
    const std::string which = def.get("memberTarget", "root").asString();
    Ref* target = targetNamed(which, def.isMember("memberTarget") ? def["memberTarget"] : m);
    if (!target) return;
    auto* assigner = dynamic_cast<MemberVariableAssigner*>(target);
    if (!assigner) {
        warn(m, "member \"" + name + "\" skipped: its target takes no members");
        return;
    }
    (target == m_root.get() ? m_givenToRoot : m_givenToOwner).insert(name);
    for (const LayoutMember& declared : assigner->layoutMembers(target)) {
        if (declared.name != name || isNodeOfKind(node, declared.kind)) continue;
        const std::string msg = "LayoutReader: " + m_file + ": member " + name + " should be a " +
                                layoutMemberKindName(declared.kind) + " but is a " +
                                def.get("type", "node").asString() + "; left unset";
        KASSERT(false, msg.c_str());
        return;
    }
    if (!assigner->onAssignMember(target, name, node))
        warn(m, "member \"" + name + "\" not taken by its target");
}

void LayoutFileBuilder::reportMissingMembers(Ref* target, const std::set<std::string>& given) {
    auto* assigner = dynamic_cast<MemberVariableAssigner*>(target);
    if (!assigner) return;
    for (const LayoutMember& declared : assigner->layoutMembers(target)) {
        if (given.count(declared.name)) continue;
        const std::string msg = "LayoutReader: " + m_file + ": member " + declared.name + " (" +
                                layoutMemberKindName(declared.kind) + ") missing; left unset";
        KASSERT(false, msg.c_str());
    }
}

void LayoutFileBuilder::assignCustomProperties(Node* node, const Json::Value& props) {
    if (!props.isObject()) {
        warn(props, "\"customProperties\" maps names to values");
        return;
    }
    for (const std::string& name : props.getMemberNames()) {
        const Json::Value& v = props[name];
        LayoutValue value;
        if (v.isBool())
            value = LayoutValue::fromBool(v.asBool());
        else if (v.isInt())
            value = LayoutValue::fromInt(v.asInt());
        else if (v.isNumeric())
            value = LayoutValue::fromFloat(v.asFloat());
        else if (v.isString())
            value = LayoutValue::fromString(v.asString());
        else {
            warn(v, "custom property \"" + name + "\" must be a number, a string or a flag; skipped");
            continue;
        }
        bool taken = false;
        if (auto* self = dynamic_cast<MemberVariableAssigner*>(node))
            taken = self->onAssignCustomProperty(node, name, value);
        if (!taken)
            if (auto* owner = dynamic_cast<MemberVariableAssigner*>(m_owner))
                taken = owner->onAssignCustomProperty(node, name, value);
        if (!taken) warn(v, "custom property \"" + name + "\" not taken");
    }
}

LayoutReader::LayoutReader(NodeLoaderLibrary* library)
    : m_library(library ? library : NodeLoaderLibrary::newDefaultLibrary()) {}

LayoutReader::~LayoutReader() = default;

Node* LayoutReader::readNodeGraphFromFile(const std::string& file, Ref* owner) {
    return readNodeGraphFromFile(file, owner, Director::getInstance()->getWinSize());
}

Node* LayoutReader::readNodeGraphFromFile(const std::string& file, Ref* owner,
                                          const Size& rootContainerSize) {
    m_animationManager = nullptr;
    bool ok = false;
    const std::vector<unsigned char> bytes = FileUtils::getInstance().getFileData(file, &ok);
    if (!ok) {
        log("LayoutReader: cannot read %s", file.c_str());
        return nullptr;
    }
    return readNodeGraphFromString(std::string(bytes.begin(), bytes.end()), file, owner, rootContainerSize);
}

Node* LayoutReader::readNodeGraphFromString(const std::string& json, const std::string& name, Ref* owner,
                                            const Size& rootContainerSize) {
    std::vector<std::string> stack;
    return read(json, name, owner, rootContainerSize, stack);
}

Node* LayoutReader::read(const std::string& json, const std::string& name, Ref* owner, const Size& container,
                         std::vector<std::string>& fileStack) {
    m_animationManager = nullptr;
    m_owner = owner;
    m_rootContainerSize = container;
    // A race builds a coin, a fuel can or a dust puff from its layout many times a run: the same text
    // parses to the same document, so it is parsed once. Keyed by the text itself, so a changed file is a
    // new entry; bounded, as a program reads only a few dozen layouts.
    static std::unordered_map<std::string, std::shared_ptr<const LayoutDocument>> s_parsed;
    std::shared_ptr<const LayoutDocument> doc;
    auto known = s_parsed.find(json);
    if (known != s_parsed.end()) {
        doc = known->second;
    } else {
        auto parsed = std::make_shared<LayoutDocument>();
        if (!parsed->parse(json)) {
            log("LayoutReader: %s:%s", name.c_str(), parsed->error().c_str());
            return nullptr;
        }
        if (s_parsed.size() >= kMaxParsedLayouts) s_parsed.clear();
        doc = s_parsed.emplace(json, std::move(parsed)).first->second;
    }
    fileStack.push_back(name);
    LayoutFileBuilder builder(*this, name, *doc, owner, container, fileStack);
    Node* root = builder.build();
    fileStack.pop_back();
    if (root) m_animationManager = builder.manager();
    m_owner = nullptr;  // only loaders asked during the read; it is not ours to keep
    return root;
}

}  // namespace kengine
