// Exit hold: preloaded into the real program (LD_PRELOAD) when a screenshot
// of its last view is wanted. That view lasts one pass: at exit the program
// shuts the graphics library down, which takes the window away, and becomes
// the menu program. Here SDL_Quit first waits until the picture is taken:
// in the folder named by EXIT_HOLD_DIR, "exiting" is created on arrival, and
// the window goes once "released" appears there (or after 10 s). Without
// EXIT_HOLD_DIR nothing waits. The names are in tools/exit_hold.h.
#include "exit_hold.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tool_support.h"

namespace {

constexpr long kStepMs = 5;

void HoldTheView(const std::string& folder) {
    CreateMarkFile((folder + "/" + kExitingFile).c_str());
    std::string released = folder + "/" + kReleasedFile;
    WaitUntil([&] { return PathExists(released.c_str()); }, kExitHoldLongestMs, kStepMs);
}

}  // namespace

extern "C" void SDL_Quit(void) {
    const char* folder = getenv(kExitHoldFolderVariable);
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
