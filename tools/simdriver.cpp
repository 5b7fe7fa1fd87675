// Simulated touch driver: writes the driver's 8-byte records into a device
// path (normally a FIFO standing in for the character device), following a
// script given as arguments (kHelp below lists its commands).
//
// Opening a FIFO for writing waits for the reader, so the script starts when
// the program opens its device; a script that begins with "queue" opens it at
// once instead, and its first records wait there for the program.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver_ready.h"
#include "driver_record.h"
#include "tool_support.h"

namespace {

const char* const kHelp =
    "usage: simdriver DEVICE [COMMAND ...]\n"
    "Writes the touch driver's 8-byte records into DEVICE (a FIFO the program reads\n"
    "as its touch device), one command after the other. Coordinates are raw panel\n"
    "readings (0 to 65535), not pixels; a status is negative while the pen is down.\n"
    "The script starts once the program has opened DEVICE, unless it begins with queue.\n"
    "\n"
    "  queue            (first only) open DEVICE at once: the records that follow wait\n"
    "                   in it for the program, as a driver's buffer holds them\n"
    "  ready            a pen-up record, then pause until the program has read all\n"
    "                   written (it has drawn the target a press from here on is\n"
    "                   for), then %ld ms more: a press from here on is a user's\n"
    "  singly           from here on each record is written only once the program has\n"
    "                   read the one before, as a driver that hands one record per read\n"
    "  waitread         pause until the program has read all written\n"
    "  press X Y MS     pen down at (X, Y): a record now and every 10 ms for MS ms\n"
    "  lift             pen up at the last pressed point (status 0)\n"
    "  record S X Y     one record with status S (-32768 to 32767)\n"
    "  burst N X Y      N pen-down records back to back at (X+i, Y+i), i from 0\n"
    "  bytes HH ...     raw bytes in hex, up to the next word that is not two hex digits\n"
    "  wait MS          pause\n"
    "  waitfor PATH     pause until PATH exists (to step in time with a test)\n"
    "  signal PATH      create PATH (to tell a test that a point was reached)\n";

constexpr long kRepeatMs = 10;
constexpr long kPollMs = 5;

int device = -1;
uint16_t lastX = 0, lastY = 0;
bool singly = false;       // a record at a time, each once the one before is read
bool wroteSingly = false;  // one has been written so since

// Waits as the program reads; its run is over when it closed the device first.
void WaitUntilRead() {
    if (!WaitUntilAllRead(device)) {
        exit(0);
    }
}

void WriteBytes(const unsigned char* bytes, size_t count) {
    if (singly && wroteSingly) {
        WaitUntilRead();
    }
    wroteSingly = singly;
    if (write(device, bytes, count) != static_cast<ssize_t>(count)) {
        exit(errno == EPIPE ? 0 : 3);  // the reader is gone: the run is over
    }
}

void WriteRecord(int16_t status, uint16_t x, uint16_t y) {
    unsigned char bytes[kRecordSize];
    EncodeRecord(status, x, y, bytes);
    WriteBytes(bytes, sizeof bytes);
}

[[noreturn]] void Usage(const char* problem, const char* word) {
    fprintf(stderr, "simdriver: %s%s (simdriver --help lists the commands)\n", problem, word);
    exit(2);
}

long Number(const char* text, long lowest, long highest) {
    long value = 0;
    if (!ParseWhole(text, value)) {
        Usage("not a whole number: ", text);
    }
    if (value < lowest || value > highest) {
        fprintf(stderr, "simdriver: %s is outside %ld to %ld (simdriver --help lists the commands)\n", text, lowest,
                highest);
        exit(2);
    }
    return value;
}

constexpr long kLargestReading = 65535;  // a record's fields are 16 bits wide

uint16_t Coordinate(const char* text) {
    return static_cast<uint16_t>(Number(text, 0, kLargestReading));
}

long Duration(const char* text) {
    return Number(text, 0, LONG_MAX);
}

void Press(uint16_t x, uint16_t y, long ms) {
    lastX = x;
    lastY = y;
    for (long elapsed = 0;; elapsed += kRepeatMs) {
        WriteRecord(kPenDownStatus, lastX, lastY);
        if (elapsed + kRepeatMs > ms) {
            break;
        }
        SleepMs(kRepeatMs);
    }
}

void Burst(long count, uint16_t x, uint16_t y) {
    for (long n = 0; n < count; n++) {
        WriteRecord(kPenDownStatus, static_cast<uint16_t>(x + n), static_cast<uint16_t>(y + n));
    }
    lastX = static_cast<uint16_t>(x + count - 1);
    lastY = static_cast<uint16_t>(y + count - 1);
}

bool IsHexByte(const char* text) {
    return strlen(text) == 2 && strspn(text, "0123456789abcdefABCDEF") == 2;
}

bool IsQueue(const char* word) {
    return strcmp(word, "queue") == 0;
}

// Runs the command at argv[i], or with `perform` false only checks its words
// (so that a mistyped script fails before the program is started on it).
// Returns the index of the next command.
int RunCommand(char** argv, int argc, int i, bool perform) {
    const char* word = argv[i];
    auto need = [&](int count) {
        if (i + count >= argc) {
            fprintf(stderr, "simdriver: %s needs %d argument%s (simdriver --help lists the commands)\n", word, count,
                    count == 1 ? "" : "s");
            exit(2);
        }
    };
    if (strcmp(word, "press") == 0) {
        need(3);
        uint16_t x = Coordinate(argv[i + 1]), y = Coordinate(argv[i + 2]);
        long ms = Duration(argv[i + 3]);
        if (perform) Press(x, y, ms);
        return i + 4;
    }
    if (IsQueue(word)) {
        if (i != 2) Usage("queue comes first or not at all: ", word);
        return i + 1;  // done by the open
    }
    if (strcmp(word, "ready") == 0) {
        if (perform) {
            WriteRecord(kPenUpStatus, 0, 0);
            WaitUntilRead();
            SleepMs(kUserPauseMs);
        }
        return i + 1;
    }
    if (strcmp(word, "singly") == 0) {
        if (perform) singly = true;
        return i + 1;
    }
    if (strcmp(word, "waitread") == 0) {
        if (perform) WaitUntilRead();
        return i + 1;
    }
    if (strcmp(word, "lift") == 0) {
        if (perform) WriteRecord(kPenUpStatus, lastX, lastY);
        return i + 1;
    }
    if (strcmp(word, "record") == 0) {
        need(3);
        auto status = static_cast<int16_t>(Number(argv[i + 1], INT16_MIN, INT16_MAX));
        uint16_t x = Coordinate(argv[i + 2]), y = Coordinate(argv[i + 3]);
        if (perform) WriteRecord(status, x, y);
        return i + 4;
    }
    if (strcmp(word, "burst") == 0) {
        need(3);
        uint16_t x = Coordinate(argv[i + 2]), y = Coordinate(argv[i + 3]);
        long count = Number(argv[i + 1], 0, kLargestReading - std::max(x, y) + 1);
        if (perform) Burst(count, x, y);
        return i + 4;
    }
    if (strcmp(word, "bytes") == 0) {
        int next = i + 1;
        std::vector<unsigned char> bytes;
        for (; next < argc && IsHexByte(argv[next]); next++) {
            bytes.push_back(static_cast<unsigned char>(strtoul(argv[next], nullptr, 16)));
        }
        if (perform) WriteBytes(bytes.data(), bytes.size());
        return next;
    }
    if (strcmp(word, "wait") == 0) {
        need(1);
        long ms = Duration(argv[i + 1]);
        if (perform) SleepMs(ms);
        return i + 2;
    }
    if (strcmp(word, "waitfor") == 0) {
        need(1);
        const char* path = argv[i + 1];
        if (perform) WaitUntil([&] { return PathExists(path); }, kNoDeadline, kPollMs);
        return i + 2;
    }
    if (strcmp(word, "signal") == 0) {
        need(1);
        if (perform) CreateMarkFile(argv[i + 1]);
        return i + 2;
    }
    Usage("unknown command: ", word);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf(kHelp, kUserPauseMs);
        return 0;
    }
    if (argc < 2 || argv[1][0] == '-') {
        Usage(argc < 2 ? "no device given" : "unknown option ", argc < 2 ? "" : argv[1]);
    }
    for (int i = 2; i < argc;) {
        i = RunCommand(argv, argc, i, false);
    }
    signal(SIGPIPE, SIG_IGN);
    // Read-write, a FIFO's open does not wait for a reader.
    device = open(argv[1], argc > 2 && IsQueue(argv[2]) ? O_RDWR : O_WRONLY);
    if (device < 0) {
        perror("simdriver: open");
        return 1;
    }
    for (int i = 2; i < argc;) {
        i = RunCommand(argv, argc, i, true);
    }
    close(device);
    return 0;
}
