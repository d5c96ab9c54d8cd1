// Node loaders make the nodes a layout file names: one per engine node kind in the default library,
// and one per custom class the game registers (the file gives a node both a kind, whose properties it
// may use, and optionally a custom class, which must derive from that kind's engine class).
//
//   class PlayUILayerLoader : public NodeLoaderFor<PlayUILayer> {};
//   library->registerNodeLoader("PlayUILayer", createAutoreleased<PlayUILayerLoader>());
#pragma once

#include <functional>

#include "engine/base/Ref.h"

namespace kengine {

class LayoutReader;
class Node;

class NodeLoader : public Ref {
public:
    bool init() { return true; }
    // A new autoreleased node, or null when it cannot be made.
    virtual Node* createNode(Node* parent, LayoutReader& reader) = 0;
};

// Makes T::create().
template <class T>
class NodeLoaderFor : public NodeLoader {
public:
    static NodeLoaderFor* loader() { return createAutoreleased<NodeLoaderFor>(); }
    Node* createNode(Node*, LayoutReader&) override { return T::create(); }
};

// Makes nodes with any function (engine kinds whose create() needs arguments).
class FunctionNodeLoader : public NodeLoader {
public:
    static FunctionNodeLoader* create(std::function<Node*()> make);
    Node* createNode(Node*, LayoutReader&) override { return m_make ? m_make() : nullptr; }

private:
    std::function<Node*()> m_make;
};

}  // namespace kengine
