// The race camera on a bare layer: the zoom it eases to is the layer's, and the layer is placed for it.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/Ref.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "game/levelsvg/RaceCamera.h"

using kengine::Director;
using kengine::Vec2;

TEST(RaceCameraTest, TheLayerTakesTheEasedZoomAndIsPlacedForIt) {
    kengine::RefPtr<kengine::Layer> layer(kengine::Layer::create());
    RaceCamera camera;
    EXPECT_FLOAT_EQ(camera.getScale(), 1.0f);

    camera.zoomTowards(layer.get(), 0.4f, 1.0f);
    EXPECT_FLOAT_EQ(camera.getScale(), 0.85f);
    EXPECT_FLOAT_EQ(layer->getScale(), 0.85f);
    // A zoom the car cannot want leaves camera and layer as they were.
    for (float bad : {std::nanf(""), -1.0f, 0.0f, INFINITY}) {
        camera.zoomTowards(layer.get(), bad, 1.0f);
        EXPECT_FLOAT_EQ(camera.getScale(), 0.85f) << bad;
        EXPECT_FLOAT_EQ(layer->getScale(), 0.85f) << bad;
    }

    Director* d = Director::getInstance();
    camera.follow(layer.get(), Vec2(2000, 800));
    EXPECT_EQ(layer->getPosition(), RaceCamera::cameraLayerPosition(Vec2(2000, 800), d->getVisibleSize(),
                                                                    d->getVisibleOrigin(), 0.85f));
    d->reset();
}

TEST(RaceCameraTest, WithoutALayerOnlyTheZoomMoves) {
    RaceCamera camera;
    camera.zoomTowards(nullptr, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(camera.getScale(), 1.15f);
    camera.follow(nullptr, Vec2(100, 100));  // nothing to place
    EXPECT_FLOAT_EQ(camera.getScale(), 1.15f);
}
