// Save trace: preloaded into the real program (LD_PRELOAD) on the virtual
// handheld to time its save of the calibration file. Each call that makes
// the file durable says on standard error, once it returns, what it named
// and when (the guest's monotonic clock, in ms), as a line
// "@@ save MS CALL PATH", for device/powercut.sh to measure the save's
// window. It changes nothing the calls do.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

template <typename Function>
Function Next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    Function next = nullptr;
    memcpy(&next, &symbol, sizeof next);  // an object pointer to a function pointer, without a cast
    return next;
}

void Say(const char* call, const char* path) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(stderr, "@@ save %.3f %s %s\n",
            static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6, call, path);
}

void SayDescriptor(const char* call, int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    path[length < 0 ? 0 : length] = '\0';
    Say(call, path);
}

}  // namespace

// What mkstemp is in a build for large files, as the program's.
extern "C" int mkstemp64(char* pattern) {
    static auto next = Next<int (*)(char*)>("mkstemp64");
    int fd = next(pattern);
    Say("mkstemp", pattern);
    return fd;
}

extern "C" int fsync(int fd) {
    static auto next = Next<int (*)(int)>("fsync");
    int result = next(fd);
    SayDescriptor("fsync", fd);
    return result;
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static auto next = Next<int (*)(const char*, const char*)>("rename");
    int result = next(from, to);
    Say("rename", to);
    return result;
}
