// Simulated touch driver: writes the driver's 8-byte records into a device
// path (normally a FIFO standing in for the character device), following a
// script given as arguments:
//
//   press X Y MS     pen down at raw (X, Y): a record now and every 10 ms for MS ms
//   lift             pen up at the last pressed point (status 0)
//   record S X Y     one record with status S
//   burst N X Y      N pen-down records back to back at (X+i, Y+i)
//   bytes HH ...     raw bytes in hex, up to the next command word
//   wait MS          pause
//   waitfor PATH     pause until PATH exists (to step in time with a test)
//   signal PATH      create PATH (to tell a test that a point was reached)
//
// Opening a FIFO for writing waits for the reader, so the script starts when
// the program opens its device.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver_record.h"

namespace {

constexpr long kRepeatMs = 10;

int device = -1;
uint16_t lastX = 0, lastY = 0;

void SleepMs(long ms) {
    timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

void WriteBytes(const unsigned char* bytes, size_t count) {
    if (write(device, bytes, count) != static_cast<ssize_t>(count)) {
        exit(errno == EPIPE ? 0 : 3);  // the reader is gone: the run is over
    }
}

void WriteRecord(int16_t status, uint16_t x, uint16_t y) {
    unsigned char bytes[kRecordSize];
    EncodeRecord(status, x, y, bytes);
    WriteBytes(bytes, sizeof bytes);
}

long Number(const char* text) {
    char* end = nullptr;
    long value = strtol(text, &end, 0);
    if (end == text || *end != '\0') {
        fprintf(stderr, "simdriver: not a number: %s\n", text);
        exit(2);
    }
    return value;
}

void Press(long x, long y, long ms) {
    lastX = static_cast<uint16_t>(x);
    lastY = static_cast<uint16_t>(y);
    for (long elapsed = 0;; elapsed += kRepeatMs) {
        WriteRecord(kPenDownStatus, lastX, lastY);
        if (elapsed + kRepeatMs > ms) {
            break;
        }
        SleepMs(kRepeatMs);
    }
}

bool IsHexByte(const char* text) {
    return strlen(text) == 2 && strspn(text, "0123456789abcdefABCDEF") == 2;
}

void WaitFor(const char* path) {
    while (access(path, F_OK) != 0) {
        SleepMs(5);
    }
}

void Signal(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) {
        close(fd);
    }
}

// Runs the command at argv[i]; returns the index of the next one.
int RunCommand(char** argv, int argc, int i) {
    const char* word = argv[i];
    auto need = [&](int count) {
        if (i + count >= argc) {
            fprintf(stderr, "simdriver: %s needs %d arguments\n", word, count);
            exit(2);
        }
    };
    if (strcmp(word, "press") == 0) {
        need(3);
        Press(Number(argv[i + 1]), Number(argv[i + 2]), Number(argv[i + 3]));
        return i + 4;
    }
    if (strcmp(word, "lift") == 0) {
        WriteRecord(kPenUpStatus, lastX, lastY);
        return i + 1;
    }
    if (strcmp(word, "record") == 0) {
        need(3);
        WriteRecord(static_cast<int16_t>(Number(argv[i + 1])), static_cast<uint16_t>(Number(argv[i + 2])),
                    static_cast<uint16_t>(Number(argv[i + 3])));
        return i + 4;
    }
    if (strcmp(word, "burst") == 0) {
        need(3);
        long count = Number(argv[i + 1]), x = Number(argv[i + 2]), y = Number(argv[i + 3]);
        for (long n = 0; n < count; n++) {
            WriteRecord(kPenDownStatus, static_cast<uint16_t>(x + n), static_cast<uint16_t>(y + n));
        }
        lastX = static_cast<uint16_t>(x + count - 1);
        lastY = static_cast<uint16_t>(y + count - 1);
        return i + 4;
    }
    if (strcmp(word, "bytes") == 0) {
        int next = i + 1;
        unsigned char bytes[256];
        size_t count = 0;
        for (; next < argc && IsHexByte(argv[next]) && count < sizeof bytes; next++) {
            bytes[count++] = static_cast<unsigned char>(strtoul(argv[next], nullptr, 16));
        }
        WriteBytes(bytes, count);
        return next;
    }
    if (strcmp(word, "wait") == 0) {
        need(1);
        SleepMs(Number(argv[i + 1]));
        return i + 2;
    }
    if (strcmp(word, "waitfor") == 0) {
        need(1);
        WaitFor(argv[i + 1]);
        return i + 2;
    }
    if (strcmp(word, "signal") == 0) {
        need(1);
        Signal(argv[i + 1]);
        return i + 2;
    }
    fprintf(stderr, "simdriver: unknown command: %s\n", word);
    exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: simdriver DEVICE [COMMAND ...]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    device = open(argv[1], O_WRONLY);
    if (device < 0) {
        perror("simdriver: open");
        return 1;
    }
    for (int i = 2; i < argc;) {
        i = RunCommand(argv, argc, i);
    }
    close(device);
    return 0;
}
