// The car model loader on arbitrary bytes, the car placed above a ground line and stepped.
#include "FuzzSupport.h"
#include "FuzzWorld.h"
#include "game/rubestuff/b2dJsonCar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    b2World world(b2Vec2(0, -10));
    b2BodyDef groundDef;
    b2Body* ground = world.CreateBody(&groundDef);
    b2EdgeShape line;
    line.SetTwoSided(b2Vec2(-100, 0), b2Vec2(100, 0));
    ground->CreateFixture(&line, 0);
    b2BodyDef placeDef;
    placeDef.position.Set(0, 3);
    b2Body* place = world.CreateBody(&placeDef);
    {
        b2dJsonCar car;
        car.readCarFromString(fuzzsupport::text(data, size), place, &world);
        fuzzsupport::stepWorld(world, 30);
    }
    return 0;
}
