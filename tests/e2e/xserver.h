// A private virtual X server (Xvfb) for tests that need a real window.
#pragma once

#include <cstdlib>
#include <string>

#include <sys/types.h>

#include "sandbox.h"

struct XServer {
    pid_t pid = -1;
    std::string display;  // ":N", picked free by the server itself
};

// Starts Xvfb on a free display (640x480x24, -noreset); pid -1 when it cannot start.
XServer StartXServer();
void StopXServer(XServer& server);

// An X server that cannot be started skips the test, except in CI, where it fails.
#define REQUIRE_XSERVER(server)                                                     \
    REQUIRE_OR_SKIP((server).pid >= 0, "Xvfb cannot be started on this CI machine", \
                    "no Xvfb here: the real window is not made")

// A binary built without a window driver (the static firmware build has only
// the framebuffer console's and the dummy's; TOUCHTEST_NO_WINDOW=1 says so)
// cannot make a window: a test of its window does not apply to it.
bool BinaryHasWindowDriver();
#define REQUIRE_WINDOWED_BINARY()                                                         \
    do {                                                                                  \
        if (!BinaryHasWindowDriver())                                                     \
            GTEST_SKIP() << "not applicable: the binary under test has no window driver " \
                            "(TOUCHTEST_NO_WINDOW)";                                      \
    } while (0)
