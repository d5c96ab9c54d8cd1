// The car model loader: reads a car file of the editor's scene format into the race world where the
// level placed the car, and sorts the created bodies and joints into the groups the hero car drives by
// name ("carBody", "wheel…"/"wheelJoint…", "human", "stick"/"stickJoint…", "attachment…", "ignore").
// One loader per hero car (or ghost), owned by it; it keeps a pointer to the world it loaded into.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/rubestuff/b2dJson.h"

class b2dJsonCar : public b2dJson {
public:
    // Reads path and builds the car at placeBody's position; returns the body named "carBody" or null.
    // decode: the file read is "decode/" + the path's base name + ".ab", deciphered with the data-file
    // key; otherwise path is read as plain text. A missing, empty or unparsable file creates nothing.
    b2Body* readCarFromFile(const char* path, b2Body* placeBody, b2World* world, bool decode);
    // Parses JSON text (comments allowed); null with nothing created when it does not parse.
    b2Body* readCarFromString(const std::string& json, b2Body* placeBody, b2World* world);
    // Creates every body at its stored position plus placeBody's (or at the stored position without a
    // placing body), then the joints, gear joints last.
    b2Body* readCarFromValue(const Json::Value& root, b2Body* placeBody, b2World* world);

    // Destroys every body named "ignore" (with its joints) in the remembered world.
    void clearIgnoreBodies();

    b2Body* getStickBody() const { return getBodyByName("stick"); }
    b2Joint* getStickJoint() const { return getJointByName("stickJoint1"); }

    void reset() override;
    void setBodyName(b2Body* body, const std::string& name) override;
    void setJointName(b2Joint* joint, const std::string& name) override;

    // Groups, filled while the bodies and joints get their names; a name keeps its first object.
    std::map<std::string, b2Body*> m_mapWheelBodies;        // names beginning with "wheel"
    std::map<std::string, b2WheelJoint*> m_mapWheelJoints;  // wheel joints by name
    std::map<b2Body*, std::string> m_mapCarBodies;          // names containing "carBody"
    std::map<b2Body*, std::string> m_mapRiderBodies;        // "human", "attachment" or "stick"
    std::map<b2Body*, std::string> m_mapHumanStickBodies;   // "stick" or "human"
    std::vector<b2Joint*> m_vecStickJoints;                 // "stickJoint…" except "stickJoint1"
    std::vector<b2Joint*> m_vecAttachmentJoints;  // "attachmentJoint…" except "attachmentJoint200"

protected:
    void onBodyRead(int fileIndex, b2Body* body) override;
    void onBodyRemoved(b2Body* body) override;
    void onJointRemoved(b2Joint* joint) override;
};
