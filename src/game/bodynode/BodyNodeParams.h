// The parameters a level object carries in its "game_data" text (params=name:value;name:value), as a
// name → text dictionary handed to BodyNode::setParameters before the node is bound to its body.
#pragma once

#include <map>
#include <string>

using BodyNodeParams = std::map<std::string, std::string>;

// The value for key, or "" when the dictionary has none.
inline std::string valueForKey(const std::string& key, const BodyNodeParams& params) {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}
