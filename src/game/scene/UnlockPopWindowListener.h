// What the confirm-unlock pop-up calls back when the player confirms: the screen that opened it (map
// selection, car selection) pays for and unlocks the item it offered.
#pragma once

class UnlockPopWindowListener {
public:
    virtual ~UnlockPopWindowListener() = default;
    virtual void onUnlockConfirmCallback() = 0;
};
