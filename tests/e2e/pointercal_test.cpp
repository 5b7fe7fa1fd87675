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

// Names beginning with "pointercal" or ".touchtest" in the directory that
// holds the file (through a link), one a line: the file alone, or a temporary
// file was left.
const char* const kCollectNames =
    "ls -A \"$(dirname \"$(readlink -f /etc/pointercal)\")\" | grep '^pointercal\\|^\\.touchtest' > \"$OUT/names\" || "
    "true\n";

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

// What lies in /etc beside the file before a calibration, and whether the
// save leaves it there. A save removes what a save cut short by a power cut
// or a kill left, its hidden temporary file, and nothing a person or another
// program keeps there: not a copy of the file, not a file of the program's
// older temporary name (pointercal. and six letters or digits) nor of its
// own name that another user owns, another program locks (fcntl or lockf),
// a running save holds (flock) or that is another file's second name.
TEST(PointerCalFile, ASaveRemovesTheTemporaryFileOfACutSaveAndNothingElse) {
    struct Row {
        const char* name;
        const char* then;  // bash run on it once it holds its bytes, the file being $F
        bool removed;
    };
    // A holder of a lock says so (held.NAME) once it holds it.
    const std::string lockf = std::string("'") + LAUNCHER_BINARY +
                              "' --record-lock \"$F\" sh -c ': > \"held.${0##*/}\" && exec sleep 30' \"$F\" &";
    const std::string flock = "(exec 9<\"$F\" && flock 9 && : > \"held.${F##*/}\" && exec sleep 30) &";
    const std::string anotherUsers = "chown 1000:1000 \"$F\" && chmod 600 \"$F\"";
    const std::string secondName = "ln \"$F\" \"$F.notes\"";
    const Row rows[] = {
        {"pointercal.backup", "", false},
        {"pointercal.before", "", false},
        {"pointercal.orig12", "", false},
        {"pointercal.2026ok", "", false},
        {"pointercal.Us3r01", anotherUsers.c_str(), false},
        {"pointercal.L0ckf1", lockf.c_str(), false},
        {"pointercal.H4rd11", secondName.c_str(), false},
        {".touchtest.Us3r01", anotherUsers.c_str(), false},
        {".touchtest.L0ckf1", lockf.c_str(), false},
        {".touchtest.Fl0ck1", flock.c_str(), false},
        {".touchtest.H4rd11", secondName.c_str(), false},
        {".touchtest.Ab3dE9", "", true},
    };
    std::string setup, collect = "mkdir \"$OUT/after\"\n";
    for (const Row& row : rows) {
        // Every file holds its own name, so that whose bytes are whose shows.
        setup += std::string("F=/etc/") + row.name + " && printf '%s' \"$F\" > \"$F\"\n" + row.then + "\n";
        for (const std::string& name : {std::string(row.name), row.name + std::string(".notes")}) {
            collect += "! [ -e '/etc/" + name + "' ] || cat '/etc/" + name + "' > \"$OUT/after/" + name + "\"\n";
        }
    }
    setup +=
        "for i in $(seq 1000); do [ \"$(ls held.* 2>/dev/null | wc -l)\" -lt 3 ] || break; sleep 0.01; done\n"
        "ls held.* | wc -l > \"$OUT/held\"";
    SandboxOptions options = OverOldFile(CalibrationScript());
    options.setup = setup;
    options.collect = collect;
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    ExpectHandedOver(run, "beside the file");
    EXPECT_EQ(run.stderrText, "");
    EXPECT_EQ(run.pointercal, kWorkedExampleFile);
    EXPECT_EQ(run.File("held"), "3\n") << "not every lock was held: the setup did not take";
    for (const Row& row : rows) {
        std::string bytes = std::string("/etc/") + row.name, after = run.File(std::string("after/") + row.name);
        EXPECT_EQ(after, row.removed ? "" : bytes)
            << row.name << (row.removed ? " is still there" : " is gone or changed");
        if (row.then == secondName.c_str()) {
            EXPECT_EQ(run.File(std::string("after/") + row.name + ".notes"), bytes) << "the other name of " << row.name;
        }
    }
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
