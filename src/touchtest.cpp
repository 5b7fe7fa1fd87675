#include "touchtest.h"

#include <SDL/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console_keymap.h"
#include "controls.h"
#include "display.h"
#include "pointercal.h"
#include "touch_device.h"

const char* const kMenuDirectory = "/usr/zarn";
const char* const kMenuProgram = "/usr/zarn/zarnmenu";

SDL_Surface* screen = nullptr;
SDL_Joystick* joy = nullptr;

namespace {

const char* const kNullDevice = "/dev/null";

constexpr Uint32 kInitFlags = SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK;
constexpr Uint32 kVideoFlags = SDL_SWSURFACE;

// Video drivers that draw where no panel shows: SDL 2's into memory alone,
// which sdl12-compat (SDL 1.2 over SDL 2) falls back on when there is no
// display; the classic library's into a text terminal (caca, aalib where a
// build has it), which it falls back on when a terminal is named (TERM). A
// run on one would wait for touches on a panel that shows no target, and
// store what the stylus did. They are refused in the classic library's words
// for no display at all; `dummy`, which is only ever named, stays allowed.
const char* const kDriversNobodySees[] = {"offscreen", "caca", "aalib"};
const char* const kNoVideoDevice = "No available video device";

// SDL 1.2 starts its audio with the driver the environment names, or else
// probes every sound back end it has: Debian's tries PulseAudio, then ALSA,
// which reads its whole configuration and, without a sound card, writes its
// own lines on standard error, a fifth of a second on the device for a
// program that plays nothing. Its dummy driver starts at once.
const char* const kAudioDriverVariable = "SDL_AUDIODRIVER";
const char* const kSilentAudioDriver = "dummy";

// The library is down before the line is written: a text-mode driver holds
// the terminal's screen until then, and a line written into it would go
// with it. The library's text is copied first, as shutting it down may free it.
[[noreturn]] void LibraryCannotStart(const char* why) {
    char reason[1024];
    snprintf(reason, sizeof reason, "%s", why);
    SDL_Quit();
    fprintf(stderr, "Couldn't initialize SDL: %s\n", reason);
    exit(kStatusGraphicsFailed);
}

bool DrawsWhereNobodySees() {
    char driver[16];
    if (!SDL_VideoDriverName(driver, sizeof driver)) {
        return false;
    }
    for (const char* unseen : kDriversNobodySees) {
        if (strcmp(driver, unseen) == 0) {
            return true;
        }
    }
    return false;
}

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

void SetBlockedSignals(int how, const sigset_t& signals) {
    sigprocmask(how, &signals, nullptr);
}

sigset_t NoSignals() {
    sigset_t none;
    sigemptyset(&none);
    return none;
}

void IgnoreStopRequest(int) {}

// Dispositions of "ignore" and blocked signals survive the exec: the menu
// program gets neither, as if its launcher had started it. A stop request
// from here on (or held by a launcher's mask) is caught first, and dropped,
// by a handler that the exec itself puts back to the default: one left
// ignored never has the default before the exec.
void ResetSignalsForTheMenu() {
    struct sigaction caught = {};
    caught.sa_handler = IgnoreStopRequest;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    sigaction(SIGINT, &caught, nullptr);
    sigaction(SIGTERM, &caught, nullptr);
    for (int signalNumber = 1; signalNumber < NSIG; signalNumber++) {
        struct sigaction current;
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            signal(signalNumber, SIG_DFL);
        }
    }
    SetBlockedSignals(SIG_SETMASK, NoSignals());
}

}  // namespace

int InitLibrary() {
    bool audioNamed = getenv(kAudioDriverVariable) != nullptr;
    if (!audioNamed) {
        setenv(kAudioDriverVariable, kSilentAudioDriver, 1);
    }
    StartAnsweringUnusedKeymapEntries();
    int result = SDL_Init(kInitFlags);
    StopAnsweringUnusedKeymapEntries();
    if (!audioNamed) {
        unsetenv(kAudioDriverVariable);
    }
    return result;
}

void KeepStandardDescriptorsOpen() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is this one, as those below it are open.
        int opened = open(kNullDevice, O_RDWR);
        if (opened != fd && opened >= 0) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void IgnoreFailedWriteSignals() {
    // Set before the library starts, which leaves a disposition other than
    // the default alone.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

bool StartUp(CalibrationState& state) {
    // Before the library starts: a stop request from here on is noted, so
    // none ends the program at once, without its menu (and the library
    // leaves both signals to the program).
    TakeStopRequests();
    if (InitLibrary() < 0) {
        LibraryCannotStart(SDL_GetError());
    }
    if (DrawsWhereNobodySees()) {
        LibraryCannotStart(kNoVideoDevice);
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
    DropEarlyTouches(state);
    // Stop requests a launcher left blocked are let through: they are noted
    // as any other (TakeStopRequests).
    SetBlockedSignals(SIG_SETMASK, NoSignals());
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
        OpenPressWindow(state);  // a press counts from kPressWindowMs after the drawing
    }
    // The driver sends nothing while the pen rests, so an unchanged record
    // is evaluated again and counts again.
    ReadTouchSample(state.touchFd, state.sample);
    if (IsPenDown(state.sample)) {
        HandlePenDown(state, state.sample);
    } else if (state.penWasDown || state.waitingForLift) {
        HandlePenUp(state);
    }
    return true;
}

void RunCalibrationLoop(CalibrationState& state) {
    while (RunCalibrationPass(state)) {
    }
}

void Terminate() {
    // A stop request from here on is still noted (TakeStopRequests: the
    // library leaves the program's handler in place), or ignored as the
    // launcher left it, until the exec.
    SDL_Quit();
    fflush(stdout);  // trace lines still buffered would be lost by the exec
    if (chdir(kMenuDirectory) != 0) {
        // carried on regardless: the menu program is started all the same
    }
    ResetSignalsForTheMenu();
    execl(kMenuProgram, kMenuProgram, static_cast<char*>(nullptr));
    int error = errno;
    IgnoreFailedWriteSignals();  // the status must stay the one being exited with
    fprintf(stderr, "Couldn't start %s: %s\n", kMenuProgram, strerror(error));
}

#ifndef TOUCHTEST_NO_MAIN
int main(int, char**) {
    KeepStandardDescriptorsOpen();
    IgnoreFailedWriteSignals();
    CalibrationState state;
    if (!StartUp(state)) {
        return kStatusNoTouchDevice;
    }
    RunCalibrationLoop(state);
    ShutDown(state);
    return 0;
}
#endif
