// A liveness token for non-owning callback links. An object that receives callbacks (a selector
// resolver, an edit-box delegate) holds a Lifeline; whoever stores a callback into it keeps a watch() and
// checks it before calling, so a callback never reaches an object that has been destroyed.
#pragma once

#include <memory>

namespace kengine {

class Lifeline {
public:
    Lifeline() : m_token(std::make_shared<char>(0)) {}
    // A copy is a different object with its own life.
    Lifeline(const Lifeline&) : Lifeline() {}
    Lifeline& operator=(const Lifeline&) { return *this; }

    std::weak_ptr<const void> watch() const { return m_token; }

private:
    std::shared_ptr<char> m_token;
};

}  // namespace kengine
