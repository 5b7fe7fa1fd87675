// Readiness, as the drivers of the tests wait for it (tools/simdriver's
// "ready", tools/simpanel before each press): a pen-up record (never a press)
// is written, then they wait until the program has read every byte given to
// the device, then kUserPauseMs. The program reads one record a pass, so by
// then it has evaluated every record before that one (a lift, say) and drawn
// the target that called for; at the start, it has opened its device and
// dropped what was waiting there. A press written afterwards is a user's:
// made once the program has drawn its target, and well after.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>

#include "../src/calibration.h"
#include "tool_support.h"

// How long after the program has drawn a target a user presses it: longer
// than the program's press window, with room to spare for the moment between
// its reading the ready record and its drawing.
constexpr long kUserPauseMs = 2 * long{kPressWindowMs};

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
