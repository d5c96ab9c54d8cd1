#include "game/app/GameConstants.h"

#include "engine/base/UserDefault.h"

namespace GameConstants {

const char* defaultConfigFileKey() { return KESTRUN_DEFAULT_CONFIG_FILE_KEY; }
const char* defaultPvpBodyKey() { return KESTRUN_DEFAULT_PVP_BODY_KEY; }
const char* defaultDbIdentifier() { return KESTRUN_DEFAULT_DB_IDENTIFIER; }
const char* version() { return KESTRUN_VERSION; }

}  // namespace GameConstants

using kengine::UserDefault;

std::string kConfigFileKey() {
    return UserDefault::getInstance().getStringForKey(kSettingConfigFileKey,
                                                      GameConstants::defaultConfigFileKey());
}

std::string kPvpBodyKey() {
    return UserDefault::getInstance().getStringForKey(kSettingPvpBodyKey, GameConstants::defaultPvpBodyKey());
}

std::string kDbIdentifier() {
    return UserDefault::getInstance().getStringForKey(kSettingDbIdentifier,
                                                      GameConstants::defaultDbIdentifier());
}

static std::string s_serverUrlOverride;

void setServerBaseUrlOverride(const std::string& url) { s_serverUrlOverride = url; }

std::string kServerBaseUrl() {
    UserDefault& ud = UserDefault::getInstance();
    std::string url =
        s_serverUrlOverride.empty() ? ud.getStringForKey(kSettingServerUrl, "") : s_serverUrlOverride;
    if (!url.empty()) {
        if (url.back() != '/') url += '/';
        return url;
    }
    return "http://" + ud.getStringForKey(kSettingServerHost, "127.0.0.1") + ":4000/kestrun/";
}
