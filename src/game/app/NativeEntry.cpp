#include "game/app/NativeEntry.h"

#include <memory>

#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/network/HttpClient.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "game/app/GameApplication.h"

using namespace kengine;

namespace {
void* s_handle = nullptr;
std::unique_ptr<GameApplication> s_app;
int s_surfaces = 0;
bool s_launched = false;  // the first surface finished the launch
}  // namespace

namespace NativeEntry {

int onLoad(void* handle) {
    s_handle = handle;
    return 0x00010004;
}

void* platformHandle() { return s_handle; }

void prepareLaunch(int width, int height) {
    if (s_app) return;
    Director::getInstance()->setFrameSize(Size(float(width), float(height)));
    s_app.reset(new GameApplication());
    s_app->launchWithoutGraphics();
}

void onSurfaceCreated(int width, int height) {
    ++s_surfaces;
    Director* d = Director::getInstance();
    if (!s_launched) {
        d->setFrameSize(Size(float(width), float(height)));
        if (!s_app) s_app.reset(new GameApplication());
        s_app->applicationDidFinishLaunching();
        s_launched = true;
        return;
    }
    // The GL context was re-created: every GL object is gone.
    if (Renderer* r = d->getRenderer()) r->invalidateDeviceObjects();
    TextureCache::getInstance().reloadAllTextures();
    NotificationCenter::getInstance().postNotification(kEventComeToForeground);
}

GameApplication* application() { return s_app.get(); }
int surfaceCreations() { return s_surfaces; }

void shutdown() {
    // Transfers still in flight are dropped first: no answer may reach a screen once the director ends.
    kengine::network::HttpClient::getInstance()->shutdown();
    Director::getInstance()->reset();
    s_app.reset();
    s_surfaces = 0;
    s_launched = false;
}

}  // namespace NativeEntry
