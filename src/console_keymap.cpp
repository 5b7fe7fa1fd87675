#include "console_keymap.h"

#include <SDL/SDL.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace {

constexpr int kTablesRead = 1;  // the key symbols' (console_keymap.h)
constexpr int kKeysRead = 128;

bool answering = false;

bool UnusedEntry(const kbentry& entry) {
    return entry.kb_table >= kTablesRead || entry.kb_index >= kKeysRead;
}

}  // namespace

void StartAnsweringUnusedKeymapEntries() {
    answering = SDL_Linked_Version()->patch < kFirstCompatPatch;
}

void StopAnsweringUnusedKeymapEntries() {
    answering = false;
}

// In place of the C library's, for the whole program and the libraries it
// loads (a symbol of the program comes first; the static build links this
// one). Every call but those answered here is the system call itself, which
// is all the C library's ioctl makes of it.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == KDGKBENT && answering && UnusedEntry(*static_cast<const kbentry*>(argument))) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}
