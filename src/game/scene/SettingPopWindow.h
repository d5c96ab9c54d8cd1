// The settings pop-up of map selection: a music switch and a sound switch whose pictures show the
// current setting, and a close button. The switches keep their state in the key-value settings store
// ("music_on", "sound_on", both true when absent) and set the matching volume to 1 or 0 at once.
// Modal while shown (priority -128, takes every touch) and the back-key listener; the back key closes it.
// Layout "ccb/SettingPopWindow.ccbi", custom class "SettingPopWindow".
#pragma once

#include "engine/layout/NodeLoader.h"
#include "game/scene/PopWindow.h"

namespace kengine {
class ControlButton;
}

class SettingPopWindow : public PopWindow {
public:
    // Reads the layout and gives both buttons the pictures of their settings. Never null.
    static SettingPopWindow* node();
    static SettingPopWindow* create();
    bool init() override;

    void onSoundBtnClicked();
    void onMusicBtnClicked();
    // The own-best ghost: whether a run that beats the map's best is kept and raced next time.
    void onGhostBtnClicked();
    void onCancelBtnClicked();
    void onBackButtonPressedCallback() override { onCancelBtnClicked(); }

    kengine::ControlButton* getMusicButton() const { return m_pMusicBtn.get(); }
    kengine::ControlButton* getSoundButton() const { return m_pSoundBtn.get(); }
    kengine::ControlButton* getGhostButton() const { return m_pGhostBtn.get(); }

    // The (normal, pressed) pictures of a switch in a state.
    static const char* musicPicture(bool on, bool pressed);
    static const char* soundPicture(bool on, bool pressed);
    static const char* ghostPicture(bool on, bool pressed);

private:
    void showPictures();
    kengine::RefPtr<kengine::ControlButton> m_pMusicBtn;
    kengine::RefPtr<kengine::ControlButton> m_pSoundBtn;
    kengine::RefPtr<kengine::ControlButton> m_pGhostBtn;
};

class SettingPopWindowLoader : public kengine::NodeLoaderFor<SettingPopWindow> {};
