// The program's ioctl: the console keymap's unused entries answered without
// the kernel while asked to, on the classic library; everything else the
// system call's own answer. (/dev/null stands for the console: the kernel
// refuses a keymap request there with ENOTTY.)
#include "console_keymap.h"

#include <SDL/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

namespace {

// One request's outcome, in a form that lets the kernel's answer and the program's be compared
// field by field.
struct Answer {
    int result;
    int error;  // errno, when the result is -1
    unsigned short value;
};

// Put in kb_value before each request, so a refusal that wrote to the entry anyway would show.
constexpr unsigned short kUntouched = 0xBEEF;

// Sends the same KDGKBENT request by whichever route `call` names. errno is cleared first and read
// only on -1, because a successful call need not reset it.
Answer Ask(long (*call)(int, unsigned long, kbentry*), int fd, unsigned char table, unsigned char key) {
    kbentry entry = {table, key, kUntouched};
    errno = 0;
    int result = static_cast<int>(call(fd, KDGKBENT, &entry));
    return {result, result == -1 ? errno : 0, entry.kb_value};
}

// ioctl is variadic, so it does not match the pointer type Ask takes; this gives it a fixed
// signature.
long ThroughTheProgram(int fd, unsigned long request, kbentry* entry) {
    return ioctl(fd, request, entry);
}

// Goes to the kernel by number, past any ioctl the program defines, yet reports failure the same
// way: -1 with errno set.
long TheSystemCall(int fd, unsigned long request, kbentry* entry) {
    return syscall(SYS_ioctl, fd, request, entry);
}

// Asks the library linked at run time, not the headers compiled against, since the expected
// answers depend on which one is loaded.
bool ClassicLibrary() {
    return SDL_Linked_Version()->patch < kFirstCompatPatch;
}

struct EntryRow {
    const char* name;
    unsigned char table, key;
    // Whether the program should answer for the kernel; it matters only on the classic library.
    bool unused;
};
void PrintTo(const EntryRow& row, std::ostream* out) {
    *out << row.name;
}

// Keys 127 and 128 of table 0 sit on either side of the limit; table 1 with key 30 shows that a
// low key is still unused outside table 0.
const EntryRow kEntryRows[] = {
    {"the first key of the key symbols' table", 0, 0, false},
    {"its last key of medium-raw codes", 0, 127, false},
    {"a key above them", 0, 128, true},
    {"the Shift table's characters", 1, 30, true},
    {"the last table's last key", 255, 255, true},
};

class KeymapEntries : public ::testing::TestWithParam<EntryRow> {
protected:
    void SetUp() override {
        console = open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(console, 0);
    }
    // Stops the answering here too, since a failed ASSERT leaves the test body early and the
    // setting would carry over into later tests.
    void TearDown() override {
        StopAnsweringUnusedKeymapEntries();
        close(console);
    }
    int console = -1;
};

TEST_P(KeymapEntries, UnusedOnesAnsweredWithoutTheKernelWhileAsked) {
    const EntryRow& row = GetParam();
    // The baseline, taken before answering starts. Its ENOTTY differs from the program's EINVAL,
    // so errno alone tells who answered.
    Answer kernel = Ask(TheSystemCall, console, row.table, row.key);
    ASSERT_EQ(kernel.result, -1);
    ASSERT_EQ(kernel.error, ENOTTY);

    StartAnsweringUnusedKeymapEntries();
    Answer answered = Ask(ThroughTheProgram, console, row.table, row.key);
    if (row.unused && ClassicLibrary()) {
        EXPECT_EQ(answered.result, -1) << row.name;
        EXPECT_EQ(answered.error, EINVAL) << row.name << ": the program's own answer, not the kernel's";
        EXPECT_EQ(answered.value, kUntouched) << row.name;
    } else {
        EXPECT_EQ(answered.result, kernel.result) << row.name;
        EXPECT_EQ(answered.error, kernel.error) << row.name << ": the kernel's answer";
    }

    StopAnsweringUnusedKeymapEntries();
    Answer afterwards = Ask(ThroughTheProgram, console, row.table, row.key);
    EXPECT_EQ(afterwards.error, ENOTTY) << row.name << ": once stopped, every entry is the kernel's";
}

INSTANTIATE_TEST_SUITE_P(Table, KeymapEntries, ::testing::ValuesIn(kEntryRows));

TEST(ProgramIoctl, OtherRequestsAreTheSystemCall) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    StartAnsweringUnusedKeymapEntries();
    int waiting = -1;
    EXPECT_EQ(ioctl(fds[0], FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 3) << "the argument reaches the kernel, and its answer the caller";
    errno = 0;
    // An invalid descriptor must fail with the kernel's EBADF even while keymap entries are being
    // answered.
    EXPECT_EQ(ioctl(-1, FIONREAD, &waiting), -1);
    EXPECT_EQ(errno, EBADF);
    StopAnsweringUnusedKeymapEntries();
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
