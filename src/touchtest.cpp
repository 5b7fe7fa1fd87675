#include "touchtest.h"

#include <SDL/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "controls.h"
#include "display.h"
#include "pointercal.h"
#include "touch_device.h"

const char* const kMenuDirectory = "/usr/zarn";
const char* const kMenuProgram = "/usr/zarn/zarnmenu";

SDL_Surface* screen = nullptr;
SDL_Joystick* joy = nullptr;

namespace {

constexpr Uint32 kInitFlags = SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK;
constexpr Uint32 kVideoFlags = SDL_SWSURFACE;

// Start-up draw: the background alone, before the first pass.
void ShowBackground(const CalibrationState& state) {
    SDL_UpperBlit(state.bodyImage, nullptr, screen, nullptr);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

void OpenJoystick() {
    if (SDL_NumJoysticks() > 0) {
        joy = SDL_JoystickOpen(0);
        if (!joy) {
            fprintf(stderr, "Couldn't open joystick 0: %s\n", SDL_GetError());
        }
    }
}

}  // namespace

bool StartUp(CalibrationState& state) {
    if (SDL_Init(kInitFlags) < 0) {
        fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
        exit(kStatusGraphicsFailed);
    }
    atexit(Terminate);
    SDL_ShowCursor(SDL_DISABLE);
    screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, kScreenDepth, kVideoFlags);
    if (!screen) {
        fprintf(stderr, "Couldn't set 320x240x16 video mode: %s\n", SDL_GetError());
        exit(kStatusVideoModeRefused);
    }
    state.bodyImage = LoadPicture(kBodyImagePath);
    ShowBackground(state);
    state.commentImage = LoadPicture(kCommentImagePath);
    OpenJoystick();
    state.touchFd = OpenTouchDevice();
    if (state.touchFd == -1) {
        perror("open error ");
        return false;
    }
    return true;
}

void ShutDown(CalibrationState& state) {
    SDL_FreeSurface(state.bodyImage);
    SDL_FreeSurface(state.commentImage);
    state.bodyImage = nullptr;
    state.commentImage = nullptr;
    close(state.touchFd);
    state.touchFd = -1;
    if (state.calibrated) {
        SavePointerCal(state.coefficients);
    }
}

bool RunCalibrationPass(CalibrationState& state) {
    if (state.quitRequested) {
        return false;
    }
    if (state.calibrated) {
        state.quitRequested = true;  // one more full pass, then the loop ends
    }
    if (!state.started) {
        RestartCalibration(state);
        state.started = true;
    }
    PollControls(state);
    if (state.redrawPending) {
        DrawScreen(state);
    }
    // The driver sends nothing while the pen rests, so an unchanged record
    // is evaluated again and counts again.
    ReadTouchSample(state.touchFd, state.sample);
    if (IsPenDown(state.sample)) {
        HandlePenDown(state, state.sample);
    } else if (state.penWasDown) {
        HandlePenUp(state);
    }
    return true;
}

void RunCalibrationLoop(CalibrationState& state) {
    while (RunCalibrationPass(state)) {
    }
}

void Terminate() {
    SDL_Quit();
    fflush(stdout);  // trace lines still buffered would be lost by the exec
    if (chdir(kMenuDirectory) != 0) {
        // carried on regardless: the menu program is started all the same
    }
    execl(kMenuProgram, kMenuProgram, static_cast<char*>(nullptr));
}

#ifndef TOUCHTEST_NO_MAIN
int main(int, char**) {
    CalibrationState state;
    if (!StartUp(state)) {
        return kStatusNoTouchDevice;
    }
    RunCalibrationLoop(state);
    ShutDown(state);
    return 0;
}
#endif
