#include "game/data/GameDataLoader.h"

#include <algorithm>
#include <cstdlib>

#include "engine/base/Log.h"
#include "game/data/CsvSectionReader.h"
#include "game/util/GameUtil.h"

GameDataLoader GameDataLoader::m_instance;

namespace {

const char* const kOwner = "GameDataLoader";
const size_t kCarColumns = 22;

const std::vector<std::string>& sectionNames() {
    static const std::vector<std::string> names = {
        "#CARS",           "#ENGINE", "#TIRE",    "#SUSPENSION", "#POWER",        "#DOWNFORCE",
        "#WEIGHTFACTOR",   "#4WD",    "#BOOSTER", "#ROTATION",   "#UPGRADEPRICE", "#GRAVITYSCALE",
        "#UPGRADEITEMINFO"};
    return names;
}

// atoi / strtod semantics: trailing text is ignored, a non-number is 0.
int toInt(const std::string& s) { return CsvSectionReader::toInt(s); }
float toFloat(const std::string& s) { return CsvSectionReader::toFloat(s); }

// "min/max", split at the first '/'; without one both ends are the same number.
void readRange(const std::string& cell, int* lo, int* hi) {
    size_t slash = cell.find('/');
    if (slash == std::string::npos) {
        *lo = *hi = toInt(cell);
    } else {
        *lo = toInt(cell.substr(0, slash));
        *hi = toInt(cell.substr(slash + 1));
    }
}

// "coin:1200" or "gem:5": the number after the first ':' (the whole cell without one).
void readPrice(const std::string& cell, bool* gem, int* price) {
    *gem = cell.find("gem") != std::string::npos;
    size_t colon = cell.find(':');
    *price = toInt(colon == std::string::npos ? cell : cell.substr(colon + 1));
}

// Missing trailing columns read as empty cells; the short row is logged once.
std::vector<std::string> padded(const std::vector<std::string>& c, size_t needed, const std::string& section,
                                int line) {
    if (CsvSectionReader::hasColumns(c, needed, kOwner, section, line, "missing cells read as empty"))
        return c;
    std::vector<std::string> out = c;
    out.resize(needed);
    return out;
}

template <typename T>
void insertFirst(std::map<int, T>& table, const T& record) {
    table.emplace(record.nLevel, record);  // a repeated level keeps the first row
}

}  // namespace

void GameDataLoader::clear() {
    m_vecCarKeys.clear();
    m_mapCarConfigs.clear();
    m_mapEngine.clear();
    m_mapTire.clear();
    m_mapSuspension.clear();
    m_mapPower.clear();
    m_mapDownForce.clear();
    m_mapWeightFactor.clear();
    m_mapFourWD.clear();
    m_mapBooster.clear();
    m_mapMidAir.clear();
    m_mapGravityScale.clear();
    m_mapUpgradeItems.clear();
    m_mapUpgradePrices.clear();
    m_mapCarUpgradeTypes.clear();
}

void GameDataLoader::init() {
    CsvSectionReader::loadCatalogue(
        "GameDataLoader", "config/CarData.csv",
        [this](const std::vector<std::string>& lines) { return loadLines(lines); });
}

size_t GameDataLoader::loadLines(const std::vector<std::string>& lines) {
    clear();
    return CsvSectionReader::read(
        lines, sectionNames(),
        [this](const std::string& section, const std::vector<std::string>& columns, int line) {
            if (section == "#CARS") {
                readCarRow(padded(columns, kCarColumns, section, line));
            } else if (section == "#UPGRADEPRICE") {
                // A missing trailing cell is an empty one: that schedule has no entry here.
                std::vector<std::string> c = columns;
                c.resize(std::max<size_t>(c.size(), 7));
                readPriceRow(c);
            } else if (section == "#UPGRADEITEMINFO") {
                std::vector<std::string> c = padded(columns, 3, section, line);
                UpgradeItemInfo info;
                info.type = static_cast<UpgradeType>(toInt(c[0]));
                info.strName = c[1];
                info.strDesc = GameUtil::replaceStrChar(c[2], "\\n", '\n');
                m_mapUpgradeItems.emplace(info.type, info);
            } else {
                size_t needed = section == "#ROTATION"                                ? 4
                                : section == "#SUSPENSION" || section == "#DOWNFORCE" ? 3
                                                                                      : 2;
                readLevelRow(section, padded(columns, needed, section, line));
            }
        });
}

void GameDataLoader::readCarRow(const std::vector<std::string>& c) {
    CarInfo_Config car;
    size_t slash = c[0].find('/');
    car.strCarKey = c[0].substr(0, slash);
    car.strCarName = slash == std::string::npos ? std::string() : c[0].substr(slash + 1);
    car.nExtra = toInt(c[1]);
    car.strWheels = c[2];
    car.fTorqueReactionFactor = toFloat(c[3]);
    car.fSpringFrequency = toFloat(c[4]);
    car.fDampingRatio = toFloat(c[5]);

    std::vector<UpgradeType> kinds;
    auto range = [&](size_t col, int* lo, int* hi, int kind) {
        readRange(c[col], lo, hi);
        if (kind >= 0 && *lo < *hi) kinds.push_back(static_cast<UpgradeType>(kind));
    };
    // Only these six ranges can make a kind upgradable; weight, 4WD, booster and DOWNFORCE are fixed.
    range(6, &car.nMidAirMin, &car.nMidAirMax, UPGRADE_ROTATION);
    range(7, &car.nEngineMin, &car.nEngineMax, UPGRADE_ENGINE);
    range(8, &car.nTireMin, &car.nTireMax, UPGRADE_TIRE);
    range(9, &car.nSuspensionMin, &car.nSuspensionMax, UPGRADE_SUSPENSION);
    range(10, &car.nPowerMin, &car.nPowerMax, UPGRADE_GAS);
    range(11, &car.nDownForceMin, &car.nDownForceMax, -1);
    range(12, &car.nWeightFactorMin, &car.nWeightFactorMax, -1);
    range(13, &car.nFourWDMin, &car.nFourWDMax, -1);
    range(14, &car.nBoosterMin, &car.nBoosterMax, -1);
    range(15, &car.nGravityScaleMin, &car.nGravityScaleMax, UPGRADE_DOWNFORCE);
    KASSERT(kinds.size() == 4, "upgradeItems.size() != 4 error..");
    std::sort(kinds.begin(), kinds.end());
    m_mapCarUpgradeTypes.emplace(car.strCarKey, kinds);

    readPrice(c[16], &car.bGemPrice, &car.nPrice);
    car.strLayoutName = c[17];
    car.strLayoutPath = "car_ccb/" + c[17];
    std::string icon = c[17];
    icon.replace(0, 3, "ui/car_icon");
    size_t ext = icon.find(".ccbi");
    if (ext != std::string::npos) {
        icon.replace(ext, 5, ".png");
    } else {
        kengine::log("GameDataLoader: car %s has a layout name without \".ccbi\"; its icon will not load",
                     car.strCarKey.c_str());
    }
    car.strIconPath = icon;
    car.bExtraFlag = toInt(c[18]) == 1;
    car.strEngineSound = "sound/monsterSound/" + c[19];
    size_t extraSlash = c[20].find('/');
    car.strExtraA = c[20].substr(0, extraSlash);
    if (extraSlash != std::string::npos) {
        car.strExtraB = c[20].substr(extraSlash + 1);
        std::replace(car.strExtraB.begin(), car.strExtraB.end(), '*', ',');
    }
    car.fRotationFactor = toFloat(c[21]);
    car.nIndex = static_cast<int>(m_vecCarKeys.size());
    m_vecCarKeys.push_back(car.strCarKey);
    m_mapCarConfigs.emplace(car.strCarKey, car);
}

void GameDataLoader::readLevelRow(const std::string& section, const std::vector<std::string>& c) {
    int level = toInt(c[0]);
    if (section == "#ENGINE") {
        insertFirst(m_mapEngine, Engine_Config{level, toFloat(c[1])});
    } else if (section == "#TIRE") {
        insertFirst(m_mapTire, Tire_Config{level, toFloat(c[1])});
    } else if (section == "#SUSPENSION") {
        insertFirst(m_mapSuspension, Suspension_Config{level, toFloat(c[1]), toFloat(c[2])});
    } else if (section == "#POWER") {
        insertFirst(m_mapPower, Power_Config{level, toInt(c[1])});
    } else if (section == "#DOWNFORCE") {
        insertFirst(m_mapDownForce, DownForce_Config{level, toFloat(c[1]), toFloat(c[2])});
    } else if (section == "#WEIGHTFACTOR") {
        insertFirst(m_mapWeightFactor, WeightFactor_Config{level, toFloat(c[1])});
    } else if (section == "#4WD") {
        insertFirst(m_mapFourWD, FourWD_Config{level, toFloat(c[1])});
    } else if (section == "#BOOSTER") {
        insertFirst(m_mapBooster, Booster_Config{level, toFloat(c[1])});
    } else if (section == "#ROTATION") {
        insertFirst(m_mapMidAir, MidAir_Config{level, toFloat(c[2]), toFloat(c[1]), toFloat(c[3])});
    } else if (section == "#GRAVITYSCALE") {
        insertFirst(m_mapGravityScale, GravityScale_Config{level, toFloat(c[1])});
    }
}

void GameDataLoader::readPriceRow(const std::vector<std::string>& c) {
    int level = toInt(c[0]);
    for (int k = 1; k <= 6; ++k) {
        if (c[k].empty()) continue;
        UpgradePrice_Config entry;
        entry.nTable = k;
        entry.nLevel = level;
        readPrice(c[k], &entry.bGem, &entry.nPrice);
        m_mapUpgradePrices[k].push_back(entry);
    }
}

CarInfo_Config GameDataLoader::getCarConfig(const std::string& carKey) const {
    auto it = m_mapCarConfigs.find(carKey);
    if (it == m_mapCarConfigs.end()) {
        KASSERT(false, "GameDataLoader::getCarConfig -- failed");
        return CarInfo_Config();
    }
    return it->second;
}

UpgradePrice_Config GameDataLoader::getUpgradePrice(int table, int index) const {
    UpgradePrice_Config none{table, 0, false, -1};
    auto it = m_mapUpgradePrices.find(table);
    if (it == m_mapUpgradePrices.end()) {
        KASSERT(false, "GameDataLoader::getUpgradePrice -- failed-1");
        return none;
    }
    if (index < 0 || static_cast<size_t>(index) >= it->second.size()) {
        KASSERT(false, "GameDataLoader::getUpgradePrice -- failed-2");
        return none;
    }
    return it->second[static_cast<size_t>(index)];
}

int GameDataLoader::getAllUpgradeCoins(int table, int n) const {
    if (n < 1) return 0;
    auto it = m_mapUpgradePrices.find(table);
    if (it == m_mapUpgradePrices.end()) {
        KASSERT(false, "GameDataLoader::getAllUpgradeCoins -- failed-1");
        return 0;
    }
    size_t count = static_cast<size_t>(n);
    if (count > it->second.size()) {
        KASSERT(false, "GameDataLoader::getAllUpgradeCoins -- failed-2");
        count = it->second.size();
    }
    long long sum = 0;
    for (size_t i = 0; i < count; ++i) sum += it->second[i].nPrice;
    return sum > 2147483647LL ? 2147483647 : sum < -2147483647LL ? -2147483647 : static_cast<int>(sum);
}

std::vector<UpgradeType> GameDataLoader::getUpgradeTypes(const std::string& carKey) const {
    auto it = m_mapCarUpgradeTypes.find(carKey);
    return it == m_mapCarUpgradeTypes.end() ? std::vector<UpgradeType>() : it->second;
}

const UpgradeItemInfo* GameDataLoader::findUpgradeItem(UpgradeType type) const {
    auto it = m_mapUpgradeItems.find(type);
    return it == m_mapUpgradeItems.end() ? nullptr : &it->second;
}
