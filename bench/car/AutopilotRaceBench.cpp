// A whole autopilot race on the first map, as a separate process of the built game with no drawing and
// a fixed frame time: start-up, level, car, 50 s of simulated time (the race starts after 1 s). The
// counter sim_s_per_wall_s is how many simulated seconds the game runs per second of wall time.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFrames = 3000;  // 50 s at 1/60 s

std::string siblingProgram(const char* name) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, size_t(n)) : std::string();
    size_t slash = exe.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/" + name;
}

// Runs the race once; the wall time in seconds, or a negative value when the program failed.
double runRace(const std::string& program, const std::string& dataDir) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        std::string frames = std::to_string(kFrames);
        execl(program.c_str(), program.c_str(), "--no-gl", "--fixed-dt", "--race", "countryside:jeep",
              "--autopilot", "--frames", frames.c_str(), "--data-dir", dataDir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AutopilotRaceFirstMap(benchmark::State& state) {
    const std::string program = siblingProgram("kestrun");
    if (access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("kestrun is not built next to this benchmark");
        return;
    }
    char dir[] = "/tmp/kestrun-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    double wall = 0;
    int runs = 0;
    for (auto _ : state) {
        // A fresh data directory each time, so every run is a first start.
        std::string data = std::string(dir) + "/run" + std::to_string(runs);
        double t = runRace(program, data);
        if (t < 0) {
            state.SkipWithError("kestrun failed");
            break;
        }
        state.SetIterationTime(t);
        wall += t;
        ++runs;
    }
    if (runs > 0) {
        state.counters["sim_s_per_wall_s"] = (runs * kFrames / 60.0) / wall;
        state.counters["frames_per_s"] = (runs * kFrames) / wall;
    }
    std::string cleanup = std::string("rm -rf ") + dir;
    if (std::system(cleanup.c_str()) != 0) state.SetLabel("temporary directory left behind");
}

BENCHMARK(BM_AutopilotRaceFirstMap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
