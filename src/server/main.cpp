// kestrun-server: see --help and docs/server.md.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "server/GameServer.h"
#include "server/HouseRuns.h"
#include "server/MatchService.h"
#include "server/PvpMapCatalogue.h"
#include "server/ServerOptions.h"
#include "server/StoreFactory.h"

using namespace kserver;

static std::string exeDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(".");
    size_t s = p.find_last_of('/');
    return s == std::string::npos ? "." : p.substr(0, s);
}

// The cores this process may run on: its affinity (taskset, a cgroup's cpuset), not the machine's.
static int usableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int main(int argc, char** argv) {
    ServerOptions o;
    std::string error;
    if (!loadServerOptions(argc, argv, &o, &error)) {
        fprintf(stderr, "kestrun-server: %s\n", error.c_str());
        return 2;
    }
    if (o.help) {
        fputs(serverHelp().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        printf("kestrun-server %s\n", KESTRUN_VERSION);
        return 0;
    }
    // Checked on the options as a whole, wherever each of the two came from.
    if (o.tlsCert.empty() != o.tlsKey.empty()) {
        fprintf(stderr, "kestrun-server: --tls-cert and --tls-key go together\n");
        return 2;
    }
    if (o.proxyProtocol && o.trustedProxies.empty()) {
        fprintf(stderr, "kestrun-server: --proxy-protocol needs --trusted-proxies\n");
        return 2;
    }
    kengine::FileUtils& fu = kengine::FileUtils::getInstance();
    std::string data = o.dataDir.empty() ? defaultServerDataDir() : o.dataDir;
    if (!fu.createDirectories(data)) {
        fprintf(stderr, "kestrun-server: cannot create the data directory %s\n", data.c_str());
        return 2;
    }
    if (data.back() != '/') data += '/';
    kengine::UserDefault& settings = kengine::UserDefault::getInstance();
    settings.loadFrom(data);
    std::string bodyKey = settings.getStringForKey("pvp_body_key", KESTRUN_DEFAULT_PVP_BODY_KEY);
    std::string configKey = settings.getStringForKey("config_file_key", KESTRUN_DEFAULT_CONFIG_FILE_KEY);

    std::string dir = exeDir();
    std::string resources = o.resources;
    if (resources.empty())
        for (const std::string& c :
             {dir + "/Resources", dir + "/../Resources", dir + "/" KESTRUN_RELATIVE_RESOURCES,
              std::string(KESTRUN_INSTALL_RESOURCES)})
            if (fu.isDirectoryExist(c)) {
                resources = c;
                break;
            }
    PvpMapCatalogue maps;
    if (!maps.load(resources.empty() ? dir + "/Resources" : resources, configKey, &error)) {
        fprintf(stderr, "kestrun-server: %s\n", error.c_str());
        return 2;
    }
    HouseRuns house;
    // The build tree keeps the house runs next to the program, an install in the server's data folder.
    std::string houseDir = o.houseRuns;
    if (houseDir.empty())
        houseDir =
            fu.isDirectoryExist(dir + "/house") || !fu.isDirectoryExist(dir + "/" KESTRUN_RELATIVE_HOUSE)
                ? dir + "/house"
                : dir + "/" KESTRUN_RELATIVE_HOUSE;
    if (!house.load(houseDir, maps, &error))
        fprintf(stderr, "kestrun-server: no house player: %s\n", error.c_str());

    // libpq (and its PG* variables) is used only when --db names a PostgreSQL database.
    StoreOptions storeOptions;
    storeOptions.dataDir = data;
    storeOptions.dbUrl = o.dbUrl;
    storeOptions.pool = o.dbPool;
    storeOptions.log = [](const std::string& line) { printf("kestrun-server: %s\n", line.c_str()); };
    std::unique_ptr<Store> store = openStore(storeOptions, &error);
    if (!store) {
        fprintf(stderr, "kestrun-server: %s\n", error.c_str());
        return 1;
    }
    MatchService::Options so;
    so.houseAfter = o.houseAfter;
    so.requireKeys = o.requireKeys;
    so.maxStoredBytesPerPlayer = o.maxStoredBytesPerPlayer;
    // Waiting times are on the wall clock: every instance over the same database reads them alike.
    MatchService service(*store, maps, &house, so, [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    });
    if (!service.init(&error)) {
        fprintf(stderr, "kestrun-server: %s\n", error.c_str());
        return 1;
    }

    std::function<void(const std::string&)> log;
    std::ofstream logFile;
    std::mutex logMutex;
    if (!o.logFile.empty()) {
        logFile.open(o.logFile, std::ios::app);
        if (!logFile) {
            fprintf(stderr, "kestrun-server: cannot write the log file %s\n", o.logFile.c_str());
            return 2;
        }
        log = [&](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            logFile << line << '\n' << std::flush;
        };
    }

    // The signals go to one waiting thread only, which stops the server from outside its handlers.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // Every connection is a descriptor: take the hard limit, and say so when even that is too few.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < static_cast<rlim_t>(o.maxConnections) + 64)
        fprintf(stderr,
                "kestrun-server: only %lu file descriptors for --max-connections %d: connections beyond wait "
                "in the listen queue (raise ulimit -n)\n",
                static_cast<unsigned long>(files.rlim_cur), o.maxConnections);
    TransportLimits limits;
    limits.maxConnections = o.maxConnections;
    limits.maxConnectionsPerAddress = o.maxConnectionsPerAddress;
    limits.requestTimeout = o.requestTimeout;
    limits.idleTimeout = o.idleTimeout;
    // A handler does its own work (the replay check, the body cipher) before and after its store
    // transaction: twice as many workers as PostgreSQL connections keep the connections busy.
    // SQLite runs one transaction at a time whatever the count.
    limits.workerThreads = o.dbUrl.empty() ? 4 : std::max(8, 2 * o.dbPool);
    // Plain HTTP over SQLite: a lobby query is answered on the I/O thread it arrives on (its read never
    // waits), so each core the process may use gets an I/O thread with its own connections; writes still
    // go to the workers. TLS handshakes and PostgreSQL's longer waits keep two.
    limits.ioThreads = o.dbUrl.empty() && o.tlsCert.empty() ? std::min(usableCores(), 8) : 2;
    GameServer server(service, bodyKey, log, limits);
    LevelService::Options lo;
    lo.maxLevelsPerPlayerDay = o.maxLevelsPerPlayer;
    LevelService levels(*store, lo, [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    });
    server.setLevels(&levels);
    QuotaLimits quotas;
    quotas.registrationsPerAddressHour = o.maxRegistrationsPerAddress;
    quotas.requestsPerPlayerMinute = o.maxRequestsPerPlayer;
    quotas.uploadsPerPlayerHour = o.maxUploadsPerPlayer;
    server.setQuotas(quotas);
    server.transport().setTrustedProxies(o.trustedProxies, o.proxyProtocol);
    if (!o.tlsCert.empty() && !server.useTls(o.tlsCert, o.tlsKey, &error)) {
        fprintf(stderr, "kestrun-server: %s\n", error.c_str());
        return 2;
    }
    if (!server.bind(o.host, o.port, &error)) {
        fprintf(stderr, "kestrun-server: %s\n", error.c_str());
        return 1;
    }
    printf(
        "kestrun-server: listening on %s://%s:%d/kestrun/ (data %s, store %s %s, %zu PvP maps, house %s)\n",
        o.tlsCert.empty() ? "http" : "https", o.host.c_str(), server.port(), data.c_str(), store->kind().c_str(), store->description().c_str(),
        maps.keys().size(), service.houseId() ? "on" : "off");
    fflush(stdout);
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (sig != 0) server.stop();
    });
    bool ok = server.listen();
    // Stopped by a signal, or the listener failed: make sure the waiter ends too.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    store.reset();
    printf("kestrun-server: stopped\n");
    return ok ? 0 : 1;
}
