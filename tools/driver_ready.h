// Readiness, as the drivers of the tests wait for it (tools/simdriver's
// "ready", tools/simpanel before its first press): a pen-up record (never a
// press) is written, then they wait until the program has read every byte
// given to the device. A press written afterwards began after the program had
// opened its device and dropped what was waiting there, as a user's press does.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>

#include "tool_support.h"

// Waits until nothing written to the device `fd` (a FIFO) is left unread.
// False when the program closed its device first (seen on a write-only end).
inline bool WaitUntilAllRead(int fd) {
    constexpr long kStepMs = 2;
    bool readerGone = false;
    WaitUntil(
        [&] {
            int waiting = 0;
            pollfd watch = {fd, POLLOUT, 0};
            readerGone = poll(&watch, 1, 0) > 0 && (watch.revents & POLLERR) != 0;
            return readerGone || (ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0);
        },
        kNoDeadline, kStepMs);
    return !readerGone;
}
