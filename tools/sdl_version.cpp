// Says which SDL 1.2 a program started here the same way loads: the version
// the loaded library reports of itself and whether it is the classic library
// or sdl12-compat, the SDL 1.2 interface over SDL 2, which reports 1.2.50 or
// later. The benchmarks and the suite's runs on both libraries use it.
#include <SDL/SDL.h>

#include <cstdio>
#include <cstring>

#include "../src/console_keymap.h"

namespace {

constexpr const char* kUsage =
    "usage: sdl_version [--require classic|sdl12-compat]\n"
    "Prints the version of the SDL 1.2 library this program loaded and its kind,\n"
    "e.g. \"1.2.15 classic\" or \"1.2.60 sdl12-compat\"; with --require, ends with\n"
    "status 1 when the kind is not the one named.\n";

}  // namespace

int main(int argc, char** argv) {
    const char* required = nullptr;
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--require") == 0 &&
        (strcmp(argv[2], "classic") == 0 || strcmp(argv[2], "sdl12-compat") == 0)) {
        required = argv[2];
    } else if (argc != 1) {
        fprintf(stderr, "sdl_version: cannot take '%s' (sdl_version --help)\n", argv[1]);
        return 2;
    }
    const SDL_version* linked = SDL_Linked_Version();
    const char* kind = linked->patch >= kFirstCompatPatch ? "sdl12-compat" : "classic";
    printf("%d.%d.%d %s\n", linked->major, linked->minor, linked->patch, kind);
    if (required && strcmp(required, kind) != 0) {
        fprintf(stderr, "sdl_version: the SDL 1.2 loaded is %s, not %s\n", kind, required);
        return 1;
    }
    return 0;
}
