// Constants every part of the game reads: sound files, settings keys, and the keys and server address,
// which are settings whose defaults are the values the shipped data files and the server expect.
#pragma once

#include <string>

// Sound files.
#define kSfxEngine "sound/engine.mp3"
#define kSfxUseCoin "sound/useCoin.mp3"
#define kSfxDrinkPower "sound/drinkPower.mp3"
#define kSfxTreeCrack "sound/treeCrack.mp3"
#define kSfxFlagCrack "sound/flagCrack.mp3"
#define kSfxGameFail "sound/sfx-game-fail.mp3"
#define kSfxGameWin "sound/sfx-game-win.mp3"
#define kSfxButton "sound/button.mp3"
#define kSfxBuySuccess "sound/buySuccess.mp3"
#define kSfxQueda "sound/queda.mp3"
#define kMusicGameLevel "sound/gameLevel_1.mp3"
#define kMusicMainInterface "sound/mainInterface.mp3"

// Settings keys of the player's choices.
#define kKeyMusicOn "music_on"
#define kKeySoundOn "sound_on"
// On a keyboard, the first race of a session names the keys over the pedals (false: never).
#define kKeyKeyHintOn "key_hint_on"
// A single-player run that beats the map's best is kept as "<map key>.rep", raced as a ghost next time.
#define kKeySaveBestGhost "save_best_ghost"

// Settings keys of the deployment values below.
#define kSettingConfigFileKey "config_file_key"
#define kSettingPvpBodyKey "pvp_body_key"
#define kSettingDbIdentifier "db_identifier"
#define kSettingServerHost "server_host"
#define kSettingServerUrl "server_url"
// Debug setting: PvP log lines show "*" for user ids and names (they are the protocol's only credential).
#define kSettingPvpLogMaskIds "pvp_log_mask_ids"

namespace GameConstants {

// Defaults built in from the build settings of the same names.
const char* defaultConfigFileKey();
const char* defaultPvpBodyKey();
const char* defaultDbIdentifier();
const char* version();

}  // namespace GameConstants

// The key of the enciphered data files ("decode/*.ab"). Never logged.
std::string kConfigFileKey();
// The RC4 key of PvP server bodies.
std::string kPvpBodyKey();
// The identifier constant whose MD5 keys the save database.
std::string kDbIdentifier();
// Base URL of the game server: the run's override when set, else "server_url" when set, else
// "http://" + server_host + ":4000/kestrun/". Always ends with "/".
std::string kServerBaseUrl();
// A base URL for this run only (the command line's --server); never written to the settings. "" clears it.
void setServerBaseUrlOverride(const std::string& url);
