// One redraw of the calibration screen against one plain copy of the screen's
// 320x240x2 bytes: the pictures are converted to the screen's format once at
// start-up, so a redraw should cost little more than the copy.
//
// Runs on the dummy video driver: with the classic library its screen update
// does nothing, so what is measured is the blits, the fill and the trace;
// with sdl12-compat the update converts the screen for SDL 2 and dominates. Standard output goes to
// /dev/null while a redraw is measured: the trace is then fully buffered and
// costs a few bytes of copying per redraw, as it would into a pipe.
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display.h"
#include "touchtest.h"

namespace {

constexpr size_t kScreenBytes = kScreenWidth * kScreenHeight * 2;

// The repository's pictures, found from this file's place in it.
std::string PicturePath(const char* name) {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../imgtouch/" + name;
}

void StartLibrary() {
    if (screen) return;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) < 0 ||
        !(screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, kScreenDepth, SDL_SWSURFACE))) {
        fprintf(stderr, "redraw_bench: %s\n", SDL_GetError());
        exit(1);
    }
    SDL_ShowCursor(SDL_DISABLE);  // as while a target is shown
}

// Standard output to /dev/null for the life of the object.
struct QuietStdout {
    int saved;
    QuietStdout() {
        fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

void RunRedraws(benchmark::State& run, SDL_Surface* (*load)(const char*)) {
    StartLibrary();
    CalibrationState state;
    state.bodyImage = load(PicturePath("body.png").c_str());
    state.commentImage = load(PicturePath("comment.png").c_str());
    if (!state.bodyImage || !state.commentImage) {
        run.SkipWithError("the pictures in imgtouch/ cannot be loaded");
        return;
    }
    state.step = FirstTarget;  // the fullest screen: background, card and square
    {
        QuietStdout quiet;
        for (auto _ : run) {
            state.redrawPending = true;
            DrawScreen(state);
            benchmark::ClobberMemory();
        }
    }
    run.SetBytesProcessed(static_cast<int64_t>(run.iterations()) * static_cast<int64_t>(kScreenBytes));
    SDL_FreeSurface(state.bodyImage);
    SDL_FreeSurface(state.commentImage);
}

// What start-up does: converted once to the screen's format.
void BM_RedrawConvertedPictures(benchmark::State& run) {
    RunRedraws(run, LoadPicture);
}

// For comparison only: the pictures as decoded, converted again at every blit.
SDL_Surface* LoadUnconverted(const char* path) {
    return IMG_Load(path);
}
void BM_RedrawUnconvertedPictures(benchmark::State& run) {
    RunRedraws(run, LoadUnconverted);
}

void BM_CopyScreenOnce(benchmark::State& run) {
    std::vector<unsigned char> from(kScreenBytes, 0x5A), to(kScreenBytes);
    for (auto _ : run) {
        memcpy(to.data(), from.data(), kScreenBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    run.SetBytesProcessed(static_cast<int64_t>(run.iterations()) * static_cast<int64_t>(kScreenBytes));
}

// A whole screen blitted from a surface of its format, and updated when asked.
void BlitScreen(benchmark::State& run, bool update) {
    StartLibrary();
    SDL_Surface* from = SDL_DisplayFormat(screen);
    if (!from) {
        run.SkipWithError(SDL_GetError());
        return;
    }
    for (auto _ : run) {
        SDL_UpperBlit(from, nullptr, screen, nullptr);
        if (update) SDL_UpdateRect(screen, 0, 0, 0, 0);
        benchmark::ClobberMemory();
    }
    run.SetBytesProcessed(static_cast<int64_t>(run.iterations()) * static_cast<int64_t>(kScreenBytes));
    SDL_FreeSurface(from);
}

// The library's own copy of a whole screen between surfaces of one format,
// which is what the background blit of a redraw is. On x86 it is a loop of
// 8-byte stores that bypass the cache, much slower than memcpy.
void BM_BlitScreenOnce(benchmark::State& run) {
    BlitScreen(run, false);
}

// The least a redraw asks of the library: one blit of the whole screen and
// one update of it. The classic library's dummy driver updates nothing;
// sdl12-compat converts the screen and hands it to SDL 2 at every update.
void BM_BlitAndUpdateScreenOnce(benchmark::State& run) {
    BlitScreen(run, true);
}

}  // namespace

BENCHMARK(BM_CopyScreenOnce);
BENCHMARK(BM_BlitScreenOnce);
BENCHMARK(BM_BlitAndUpdateScreenOnce);
BENCHMARK(BM_RedrawConvertedPictures);
BENCHMARK(BM_RedrawUnconvertedPictures);

BENCHMARK_MAIN();
