#include "game/rubestuff/b2dJsonCar.h"

#include <algorithm>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "game/util/GameUtil.h"

namespace {

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
bool beginsWith(const std::string& s, const char* part) { return s.rfind(part, 0) == 0; }

template <class Map, class Value>
void eraseValue(Map& m, const Value& v) {
    for (auto it = m.begin(); it != m.end();) it = it->second == v ? m.erase(it) : std::next(it);
}

}  // namespace

void b2dJsonCar::reset() {
    b2dJson::reset();
    m_mapWheelBodies.clear();
    m_mapWheelJoints.clear();
    m_mapCarBodies.clear();
    m_mapRiderBodies.clear();
    m_mapHumanStickBodies.clear();
    m_vecStickJoints.clear();
    m_vecAttachmentJoints.clear();
}

b2Body* b2dJsonCar::readCarFromFile(const char* path, b2Body* placeBody, b2World* world, bool decode) {
    m_pWorld = world;
    if (!path) return nullptr;
    std::string text;
    if (decode) {
        text = GameUtil::loadEncryptedData(path);
    } else {
        bool ok = false;
        std::vector<unsigned char> bytes = kengine::FileUtils::getInstance().getFileData(path, &ok);
        if (ok) text.assign(bytes.begin(), bytes.end());
    }
    m_strSource = path;
    if (text.empty()) {
        kengine::log("b2dJsonCar: cannot read %s (missing, empty or not deciphered)", path);
        return nullptr;
    }
    return readCarFromString(text, placeBody, world);
}

b2Body* b2dJsonCar::readCarFromString(const std::string& json, b2Body* placeBody, b2World* world) {
    m_pWorld = world;
    Json::Value root;
    // Exactly the bytes given: the text need not end in a zero.
    if (!parse(json.data(), json.data() + json.size(), &root)) {
        kengine::log("b2dJsonCar: %s is not readable JSON",
                     m_strSource.empty() ? "(memory)" : m_strSource.c_str());
        return nullptr;
    }
    return readCarFromValue(root, placeBody, world);
}

b2Body* b2dJsonCar::readCarFromValue(const Json::Value& root, b2Body* placeBody, b2World* world) {
    b2Vec2 offset = placeBody ? placeBody->GetPosition() : b2Vec2(0, 0);
    if (!readIntoWorld(root, world, offset)) return nullptr;
    return getBodyByName("carBody");
}

void b2dJsonCar::onBodyRead(int, b2Body* body) {
    KASSERT(body->GetFixtureList() != nullptr, "b2dJsonCar::readCarFromValue -- pFixtureList==NULL");
}

void b2dJsonCar::setBodyName(b2Body* body, const std::string& name) {
    b2dJson::setBodyName(body, name);
    if (name.empty()) return;
    if (contains(name, "human") || contains(name, "attachment") || contains(name, "stick"))
        m_mapRiderBodies.emplace(body, name);
    if (contains(name, "stick") || contains(name, "human")) m_mapHumanStickBodies.emplace(body, name);
    if (contains(name, "carBody")) m_mapCarBodies.emplace(body, name);
    if (beginsWith(name, "wheel")) m_mapWheelBodies.emplace(name, body);
}

void b2dJsonCar::setJointName(b2Joint* joint, const std::string& name) {
    b2dJson::setJointName(joint, name);
    if (name.empty()) return;
    auto listed = [joint](const std::vector<b2Joint*>& v) {
        return std::find(v.begin(), v.end(), joint) != v.end();
    };
    if (contains(name, "stickJoint") && name != "stickJoint1" && !listed(m_vecStickJoints))
        m_vecStickJoints.push_back(joint);
    if (contains(name, "attachmentJoint") && name != "attachmentJoint200" && !listed(m_vecAttachmentJoints))
        m_vecAttachmentJoints.push_back(joint);
    if (joint->GetType() == e_wheelJoint) m_mapWheelJoints.emplace(name, static_cast<b2WheelJoint*>(joint));
}

void b2dJsonCar::clearIgnoreBodies() {
    for (b2Body* b : getBodiesByName("ignore")) destroyBody(b);
}

void b2dJsonCar::onBodyRemoved(b2Body* body) {
    eraseValue(m_mapWheelBodies, body);
    m_mapCarBodies.erase(body);
    m_mapRiderBodies.erase(body);
    m_mapHumanStickBodies.erase(body);
}

void b2dJsonCar::onJointRemoved(b2Joint* joint) {
    for (auto it = m_mapWheelJoints.begin(); it != m_mapWheelJoints.end();)
        it = it->second == joint ? m_mapWheelJoints.erase(it) : std::next(it);
    m_vecStickJoints.erase(std::remove(m_vecStickJoints.begin(), m_vecStickJoints.end(), joint),
                           m_vecStickJoints.end());
    m_vecAttachmentJoints.erase(
        std::remove(m_vecAttachmentJoints.begin(), m_vecAttachmentJoints.end(), joint),
        m_vecAttachmentJoints.end());
}
