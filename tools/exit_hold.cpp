// Exit hold: preloaded into the real program (LD_PRELOAD) by what watches its
// exit; without its variables nothing waits. The names are in tools/exit_hold.h.
//
// The last view: it lasts one pass, since at exit the program shuts the
// graphics library down, which takes the window away, and becomes the menu
// program. Here SDL_Quit first waits until the picture is taken: in the
// folder named by EXIT_HOLD_DIR, "exiting" is created on arrival, and the
// window goes once "released" appears there (or after 10 s).
//
// The hand-over: from the library's shut-down to the exec a stop request
// must not end the program, nor before the library has started and taken
// stop requests over. The hand-over hold stops it there, at the point
// HANDOVER_HOLD_AT names, until the test has sent its signal.
#include "exit_hold.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tool_support.h"

namespace {

constexpr long kStepMs = 5;

// Makes `arrived` in `folder` and waits for `goOn` there.
void Hold(const std::string& folder, const char* arrived, const char* goOn) {
    CreateMarkFile((folder + "/" + arrived).c_str());
    std::string next = folder + "/" + goOn;
    WaitUntil([&] { return PathExists(next.c_str()); }, kExitHoldLongestMs, kStepMs);
}

void HoldTheHandOverAt(const char* point) {
    const char* at = getenv(kHandOverPointVariable);
    const char* folder = getenv(kHandOverFolderVariable);
    if (at && folder && *folder && strcmp(at, point) == 0) {
        Hold(folder, kHandingOverFile, kGoOnFile);
    }
}

}  // namespace

// Held before the library starts, then the library's own start.
extern "C" int SDL_Init(uint32_t flags) {
    HoldTheHandOverAt("SDL_Init");
    void* symbol = dlsym(RTLD_NEXT, "SDL_Init");
    int (*real)(uint32_t) = nullptr;
    memcpy(&real, &symbol, sizeof real);
    return real ? real(flags) : -1;
}

extern "C" void SDL_Quit(void) {
    const char* folder = getenv(kExitHoldFolderVariable);
    if (folder && *folder) {
        Hold(folder, kExitingFile, kReleasedFile);
    }
    void* symbol = dlsym(RTLD_NEXT, "SDL_Quit");
    void (*real)(void) = nullptr;
    memcpy(&real, &symbol, sizeof real);  // an object pointer to a function pointer, without a cast
    if (real) {
        real();
    }
    HoldTheHandOverAt("SDL_Quit");
}

// The program's call, passed on as the same exec with its arguments in a vector.
extern "C" int execl(const char* path, const char* arg, ...) {
    HoldTheHandOverAt("execl");
    std::vector<char*> argv = {const_cast<char*>(arg)};
    va_list more;
    va_start(more, arg);
    while (argv.back()) {
        argv.push_back(va_arg(more, char*));
    }
    va_end(more);
    return execv(path, argv.data());
}
