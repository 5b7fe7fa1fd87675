// A private virtual X server (Xvfb) for tests that need a real window.
#pragma once

#include <string>

#include <sys/types.h>

struct XServer {
    pid_t pid = -1;
    std::string display;  // ":N", picked free by the server itself
};

// Starts Xvfb on a free display (640x480x24, -noreset); pid -1 when it cannot start.
XServer StartXServer();
void StopXServer(XServer& server);
