#include "game/scene/SettingPopWindow.h"

#include "engine/base/UserDefault.h"
#include "engine/ui/ControlButton.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"

using namespace kengine;

namespace {
void setPictures(ControlButton* button, const char* normal, const char* pressed) {
    if (!button) return;
    button->setBackgroundImageForState(normal, ControlState::Normal);
    button->setBackgroundImageForState(pressed, ControlState::Highlighted);
}

// Inverts a switch, stores it at once (a crash must not lose it) and returns the new value.
bool toggleSetting(const char* key) {
    UserDefault& settings = UserDefault::getInstance();
    bool on = !settings.getBoolForKey(key, true);
    settings.setBoolForKey(key, on);
    settings.flush();
    return on;
}
}  // namespace

const char* SettingPopWindow::musicPicture(bool on, bool pressed) {
    if (on) return pressed ? "ui/music2.png" : "ui/music1.png";
    return pressed ? "ui/offmusic2.png" : "ui/offmusic1.png";
}

const char* SettingPopWindow::soundPicture(bool on, bool pressed) {
    if (on) return pressed ? "ui/sound2.png" : "ui/sound1.png";
    return pressed ? "ui/offsound2.png" : "ui/offsound1.png";
}

const char* SettingPopWindow::ghostPicture(bool on, bool pressed) {
    if (on) return pressed ? "ui/ghost2.png" : "ui/ghost1.png";
    return pressed ? "ui/offghost2.png" : "ui/offghost1.png";
}

SettingPopWindow* SettingPopWindow::create() { return createAutoreleased<SettingPopWindow>(); }

bool SettingPopWindow::init() {
    if (!PopWindow::init()) return false;
    m_bindings.bind("m_pMusicBtn", m_pMusicBtn);
    m_bindings.bind("m_pSoundBtn", m_pSoundBtn);
    m_bindings.bind("m_pGhostBtn", m_pGhostBtn);
    bindButton("onCancelBtnClicked", [this] { onCancelBtnClicked(); });
    bindButton("onMusicBtnClicked", [this] { onMusicBtnClicked(); });
    bindButton("onSoundBtnClicked", [this] { onSoundBtnClicked(); });
    bindButton("onGhostBtnClicked", [this] { onGhostBtnClicked(); });
    return true;
}

SettingPopWindow* SettingPopWindow::node() {
    auto* window =
        fromLayout<SettingPopWindow>("SettingPopWindow", "SettingPopWindow", SettingPopWindowLoader::loader(),
                                     "ccb/SettingPopWindow.ccbi");
    window->showPictures();
    return window;
}

void SettingPopWindow::showPictures() {
    const UserDefault& settings = UserDefault::getInstance();
    bool music = settings.getBoolForKey(kKeyMusicOn, true);
    bool sound = settings.getBoolForKey(kKeySoundOn, true);
    setPictures(m_pMusicBtn.get(), musicPicture(music, false), musicPicture(music, true));
    setPictures(m_pSoundBtn.get(), soundPicture(sound, false), soundPicture(sound, true));
    bool ghost = settings.getBoolForKey(kKeySaveBestGhost, true);
    setPictures(m_pGhostBtn.get(), ghostPicture(ghost, false), ghostPicture(ghost, true));
}

void SettingPopWindow::onSoundBtnClicked() {
    bool on = toggleSetting(kKeySoundOn);
    AudioHelper::m_instance.setEffectsVolume(on ? 1.0f : 0.0f);
    setPictures(m_pSoundBtn.get(), soundPicture(on, false), soundPicture(on, true));
    // After the volume change, so the click is heard only when sound is now on.
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
}

void SettingPopWindow::onMusicBtnClicked() {
    bool on = toggleSetting(kKeyMusicOn);
    AudioHelper::m_instance.setBackgroundMusicVolume(on ? 1.0f : 0.0f);
    setPictures(m_pMusicBtn.get(), musicPicture(on, false), musicPicture(on, true));
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
}

void SettingPopWindow::onGhostBtnClicked() {
    bool on = toggleSetting(kKeySaveBestGhost);
    setPictures(m_pGhostBtn.get(), ghostPicture(on, false), ghostPicture(on, true));
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
}

void SettingPopWindow::onCancelBtnClicked() { close(); }
