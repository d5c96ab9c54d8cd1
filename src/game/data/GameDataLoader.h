// The read-only car catalogue, loaded once at start-up from "config/CarData.csv": the car keys in file
// order, one CarInfo_Config per car, the ten level tables, the upgrade kinds, the six upgrade price
// schedules and each car's sorted list of upgradable kinds. The save database's first start needs it
// (the default car "jeep"), so it is initialised before the database.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/data/CarCatalogueRecords.h"

class GameDataLoader {
public:
    static GameDataLoader m_instance;

    // Loads "config/CarData.csv" (enciphered copy); the tables are emptied first.
    void init();
    // The same from lines already read (tests, tools).
    // Returns the number of table rows read.
    size_t loadLines(const std::vector<std::string>& lines);

    // A copy of the car's record; an unknown key reports and returns a record with an empty key.
    CarInfo_Config getCarConfig(const std::string& carKey) const;
    bool hasCar(const std::string& carKey) const { return m_mapCarConfigs.count(carKey) != 0; }

    // Entry `index` (0-based) of price schedule `table`. A missing schedule or an index outside it
    // reports and returns {table, 0, false, -1}: nPrice -1 means "no price available".
    UpgradePrice_Config getUpgradePrice(int table, int index) const;
    // Sum of the first n prices of the schedule; 0 when n < 1. Past the end only the entries there count.
    int getAllUpgradeCoins(int table, int n) const;

    const std::vector<std::string>& getCarKeys() const { return m_vecCarKeys; }
    const std::map<std::string, CarInfo_Config>& getCarConfigs() const { return m_mapCarConfigs; }
    // Upgradable kinds of the car, ascending; empty for an unknown car.
    std::vector<UpgradeType> getUpgradeTypes(const std::string& carKey) const;
    const UpgradeItemInfo* findUpgradeItem(UpgradeType type) const;
    const std::map<UpgradeType, UpgradeItemInfo>& getUpgradeItems() const { return m_mapUpgradeItems; }
    const std::map<int, std::vector<UpgradePrice_Config>>& getUpgradePrices() const {
        return m_mapUpgradePrices;
    }

    const std::map<int, Engine_Config>& getEngineTable() const { return m_mapEngine; }
    const std::map<int, Tire_Config>& getTireTable() const { return m_mapTire; }
    const std::map<int, Suspension_Config>& getSuspensionTable() const { return m_mapSuspension; }
    const std::map<int, Power_Config>& getPowerTable() const { return m_mapPower; }
    const std::map<int, DownForce_Config>& getDownForceTable() const { return m_mapDownForce; }
    const std::map<int, WeightFactor_Config>& getWeightFactorTable() const { return m_mapWeightFactor; }
    const std::map<int, FourWD_Config>& getFourWDTable() const { return m_mapFourWD; }
    const std::map<int, Booster_Config>& getBoosterTable() const { return m_mapBooster; }
    const std::map<int, MidAir_Config>& getMidAirTable() const { return m_mapMidAir; }
    const std::map<int, GravityScale_Config>& getGravityScaleTable() const { return m_mapGravityScale; }

    // A level's record, else the nearest lower level present, else the lowest level present; null only
    // for an empty table. *exact tells whether the level itself was there.
    template <typename T>
    static const T* findLevel(const std::map<int, T>& table, int level, bool* exact = nullptr) {
        if (exact) *exact = false;
        if (table.empty()) return nullptr;
        auto it = table.upper_bound(level);
        if (it == table.begin()) return &it->second;
        --it;
        if (exact) *exact = it->first == level;
        return &it->second;
    }

private:
    void clear();
    void readCarRow(const std::vector<std::string>& c);
    void readLevelRow(const std::string& section, const std::vector<std::string>& c);
    void readPriceRow(const std::vector<std::string>& c);

    std::vector<std::string> m_vecCarKeys;
    std::map<std::string, CarInfo_Config> m_mapCarConfigs;
    std::map<int, Engine_Config> m_mapEngine;
    std::map<int, Tire_Config> m_mapTire;
    std::map<int, Suspension_Config> m_mapSuspension;
    std::map<int, Power_Config> m_mapPower;
    std::map<int, DownForce_Config> m_mapDownForce;
    std::map<int, WeightFactor_Config> m_mapWeightFactor;
    std::map<int, FourWD_Config> m_mapFourWD;
    std::map<int, Booster_Config> m_mapBooster;
    std::map<int, MidAir_Config> m_mapMidAir;
    std::map<int, GravityScale_Config> m_mapGravityScale;
    std::map<UpgradeType, UpgradeItemInfo> m_mapUpgradeItems;
    std::map<int, std::vector<UpgradePrice_Config>> m_mapUpgradePrices;
    std::map<std::string, std::vector<UpgradeType>> m_mapCarUpgradeTypes;
};
