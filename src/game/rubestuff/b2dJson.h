// Reader of the rigid-body editor's exported scene JSON into a running Box2D 2.4 world.
// A document is an object with the arrays "body" and "joint"; each body carries its fixtures, and
// joints refer to bodies (gear joints to other joints) by their 0-based position in the file. Bodies are
// created in file order, joints in two passes with gear joints last. The loader keeps the created
// objects, file index tables and name tables; subclasses sort objects into groups in the naming hooks.
// Values are type-checked: a value of the wrong JSON type reads as the format's default (logged), a
// shape Box2D would reject is skipped (logged), and a joint with a bad reference is skipped (logged).
// Nothing throws. Springs keep the frequency/damping-ratio meaning through JointSprings.
#pragma once

#include <box2d/box2d.h>
#include <json/value.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/rubestuff/JointSprings.h"

class b2dJson {
public:
    b2dJson();
    virtual ~b2dJson();
    b2dJson(const b2dJson&) = delete;
    b2dJson& operator=(const b2dJson&) = delete;

    // Forgets every table and spring (the bodies and joints stay in their world).
    virtual void reset();

    // Resets, then creates every body of root["body"] (moved by offset, metres) and every joint of
    // root["joint"] in world. False only when root is not an object or world is null.
    bool readIntoWorld(const Json::Value& root, b2World* world, const b2Vec2& offset = b2Vec2(0, 0));

    // Parses JSON text (comments allowed); false with nothing set when it does not parse.
    static bool parse(const char* begin, const char* end, Json::Value* out);

    // --- building blocks (readIntoWorld uses them; the index tables must hold what joints refer to)
    // Creates one body with its fixtures and mass data, names it and enters it under fileIndex. Null
    // (logged) when the value is not an object.
    b2Body* readBody(const Json::Value& value, int fileIndex, b2World* world, const b2Vec2& offset);
    // Creates one joint, resolving body and joint indices through the tables; null (logged) when a
    // reference is bad, the type is unknown or the values would make an invalid joint.
    b2Joint* readJoint(const Json::Value& value, int fileIndex, b2World* world, const b2Vec2& offset);

    // --- value readers of the format
    // A number, or a string of exactly 8 hex digits holding the bits of an IEEE single. A missing key
    // (null) gives def without a report; anything else, or a non-finite value, gives def with *bad set.
    static float readFloat(const Json::Value& v, float def, bool* bad = nullptr);
    // {"x":…, "y":…} (a missing component is 0), or any number for the zero vector.
    static b2Vec2 readVec(const Json::Value& v, const b2Vec2& def = b2Vec2(0, 0), bool* bad = nullptr);
    // {"x":[…], "y":[…]} of equal length; false (out emptied) otherwise.
    static bool readVertices(const Json::Value& v, std::vector<b2Vec2>* out);
    static bool parseHexFloat(const std::string& text, float* out);
    // Would b2PolygonShape::Set accept these points (it aborts on degenerate input)?
    static bool isValidPolygon(const std::vector<b2Vec2>& points);

    // --- names (hooks: subclasses call the base first, then sort the object into their groups)
    virtual void setBodyName(b2Body* body, const std::string& name);
    virtual void setFixtureName(b2Fixture* fixture, const std::string& name);
    virtual void setJointName(b2Joint* joint, const std::string& name);
    std::string getBodyName(const b2Body* body) const;
    std::string getFixtureName(const b2Fixture* fixture) const;
    std::string getJointName(const b2Joint* joint) const;
    // First object of that name in creation order, or null.
    b2Body* getBodyByName(const std::string& name) const;
    b2Fixture* getFixtureByName(const std::string& name) const;
    b2Joint* getJointByName(const std::string& name) const;
    std::vector<b2Body*> getBodiesByName(const std::string& name) const;
    std::vector<b2Joint*> getJointsByName(const std::string& name) const;
    // Every named body with its name, in creation order.
    const std::vector<std::pair<b2Body*, std::string>>& getBodyNameTable() const { return m_vecBodyNames; }

    // --- created objects and file indices
    const std::vector<b2Body*>& getCreatedBodies() const { return m_vecBodies; }
    const std::vector<b2Joint*>& getCreatedJoints() const { return m_vecJoints; }
    b2Body* getBodyByIndex(int fileIndex) const;
    int getIndexOfBody(const b2Body* body) const;  // -1 when unknown
    b2Joint* getJointByIndex(int fileIndex) const;

    // Destroys the joint (and any gear joint built on it) in the loaded world, dropping it from
    // every table. Joints the loader does not know are left alone (false).
    bool destroyJoint(b2Joint* joint);
    // Destroys the body with every joint attached to it, dropping them all from the tables.
    bool destroyBody(b2Body* body);

    // The springs of the loaded wheel, weld and distance joints, in the old meaning.
    JointSprings& getSprings() { return m_springs; }
    b2World* getWorld() const { return m_pWorld; }

protected:
    // Called for each body read from the file, after its fixtures and mass data exist.
    virtual void onBodyRead(int /*fileIndex*/, b2Body* /*body*/) {}
    // Called before a body or joint leaves the tables (it is about to be destroyed).
    virtual void onBodyRemoved(b2Body* /*body*/) {}
    virtual void onJointRemoved(b2Joint* /*joint*/) {}
    // One log line naming what is being read.
    void report(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

    b2World* m_pWorld = nullptr;  // not owned
    std::string m_strSource;      // the file read, named in report() lines

private:
    b2Fixture* readFixture(const Json::Value& value, b2Body* body);
    bool readShape(const Json::Value& value, b2Body* body, b2FixtureDef* def);
    void readMassData(const Json::Value& value, b2Body* body);
    b2Body* jointBody(const Json::Value& value, const char* key);
    float getFloat(const Json::Value& obj, const char* key, float def);
    b2Vec2 getVec(const Json::Value& obj, const char* key, const b2Vec2& def = b2Vec2(0, 0));
    bool getBool(const Json::Value& obj, const char* key, bool def);
    int getInt(const Json::Value& obj, const char* key, int def);
    std::string getString(const Json::Value& obj, const char* key);
    void forgetJoint(b2Joint* joint);

    std::vector<b2Body*> m_vecBodies;  // creation order
    std::vector<b2Joint*> m_vecJoints;
    std::map<int, b2Body*> m_mapIndexToBody;
    std::map<int, b2Joint*> m_mapIndexToJoint;
    std::vector<std::pair<b2Body*, std::string>> m_vecBodyNames;
    std::vector<std::pair<b2Fixture*, std::string>> m_vecFixtureNames;
    std::vector<std::pair<b2Joint*, std::string>> m_vecJointNames;
    std::map<b2Joint*, std::pair<b2Joint*, b2Joint*>> m_mapGearJoints;  // gear → its two joints
    JointSprings m_springs;
    std::string m_strContext;  // "body 3", "joint 1 (wheelJoint1)": where report() lines point
};
