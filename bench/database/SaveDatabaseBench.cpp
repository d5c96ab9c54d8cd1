// Save database: the crash-recovery stress run (a few hundred SIGKILLed writers, each followed by a
// check that every committed row survived and no uncommitted one did), the cost of one committed
// write, and the page cipher on its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "../../tests/game/database/CrashHarness.h"
#include "game/data/GameDataLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/database/Xxtea.h"
#include "game/util/GameUtil.h"

namespace {

const std::string kPassphrase = "4b4eab41b3e0a76c301f58d1497ead7e";

struct ScratchDir {
    std::string path;
    ScratchDir() {
        char tmpl[] = "/tmp/kestrun-bench-XXXXXX";
        const char* p = mkdtemp(tmpl);
        path = std::string(p ? p : "/tmp") + "/";
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void loadCatalogues() {
    kengine::setLogLevel(kengine::LogLevel::Error);
    GameDataLoader::m_instance.loadLines(
        GameUtil::splitLines("#CARS\nt\njeep/Jeep,1,wheel1:yes/yes;wheel2:no/no,0.3,4.5,0.55,2/2,1/8,1/6,1/"
                             "6,1/7,2/2,2/2,3/3,1/1,1/1,"
                             "coin:0,car_jeep.ccbi,1,jeep.mp3,a/b,1.0\n"));
    MapInfoLoader::m_instance.loadLines(
        GameUtil::splitLines("#MAPINFOS\nt\nmeadow,Meadow,endless,1,country,0\n"));
}

void BM_SaveCrashRecovery(benchmark::State& state) {
    loadCatalogues();
    ScratchDir dir;
    std::string path = dir.path + "data.db";
    int first = 0, committed = 0, inTransaction = 0, hotJournals = 0, failures = 0;
    unsigned round = 0;
    for (auto _ : state) {
        crashtest::Round r = crashtest::runRound(path, kPassphrase, first, round++);
        if (!r.ok()) {
            ++failures;
            state.SkipWithError(("round " + std::to_string(round - 1) + ": " + r.detail).c_str());
            break;
        }
        committed += r.acked;
        inTransaction += r.inBigTransaction;
        hotJournals += r.hotJournal;
        first += r.acked + 1;
    }
    state.counters["kills"] = round;
    state.counters["killed_in_big_txn"] = inTransaction;
    state.counters["left_hot_journal"] = hotJournals;
    state.counters["committed_rows_checked"] = committed;
    state.counters["failures"] = failures;
}
BENCHMARK(BM_SaveCrashRecovery)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_SaveCommittedWrite(benchmark::State& state) {
    loadCatalogues();
    ScratchDir dir;
    DBHandler db;
    if (!db.initWithFile(dir.path + "data.db", kPassphrase)) {
        state.SkipWithError("the save did not open");
        return;
    }
    int coins = 0;
    for (auto _ : state) {
        db.getUserInfo()->nCoin = ++coins;
        benchmark::DoNotOptimize(db.updateUser(db.getUserInfo()));
    }
}
BENCHMARK(BM_SaveCommittedWrite)->Unit(benchmark::kMicrosecond);

void BM_PageCipher(benchmark::State& state) {
    uint32_t key[4] = {0xdf52d238u, 0x441b7c8cu, 0x6401bf00u, 0x295e4c00u};
    std::vector<unsigned char> page(1024, 0x5a);
    for (auto _ : state) {
        Xxtea::encipherBytes(page.data(), page.size(), key);
        Xxtea::decipherBytes(page.data(), page.size(), key);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * 1024);
}
BENCHMARK(BM_PageCipher);

}  // namespace
