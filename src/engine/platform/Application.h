// The application the host runs: launch once the window exists, then background/foreground as the app
// leaves and returns to the screen. Destruction is the process end.
#pragma once

namespace kengine {

class Application {
public:
    Application();
    virtual ~Application();
    static Application* getInstance();

    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;

private:
    static Application* s_instance;
};

}  // namespace kengine
