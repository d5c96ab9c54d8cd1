// Reads a layout file (JSON, see docs/layout-format.md; the files keep their ".ccbi" names) into a node
// tree: nodes of the engine kinds or of custom classes made by the library's loaders, members bound to
// the owner or to the file's root node, menu and control selectors resolved by name, custom properties
// handed on, node-loaded callbacks, and the file's timelines in a LayoutAnimationManager kept as the
// root node's user object. Fractions in positions and sizes are of the parent's size; the root's parent
// is the root container size.
// A file that cannot be read or parsed gives null and one log line naming the file and the line and
// column; unknown node kinds and properties are logged (with their position) and skipped.
// The owner is not retained; it must outlive the call (the callbacks the reader installs are guarded).
//
//   LayoutReader reader(NodeLoaderLibrary::newDefaultLibrary());
//   Node* hud = reader.readNodeGraphFromFile("ccb/PlayUILayer.ccbi", nullptr, visibleSize);
//   reader.getAnimationManager()->runAnimationsForSequenceNamed("TOUCHED");
#pragma once

#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/layout/LayoutAnimationManager.h"
#include "engine/layout/NodeLoaderLibrary.h"

namespace kengine {

class Node;

class LayoutReader {
public:
    // library null: a new default library. The reader retains it.
    explicit LayoutReader(NodeLoaderLibrary* library = nullptr);
    ~LayoutReader();
    LayoutReader(const LayoutReader&) = delete;
    LayoutReader& operator=(const LayoutReader&) = delete;

    // The root node (autoreleased), or null. Without a container size the window size is used.
    Node* readNodeGraphFromFile(const std::string& file, Ref* owner = nullptr);
    Node* readNodeGraphFromFile(const std::string& file, Ref* owner, const Size& rootContainerSize);
    // The same from text in memory; name is what messages call the file.
    Node* readNodeGraphFromString(const std::string& json, const std::string& name, Ref* owner,
                                  const Size& rootContainerSize);

    // The manager of the last file read (null before, or after a failure).
    LayoutAnimationManager* getAnimationManager() const { return m_animationManager.get(); }
    NodeLoaderLibrary* getNodeLoaderLibrary() const { return m_library.get(); }
    // The owner of the file being read (for loaders); null outside a read.
    Ref* getOwner() const { return m_owner; }
    const Size& getRootContainerSize() const { return m_rootContainerSize; }

private:
    friend class LayoutFileBuilder;
    Node* read(const std::string& json, const std::string& name, Ref* owner, const Size& container,
               std::vector<std::string>& fileStack);

    RefPtr<NodeLoaderLibrary> m_library;
    RefPtr<LayoutAnimationManager> m_animationManager;
    Ref* m_owner = nullptr;  // during a read; not owned
    Size m_rootContainerSize;
};

}  // namespace kengine
