#include "game/app/BackButtonHandler.h"

#include <algorithm>

BackButtonHandler BackButtonHandler::m_instance;

BackButtonListener::~BackButtonListener() { BackButtonHandler::m_instance.removeListener(this); }

void BackButtonHandler::setListener(BackButtonListener* listener) {
    if (!listener) return;
    removeListener(listener);
    m_listeners.push_back(listener);
}

void BackButtonHandler::removeListener(BackButtonListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void BackButtonHandler::BackButtonPressed() {
    if (BackButtonListener* l = getListener()) l->onBackButtonPressedCallback();
}
