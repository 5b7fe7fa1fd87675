/*
 * Keeps one descriptor for the run, which OpenDevice must set before the other calls use it. Both
 * waiting and writing end the whole process when the reader has gone, so callers get no failure to
 * handle.
 */
#include "device.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "../driver_ready.h"
#include "../driver_record.h"
#include "progress.h"

namespace {

int device = -1;

// A pen-up record, and a wait until the program has read it.
void WaitUntilReadOrEnd() {
    WriteRecord(kPenUpStatus, {0, 0});
    if (!WaitUntilAllRead(device)) {
        Say("the program has closed its device");
        exit(0);
    }
}

}  // namespace

bool OpenDevice(const std::string& path) {
    device = open(path.c_str(), O_WRONLY);
    if (device < 0) {
        Say("cannot open %s: %s", path.c_str(), strerror(errno));
        return false;
    }
    WaitUntilReadOrEnd();
    return true;
}

void WaitAsAUser() {
    WaitUntilReadOrEnd();
    SleepMs(kUserPauseMs);
}

void WriteRecord(int16_t status, panel::Reading raw) {
    unsigned char bytes[kRecordSize];
    EncodeRecord(status, raw.x, raw.y, bytes);
    // Needs SIGPIPE ignored, as main does before opening; otherwise the signal would kill the
    // process before EPIPE is seen.
    if (write(device, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
        Say("the program has closed its device");
        exit(errno == EPIPE ? 0 : 3);
    }
}

bool DeviceClosed() {
    pollfd watch = {device, POLLOUT, 0};
    // POLLERR is reported unasked once no reader is left; the zero timeout keeps the caller's
    // sampling loop from blocking.
    return poll(&watch, 1, 0) > 0 && (watch.revents & POLLERR) != 0;
}

void CloseDevice() {
    close(device);
    device = -1;
}
