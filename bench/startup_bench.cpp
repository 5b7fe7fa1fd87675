// Start-up of the real program up to its first drawn target, beside its
// floor (bench/startup_floor.cpp: start the library, set the video mode,
// decode the same two pictures). Both are timed the same way, as processes:
// a record waits in the device at the spawn, which touchtest's start-up takes
// and drops; once it is taken a second is written, and the time runs until
// that one is taken too, which touchtest does right after the first pass has
// drawn the first target. Both therefore pay the same exec and loading of the
// same libraries, and the difference is what touchtest does on top of the
// floor.
//
// The programs open the device's fixed path, so this runs in the sandbox, as
// the binary's launcher (scripts/bench.sh does this):
//   tools/sandbox-run --binary touchtest --emulator 'startup_bench FLAGS' ...
// which starts `startup_bench FLAGS touchtest` with the sandbox's device FIFO.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "touch_device.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLongestStart = std::chrono::seconds(10);
constexpr int kSpinsPerExitCheck = 256;

std::string programPath;  // touchtest, as given by the sandbox

// The sandbox's FIFO at the device path, our end read-write so that opening
// it never waits. Anything else there (a real device) is refused.
int OpenDeviceFifo() {
    int fd = open(kTouchDevicePath, O_RDWR | O_NONBLOCK);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

void Drain(int fd) {
    char bytes[256];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

const TouchSample kPenUp = {0, 0, 0, 0};  // evaluated as nothing

bool WritePenUp(int device, std::string& failure) {
    if (write(device, &kPenUp, sizeof kPenUp) != static_cast<ssize_t>(sizeof kPenUp)) {
        failure = "cannot write to the device FIFO";
        return false;
    }
    return true;
}

// Spins until `child` has taken what waits in the device; false when it ended
// or hung first. `end` is when it was seen taken.
bool TakenBy(int device, pid_t child, Clock::time_point start, Clock::time_point& end) {
    for (int spins = 1;; spins++) {
        int waiting = 0;
        ioctl(device, FIONREAD, &waiting);
        end = Clock::now();
        if (waiting == 0) {
            return true;
        }
        if (spins % kSpinsPerExitCheck == 0 &&
            (waitpid(child, nullptr, WNOHANG) == child || end - start > kLongestStart)) {
            return false;
        }
    }
}

// Spawns `path` with standard input and output on /dev/null and returns how
// long it took to take the second record; negative on failure.
double TimeToFirstRead(int device, const char* path, std::string& failure) {
    Drain(device);
    if (!WritePenUp(device, failure)) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path), nullptr};
    pid_t child;
    Clock::time_point start = Clock::now();
    int spawned = posix_spawn(&child, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        failure = std::string("cannot start ") + path;
        return -1;
    }
    Clock::time_point end;
    bool taken =
        TakenBy(device, child, start, end) && WritePenUp(device, failure) && TakenBy(device, child, start, end);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!taken) {
        if (failure.empty()) failure = std::string(path) + " ended or hung before reading the device";
        return -1;
    }
    return std::chrono::duration<double>(end - start).count();
}

void TimeStarts(benchmark::State& bench, const char* path) {
    int device = OpenDeviceFifo();
    if (device < 0) {
        bench.SkipWithError("no device FIFO: run through scripts/bench.sh, in the sandbox");
        return;
    }
    std::string failure;
    for (auto _ : bench) {
        double seconds = TimeToFirstRead(device, path, failure);
        if (seconds < 0) {
            bench.SkipWithError(failure.c_str());
            break;
        }
        bench.SetIterationTime(seconds);
    }
    close(device);
}

void BM_StartUp(benchmark::State& bench) {
    TimeStarts(bench, programPath.c_str());
}

void BM_StartUpFloor(benchmark::State& bench) {
    TimeStarts(bench, STARTUP_FLOOR_BINARY);
}

}  // namespace

BENCHMARK(BM_StartUp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: %s [benchmark flags] TOUCHTEST_BINARY (in the sandbox; see scripts/bench.sh)\n",
                argv[0]);
        return 2;
    }
    programPath = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
