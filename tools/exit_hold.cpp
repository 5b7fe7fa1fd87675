// Exit hold: preloaded into the real program (LD_PRELOAD) when a screenshot
// of its last view is wanted. That view lasts one pass: at exit the program
// shuts the graphics library down, which takes the window away, and becomes
// the menu program. Here SDL_Quit first waits until the picture is taken:
//   EXIT_HOLD_DIR   a folder; "exiting" is created in it on arrival, and the
//                   window goes once "released" appears there (or after 10 s).
// Without EXIT_HOLD_DIR nothing waits.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

constexpr long kStepMs = 5;
constexpr long kLongestWaitMs = 10000;

void SleepMs(long ms) {
    timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

void HoldTheView(const std::string& folder) {
    std::ofstream{folder + "/exiting"};
    std::string released = folder + "/released";
    for (long waited = 0; waited < kLongestWaitMs && access(released.c_str(), F_OK) != 0; waited += kStepMs) {
        SleepMs(kStepMs);
    }
}

}  // namespace

extern "C" void SDL_Quit(void) {
    const char* folder = getenv("EXIT_HOLD_DIR");
    if (folder && *folder) {
        HoldTheView(folder);
    }
    void* symbol = dlsym(RTLD_NEXT, "SDL_Quit");
    void (*real)(void) = nullptr;
    memcpy(&real, &symbol, sizeof real);  // an object pointer to a function pointer, without a cast
    if (real) {
        real();
    }
}
