// The real binary storing its calibration: what a person finds in
// /etc/pointercal, and on the screen of the menu program, afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sandbox.h"

namespace {

// Names beginning with "pointercal" in the directory that holds the file
// (through a link), one a line: the file alone, or a temporary file was left.
const char* const kCollectNames =
    "ls -A \"$(dirname \"$(readlink -f /etc/pointercal)\")\" | grep '^pointercal' > \"$OUT/names\" || true\n";

std::string NotSavedLine(int error) {
    return std::string("Calibration not saved to /etc/pointercal: ") + strerror(error) + "\n";
}

void ExpectHandedOver(const SandboxResult& run, const std::string& row) {
    EXPECT_EQ(run.status, kMenuStandInStatus) << row << "\n" << run.stderrText;
    EXPECT_TRUE(run.menuRan) << row;
}

void ExpectNoTemporaryFile(const SandboxResult& run, const std::string& row) {
    EXPECT_EQ(run.leftovers, "") << row;
    EXPECT_EQ(run.File("names"), "pointercal\n") << row;
}

TEST(PointerCalFile, ACompletedCalibrationIsWrittenThenTheMenuStarts) {
    struct Row {
        const char* name;
        bool existing;
        const char* setup;
        const char* mode;  // permission bits, owner and group afterwards
    };
    const Row rows[] = {
        {"no file before", false, "", "644 0:0\n"},
        {"a 0600 file before", true, "chmod 600 /etc/pointercal", "600 0:0\n"},
        // A file that a group of readers reads keeps them.
        {"a 0640 file of group 44 before", true, "chown 0:44 /etc/pointercal && chmod 640 /etc/pointercal",
         "640 0:44\n"},
    };
    for (const Row& row : rows) {
        SandboxOptions options = OverOldFile(CalibrationScript());
        options.hasPointercal = row.existing;
        options.setup = row.setup;
        options.collect = std::string(kCollectNames) + "stat -c '%a %u:%g' /etc/pointercal > \"$OUT/mode\"";
        SandboxResult run = RunSandbox(options);
        REQUIRE_SANDBOX(run);
        ExpectHandedOver(run, row.name);
        EXPECT_EQ(run.stderrText, "") << row.name;
        EXPECT_EQ(run.pointercalKind, "file") << row.name;
        EXPECT_EQ(run.pointercal, kWorkedExampleFile) << row.name;
        EXPECT_EQ(run.File("mode"), row.mode) << row.name;
        ExpectNoTemporaryFile(run, row.name);
    }
}

TEST(PointerCalFile, AQuitBeforeCompletionLeavesTheFileAsItWas) {
    // The first target is pressed; once the driver says so, the run is told
    // to quit (the library turns SIGTERM into the quit event).
    SandboxOptions options = OverOldFile(PressScript(kFirstPress));
    options.collect = kCollectNames;
    SandboxResult run = RunThenQuit(options);
    REQUIRE_SANDBOX(run);
    ExpectHandedOver(run, "quit");
    EXPECT_EQ(run.stderrText, "");
    EXPECT_EQ(run.pointercalKind, "file");
    EXPECT_EQ(run.pointercal, kOldBytes);
    ExpectNoTemporaryFile(run, "quit");
}

TEST(PointerCalFile, AFailedWriteKeepsTheOldFileSaysWhyAndTheMenuStillStarts) {
    struct Row {
        const char* name;
        const char* setup;
        int error;
        const char* collect;  // more to look at
        const char* file;     // ... in this file of the out dir
        const char* seen;     // ... with these bytes
    };
    const Row rows[] = {
        {"read-only /etc", "mount -o remount,bind,ro /etc", EROFS,  // a bind remount: only the mount's flag
         "awk '$2 == \"/etc\" { split($4, o, \",\"); print o[1] }' /proc/self/mounts | tail -n 1 > \"$OUT/mounted\"",
         "mounted", "ro\n"},
        // The old file on a tiny file system, filled up to the last block.
        {"full file system",
         "mkdir small && mount -t tmpfs -o size=16k tmpfs small\n"
         "mv /etc/pointercal small/pointercal && ln -s \"$SANDBOX/small/pointercal\" /etc/pointercal\n"
         "dd if=/dev/zero of=small/filler bs=4k 2>/dev/null || true",
         ENOSPC, "stat -f -c %a small > \"$OUT/free\"", "free", "0\n"},
    };
    for (const Row& row : rows) {
        SandboxOptions options = OverOldFile(CalibrationScript());
        options.setup = row.setup;
        options.collect = std::string(kCollectNames) + row.collect;
        SandboxResult run = RunSandbox(options);
        REQUIRE_SANDBOX(run);
        ExpectHandedOver(run, row.name);
        EXPECT_EQ(run.stderrText, NotSavedLine(row.error)) << row.name;
        EXPECT_EQ(run.pointercal, kOldBytes) << row.name;
        EXPECT_EQ(run.File(row.file), row.seen) << row.name << ": the setup did not take";
        ExpectNoTemporaryFile(run, row.name);
    }
}

// A save cut short by a power cut left its temporary file; this one removes
// it, but not the temporary file of a save that still runs (which holds it
// locked) nor someone's backup.
TEST(PointerCalFile, ATemporaryFileOfACutSaveIsRemovedButNotARunningSavesNorABackup) {
    SandboxOptions options = OverOldFile(CalibrationScript());
    options.setup = std::string("printf '%s' '") + kOldBytes + "' > /etc/pointercal.Ab3dE9\n" +
                    "cp /etc/pointercal /etc/pointercal.bak && : > /etc/pointercal.Lk0ck1\n"
                    "(exec 9</etc/pointercal.Lk0ck1 && flock 9 && exec sleep 30) </dev/null >/dev/null 2>&1 &\n"
                    "echo $! > holder\n"
                    "while flock -n /etc/pointercal.Lk0ck1 true; do sleep 0.01; done";
    options.collect = std::string(kCollectNames) + "kill \"$(cat holder)\"";
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    ExpectHandedOver(run, "strays");
    EXPECT_EQ(run.stderrText, "");
    EXPECT_EQ(run.pointercal, kWorkedExampleFile);
    EXPECT_EQ(run.File("names"), "pointercal\npointercal.Lk0ck1\npointercal.bak\n");
}

TEST(PointerCalFile, ALinkIntoAnotherDirectoryStaysALinkAndItsTargetIsReplaced) {
    for (const char* link : {"/usr/calib/pointercal", "../usr/calib/pointercal"}) {
        SandboxOptions options = OverOldFile(CalibrationScript());
        options.setup = std::string("mkdir /usr/calib && mv /etc/pointercal /usr/calib/pointercal\n") + "ln -s '" +
                        link + "' /etc/pointercal";
        options.collect = kCollectNames;
        SandboxResult run = RunSandbox(options);
        REQUIRE_SANDBOX(run);
        ExpectHandedOver(run, link);
        EXPECT_EQ(run.stderrText, "") << link;
        EXPECT_EQ(run.pointercalKind, std::string("link ") + link);
        EXPECT_EQ(run.pointercal, kWorkedExampleFile) << link;
        ExpectNoTemporaryFile(run, link);
    }
}

}  // namespace
