// Routes the device back key to the screen or pop-up in front.
// Listeners form a stack: showing a screen or pop-up pushes it, and it is removed when it leaves (and, as
// a safety net, when it is destroyed), so the one beneath regains the key and a destroyed listener can
// never be called.
#pragma once

#include <vector>

class BackButtonListener {
public:
    virtual ~BackButtonListener();
    virtual void onBackButtonPressedCallback() = 0;
};

class BackButtonHandler {
public:
    static BackButtonHandler m_instance;

    // Makes the listener current (moving it to the top if it is already registered).
    void setListener(BackButtonListener* listener);
    // Removes it wherever it is in the stack; the one beneath becomes current.
    void removeListener(BackButtonListener* listener);
    BackButtonListener* getListener() const { return m_listeners.empty() ? nullptr : m_listeners.back(); }
    void clear() { m_listeners.clear(); }

    // Calls the current listener; does nothing without one.
    void BackButtonPressed();

private:
    std::vector<BackButtonListener*> m_listeners;  // not owned
};
