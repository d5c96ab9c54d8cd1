// The game's door to the host platform: advertisements, the store's rating page, the character count
// of a text as the phone platform counts it, and the identifier that keys the save database.
// This is the desktop stand-in: advertisements only log (the banner state is kept for tests), the
// rating page opens the "store_url" setting in the system browser, characters are counted as UTF-16
// units, and the identifier is computed here. All calls are main-thread only.
#pragma once

#include <string>

// Settings key of the store page that rateApp() opens.
#define kSettingStoreUrl "store_url"

class PlatFormUtil {
public:
    static void showAd();
    static void hideAd();
    static void showInterstitialAd();
    static void rateApp();
    // UTF-16 code units of the UTF-8 text (a character beyond U+FFFF counts 2, a malformed byte 1);
    // null or empty text gives 0.
    static int charactorLength(const char* text);
    // 32 lowercase hex digits: MD5 of the "db_identifier" setting. The save file's passphrase: never log it.
    static std::string getOpenUDID();
    // The same derivation for a given identifier (the save-file tool reads it from a file).
    static std::string openUDIDForIdentifier(const std::string& identifier);

    // A keyboard (and a pointer) rather than a touch screen only: the desktop program says so at start.
    // Screens then name their keys and show a quit button; a phone build keeps the touch wording.
    static bool hasKeyboard() { return s_bKeyboard; }
    static void setHasKeyboard(bool keyboard) { s_bKeyboard = keyboard; }

    // Desktop stand-in state.
    static bool isBannerShown() { return s_bBannerShown; }
    static int interstitialCount() { return s_nInterstitials; }
    static std::string defaultStoreUrl();

private:
    static bool s_bBannerShown;
    static int s_nInterstitials;
    static bool s_bKeyboard;
};
