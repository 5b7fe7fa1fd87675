#include "xserver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Servers that look for a free display at the same moment can take one
// another's socket, so tests that run in parallel start them one at a time.
const char* const kStartLock = "/tmp/touchtest-xvfb.lock";
constexpr int kAttempts = 5;

pid_t SpawnXvfb(int displayFd) {
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The server ends with the test program, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        std::string fd = std::to_string(displayFd);
        if (!freopen("/dev/null", "w", stderr)) _exit(127);
        // -noreset: the library's probe connection must not reset the server.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-noreset", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// A client can really connect through the display's socket file.
bool Reachable(int display) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", display);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return connected;
}

void Reap(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// One try: the display number the server reports, or -1.
int TryStart(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid = SpawnXvfb(fds[1]);
    close(fds[1]);
    char number[32] = {0};
    ssize_t length = pid > 0 ? read(fds[0], number, sizeof number - 1) : -1;
    close(fds[0]);
    int display = length > 0 ? atoi(number) : -1;
    if (display < 0 || !Reachable(display)) {
        if (pid > 0) Reap(pid);
        return -1;
    }
    return display;
}

}  // namespace

bool BinaryHasWindowDriver() {
    const char* noWindow = getenv("TOUCHTEST_NO_WINDOW");
    return !(noWindow && *noWindow);
}

XServer StartXServer() {
    XServer server;
    int lock = open(kStartLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock >= 0) flock(lock, LOCK_EX);
    for (int attempt = 0; attempt < kAttempts && server.pid < 0; attempt++) {
        pid_t pid = -1;
        int display = TryStart(pid);
        if (display >= 0) {
            server.pid = pid;
            server.display = ":" + std::to_string(display);
        }
    }
    if (lock >= 0) close(lock);
    return server;
}

void StopXServer(XServer& server) {
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
    }
    server = {};
}
