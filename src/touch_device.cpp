#include "touch_device.h"

#include <fcntl.h>
#include <unistd.h>

const char* const kTouchDevicePath = "/dev/touchscreen/wm97xx";

int OpenTouchDevice() {
    return open(kTouchDevicePath, O_RDWR | O_NONBLOCK);
}

void ReadTouchSample(int fd, TouchSample& sample) {
    // Read into a scratch record so that a short read cannot leave `sample`
    // half old and half new.
    TouchSample incoming;
    if (read(fd, &incoming, sizeof incoming) == static_cast<ssize_t>(sizeof incoming)) {
        sample = incoming;
    }
}

int ReadWaitingRecords(int fd, TouchSample& sample) {
    // Static: 64 KiB is more than a start-up should put on the stack.
    static TouchSample waiting[kMostWaitingRecords];
    uint32_t started = TouchClockMs();
    int count = 0;
    while (count < kMostWaitingRecords) {
        size_t room = sizeof(TouchSample) * static_cast<size_t>(kMostWaitingRecords - count);
        ssize_t got = read(fd, waiting, room);
        int records = got > 0 ? static_cast<int>(static_cast<size_t>(got) / sizeof(TouchSample)) : 0;
        if (records == 0) {
            break;  // the driver has nothing left
        }
        sample = waiting[records - 1];
        count += records;
        if (TouchClockMs() - started >= kLongestDrainMs) {
            break;
        }
    }
    return count;
}

bool IsPenDown(const TouchSample& sample) {
    return sample.penStatus < 0 && sample.x != 0 && sample.y != 0;
}
