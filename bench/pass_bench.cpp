// One pass of the loop while nothing happens (no event, no new record, pen up,
// no redraw pending), beside its floor: the two things such a pass cannot do
// without, one non-blocking read of the device and one empty event poll.
// A pipe stands in for the device; the library runs on its dummy drivers.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "calibration.h"
#include "touch_device.h"
#include "touchtest.h"

namespace {

struct Idle {
    int deviceRead = -1;
    int deviceWrite = -1;
    CalibrationState state;
};

// The first pass restarts the procedure and draws; after it the loop idles.
// Its trace lines are kept out of the benchmark's report.
void RunFirstPassQuietly(CalibrationState& state) {
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    RunCalibrationPass(state);
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
}

Idle& StartIdle() {
    static Idle idle = [] {
        Idle made;
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0 ||
            !(screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, kScreenDepth, SDL_SWSURFACE))) {
            fprintf(stderr, "pass_bench: %s\n", SDL_GetError());
            exit(1);
        }
        int fds[2];
        if (pipe2(fds, O_NONBLOCK) != 0) {
            perror("pass_bench: pipe2");
            exit(1);
        }
        made.deviceRead = fds[0];
        made.deviceWrite = fds[1];
        made.state.touchFd = made.deviceRead;
        RunFirstPassQuietly(made.state);
        return made;
    }();
    return idle;
}

void BM_Pass(benchmark::State& bench) {
    Idle& idle = StartIdle();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(RunCalibrationPass(idle.state));
    }
    const CalibrationState& s = idle.state;
    if (s.redrawPending || s.penWasDown || s.quitRequested || s.step != FirstTarget) {
        bench.SkipWithError("the loop did not stay idle");
    }
}

void BM_PassFloor(benchmark::State& bench) {
    Idle& idle = StartIdle();
    TouchSample record = {};
    SDL_Event event;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(read(idle.deviceRead, &record, sizeof record));
        benchmark::DoNotOptimize(SDL_PollEvent(&event));
    }
}

}  // namespace

BENCHMARK(BM_Pass);
BENCHMARK(BM_PassFloor);
BENCHMARK_MAIN();
