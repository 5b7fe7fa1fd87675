// The commands around the program answer like tools: --help (or -h) prints
// the usage and ends 0; a command line they cannot take ends 2 with one line
// on standard error, at once, before anything is installed, built or started.
// The sandbox runner, on stand-ins for the binary, ends every process of a
// run and keeps only the start of its output.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

// The repository from the sandbox runner's place in it, the built tools from
// the simulated driver's.
std::string Beside(const std::string& path, const std::string& name) {
    return path.substr(0, path.rfind('/') + 1) + name;
}
const std::string kTools = Beside(SANDBOX_RUNNER, "");
const std::string kRepository = kTools + "../";
const std::string kBuiltTools = Beside(SIMDRIVER_BINARY, "");

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs `command` from the repository's top with nothing on standard input;
// `timeout` ends one that would run on (status 124).
Outcome RunCommand(const std::string& command) {
    std::string folder = NewTempFolder("commands");
    std::string line =
        "cd '" + kRepository + "' && timeout 30 " + command + " </dev/null >" + folder + "/out 2>" + folder + "/err";
    int rc = system(line.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    outcome.out = ReadWhole(folder + "/out");
    outcome.err = ReadWhole(folder + "/err");
    return outcome;
}

size_t Lines(const std::string& text) {
    size_t count = 0;
    for (char c : text) count += c == '\n';
    return count + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

enum Answer { Help, BadCommandLine };

struct CommandCase {
    std::string command;
    Answer answer;
};

const std::string kSandboxRun = "bash tools/sandbox-run";
const std::string kSimdriver = kBuiltTools + "simdriver";
const std::string kSimpanel = kBuiltTools + "simpanel";
const std::string kMenuStandIn = MENU_STANDIN_BINARY;
const std::string kShotcheck = SHOTCHECK_BINARY;
const std::string kSimbuttons = SIMBUTTONS_BINARY;
const std::string kBenchrun = Beside(SHOTCHECK_BINARY, "benchrun");
const std::string kLauncher = kBuiltTools + "launcher";
const std::string kTraceRuns = kBuiltTools + "trace_runs";
const std::string kPrivateMounts =
    std::string("unshare --mount --propagation private ") + (geteuid() == 0 ? "" : "--user --map-root-user ");

const CommandCase kCommands[] = {
    {kSandboxRun + " --help", Help},
    {kSandboxRun + " -h", Help},
    {kSandboxRun + " --bogus", BadCommandLine},
    {kSandboxRun + " --binary", BadCommandLine},
    {kSandboxRun + " --binary /bin/true --out /tmp --no-menu --timeout soon", BadCommandLine},
    {kSimdriver + " --help", Help},
    {kSimdriver + " -h", Help},
    {kSimdriver, BadCommandLine},
    {kSimdriver + " --bogus", BadCommandLine},
    // The script is checked before the device is opened, which would wait for a reader.
    {kSimdriver + " /dev/null hover 1 2", BadCommandLine},
    {kSimdriver + " /dev/null press 100 200", BadCommandLine},
    {kSimdriver + " /dev/null press 100 two 50", BadCommandLine},
    {kSimdriver + " /dev/null record 0 70000 0", BadCommandLine},
    {kSimdriver + " /dev/null ready queue", BadCommandLine},
    {kLauncher + " --help", Help},
    {kLauncher + " -h", Help},
    {kLauncher, BadCommandLine},
    {kLauncher + " --block NOSUCH true", BadCommandLine},
    {kLauncher + " --file-size many true", BadCommandLine},
    {kLauncher + " --pending", BadCommandLine},
    {kSimpanel + " --help", Help},
    {kSimpanel + " -h", Help},
    {kSimpanel + " --bogus", BadCommandLine},
    {kSimpanel + " --report /dev/null --bits 40", BadCommandLine},
    {kSimpanel + " --report /dev/null --noise", BadCommandLine},
    {kSimpanel + " /dev/null --hold soon", BadCommandLine},
    {kTraceRuns + " --help", Help},
    {kTraceRuns + " -h", Help},
    {kTraceRuns, BadCommandLine},
    {kTraceRuns + " runs more", BadCommandLine},
    {"bash scripts/fuzz.sh --help", Help},
    {"bash scripts/fuzz.sh -h", Help},
    {"bash scripts/fuzz.sh 0", BadCommandLine},
    {"bash scripts/fuzz.sh abc", BadCommandLine},
    {"bash scripts/fuzz.sh 10 20", BadCommandLine},
    {"bash scripts/bench.sh --help", Help},
    {"bash scripts/bench.sh 0", BadCommandLine},
    {"bash scripts/bench.sh many", BadCommandLine},
    {"bash scripts/demo.sh --help", Help},
    {"bash scripts/demo.sh -h", Help},
    {"bash scripts/demo.sh --shots /tmp", BadCommandLine},  // the demo sets it itself
    {"bash scripts/demo.sh '--noise 2'", BadCommandLine},
    {"bash scripts/device.sh --help", Help},
    {"bash scripts/device.sh --bogus", BadCommandLine},
    {"bash scripts/device.sh nosuch", BadCommandLine},
    {"bash scripts/device.sh --console calibration", BadCommandLine},
    {"bash scripts/device.sh --both --console", BadCommandLine},
    {"bash scripts/device.sh --both --power-cuts", BadCommandLine},
    {"bash scripts/device.sh --bench calibration", BadCommandLine},
    {"bash scripts/device.sh --runs 3", BadCommandLine},
    {"bash scripts/device.sh --bench --runs 0", BadCommandLine},
    {"bash scripts/static-firmware.sh --help", Help},
    {"bash scripts/static-firmware.sh build/elsewhere", BadCommandLine},
    {"sh scripts/relink-static.sh --help", Help},
    {"sh scripts/relink-static.sh --bogus", BadCommandLine},
    {"sh scripts/relink-static.sh one two", BadCommandLine},
    {"bash scripts/mutants.sh --help", Help},
    {"bash scripts/mutants.sh --fuzz-seconds 0", BadCommandLine},
    {"bash scripts/mutants.sh --only", BadCommandLine},
    {"bash scripts/mutants.sh --only 'no such fault'", BadCommandLine},
    {"bash scripts/test.sh --help", Help},
    {"bash scripts/test.sh --bogus", BadCommandLine},
    {"bash scripts/test.sh --under-load more", BadCommandLine},
    {"bash .ci/run --help", Help},
    {"bash .ci/run --bogus", BadCommandLine},
    {"bash scripts/sdl12-compat.sh --help", Help},
    {"bash scripts/sdl12-compat.sh", BadCommandLine},
    {"bash scripts/sdl12-compat.sh --dir", BadCommandLine},
    {"bash scripts/sdl12-compat.sh --bogus ctest", BadCommandLine},
    {kBuiltTools + "sdl_version --help", Help},
    {kBuiltTools + "sdl_version --require other", BadCommandLine},
    {"bash imgtouch/make-pictures.sh --help", Help},
    {"bash imgtouch/make-pictures.sh again", BadCommandLine},
    // Of these a wrong command line would otherwise reach apt, the ARM
    // root or the emulated board.
    {"bash scripts/install-deps.sh --help", Help},
    {"bash scripts/install-deps.sh -h", Help},
    {"bash scripts/install-deps.sh --bogus", BadCommandLine},
    {"bash scripts/install-deps.sh 'no such'", BadCommandLine},
    {"bash scripts/arm-sysroot.sh --help", Help},
    {"bash scripts/arm-sysroot.sh --bogus", BadCommandLine},
    {"bash scripts/arm-sysroot.sh one two", BadCommandLine},
    {"bash scripts/armel-apt.sh --help", Help},
    {"bash scripts/armel-apt.sh", BadCommandLine},
    {"bash scripts/armel-apt.sh dpkg -l", BadCommandLine},
    {"bash scripts/readme-commands.sh --help", Help},
    {"bash scripts/readme-commands.sh --bogus", BadCommandLine},
    {"bash scripts/readme-commands.sh no-such-page.md", BadCommandLine},
    {"bash device/firmware.sh --help", Help},
    {"bash device/firmware.sh", BadCommandLine},
    {"bash device/firmware.sh build/out /no/root /no/build /no/stage", BadCommandLine},
    // The guest's init refuses anywhere but as its guest's first process;
    // in a mount namespace of its own, in case it did not.
    {kPrivateMounts + "bash device/init --help", BadCommandLine},
    {kPrivateMounts + "bash device/init", BadCommandLine},
    {"bash scripts/command_line.sh --help", Help},  // sourced by the scripts
    {"bash scripts/command_line.sh", BadCommandLine},
    {"bash device/powercut.sh --help", Help},
    {"bash device/powercut.sh", BadCommandLine},
    {"bash device/powercut.sh --trials 0 /tmp out", BadCommandLine},
    {"bash device/powercut.sh --jobs", BadCommandLine},
    {"bash device/powercut.sh /no/firmware out", BadCommandLine},
    {"bash device/handheld.sh --help", Help},
    {"bash device/handheld.sh", BadCommandLine},
    {"bash device/handheld.sh --bogus /tmp", BadCommandLine},
    {"bash device/handheld.sh /tmp shotcheck out nosuch", BadCommandLine},
    {"bash device/handheld.sh --console /tmp calibration", BadCommandLine},
    {kMenuStandIn + " --help", Help},  // any other arguments it records, as the menu would get them
    {kShotcheck + " --help", Help},
    {kShotcheck + " shot.ppm", BadCommandLine},
    {kShotcheck + " /dev/null square 1", BadCommandLine},
    {kSimbuttons + " --help", Help},
    {kSimbuttons + " button", BadCommandLine},
    {kBenchrun + " --help", Help},
    {kBenchrun, BadCommandLine},
    {kBenchrun + " calibrator /usr", BadCommandLine},
    {"bash device/benchreport.sh --help", Help},
    {"bash device/benchreport.sh", BadCommandLine},
    {"bash device/benchreport.sh 0 bench", BadCommandLine},
};

TEST(ToolCommands, AnswerHelpAndBadCommandLines) {
    for (const CommandCase& row : kCommands) {
        SCOPED_TRACE(row.command);
        Outcome outcome = RunCommand(row.command);
        if (row.answer == Help) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(outcome.out.compare(0, 7, "usage: "), 0) << "no usage line first:\n" << outcome.out;
            EXPECT_EQ(outcome.err, "");
        } else {
            EXPECT_EQ(outcome.status, 2) << outcome.err;
            EXPECT_EQ(Lines(outcome.err), 1u) << "not one line:\n" << outcome.err;
            EXPECT_EQ(outcome.out, "");
        }
    }
}

// Every script and built tool that the documentation names has its rows
// above: the pages a reader runs commands from, and the programs and scripts
// of the repository and the build.
TEST(ToolCommands, EveryCommandThePagesNameIsInTheTable) {
    std::string pages;
    for (const char* page : {"README.md", "device/README.md", "tools/README.md", "docs/platform.md"}) {
        pages += ReadWhole(kRepository + page);
    }
    ASSERT_NE(pages.find("scripts/test.sh"), std::string::npos) << "the pages were not found in " << kRepository;
    std::vector<std::string> commands;
    for (const char* folder : {"scripts", "device", "imgtouch", "tools", ".ci"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kRepository + folder)) {
            bool script = ReadWhole(entry.path().string()).compare(0, 2, "#!") == 0;
            if (script) commands.push_back(std::string(folder) + "/" + entry.path().filename().string());
        }
    }
    for (const std::string& folder : {kBuiltTools, Beside(SHOTCHECK_BINARY, "")}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            bool program = entry.is_regular_file() && access(entry.path().c_str(), X_OK) == 0 &&
                           name.find('.') == std::string::npos && name.find("_test") == std::string::npos;
            if (program) commands.push_back(name);
        }
    }
    for (const std::string& command : commands) {
        std::string name = command.substr(command.rfind('/') + 1);
        if (pages.find(name) == std::string::npos) continue;
        bool inTable = false;
        for (const CommandCase& row : kCommands) inTable = inTable || row.command.find(command) != std::string::npos;
        EXPECT_TRUE(inTable) << command << " is named in the pages but has no row in the table";
    }
}

// The sandbox runner on a stand-in for the binary: a shell script, `body`,
// started through `launcher` (bash, the stand-in being "$@") when one is
// given; `wrapper` goes before the runner's command ("timeout 1", say).
struct StandInRun {
    std::string folder;  // the stand-in and the results (folder/out)
    Outcome outcome;
    bool ran;  // false: no private mount namespace here (status 77)
};

StandInRun RunStandIn(const std::string& body, const std::string& options, const std::string& launcher = "",
                      const std::string& wrapper = "") {
    StandInRun run = {NewTempFolder("commands"), {}, false};
    // The wrapper finds the run's results in $STAND_IN_OUT.
    std::string command = "env STAND_IN_OUT=" + run.folder + "/out " + wrapper + " " + kSandboxRun + " --binary " +
                          run.folder + "/stand-in --out " + run.folder + "/out --no-menu " + options;
    std::ofstream(run.folder + "/stand-in") << "#!/bin/sh\n" << body << "\n";
    if (!launcher.empty()) {
        std::ofstream(run.folder + "/launcher") << "#!/bin/bash\n" << launcher << "\n";
        command += " --emulator " + run.folder + "/launcher";
    }
    chmod((run.folder + "/stand-in").c_str(), 0755);
    chmod((run.folder + "/launcher").c_str(), 0755);
    run.outcome = RunCommand(command);
    run.ran = run.outcome.status != 77;
    return run;
}

// A run stopped at its --timeout ends with the runner's own line, not the
// shell's report of a killed job.
TEST(ToolCommands, SandboxRunSaysItStoppedARunThatTookTooLong) {
    StandInRun run = RunStandIn("exec sleep 30", "--timeout 1");
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
    EXPECT_EQ(run.outcome.err, "sandbox-run: the run took longer than 1 s and was stopped (status 137)\n");
    EXPECT_EQ(ReadWhole(run.folder + "/out/status"), "137\n");
}

// Whatever the run leaves at /etc/pointercal is collected as what it is.
TEST(ToolCommands, SandboxRunCollectsADirectoryAtThePointercalPath) {
    StandInRun run = RunStandIn("mkdir /etc/pointercal", "");
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
    EXPECT_EQ(ReadWhole(run.folder + "/out/pointercal.kind"), "directory\n");
    EXPECT_EQ(access((run.folder + "/out/pointercal").c_str(), F_OK), -1) << "a copy of a directory";
}

// The processes whose environment holds `entry` (NAME=VALUE), a line each.
std::string ProcessesWith(const std::string& entry) {
    const std::string needle = std::string(1, '\0') + entry + std::string(1, '\0');
    std::string found;
    DIR* proc = opendir("/proc");
    while (dirent* process = proc ? readdir(proc) : nullptr) {
        std::string pid = process->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if ((std::string(1, '\0') + ReadWhole("/proc/" + pid + "/environ")).find(needle) == std::string::npos) continue;
        std::string command = ReadWhole("/proc/" + pid + "/cmdline");
        for (char& c : command) c = c == '\0' ? ' ' : c;
        found += pid + " " + command + "\n";
    }
    if (proc) closedir(proc);
    return found;
}

const long kKeptBytes = 4 * 1024 * 1024;  // what the runner keeps of standard output (and error)

struct EndCase {
    const char* name;
    const char* body;      // the stand-in
    const char* launcher;  // bash, the stand-in being "$@"; empty: started as is
    const char* wrapper;   // before the runner's command
    const char* options;
    int runnerStatus;
    bool floods;  // writes more than is kept
};

const char* const kBlocks = "exec sleep 1000";
const char* const kFloods = "exec yes 'touch down'";
const char* const kPiped = "\"$@\" | head -c 100 >/dev/null; exit \"${PIPESTATUS[0]}\"";
const char* const kClosed = "exec \"$@\" >&-";

const EndCase kEnds[] = {
    {"blocks, started as is", kBlocks, "", "", "--timeout 1", 0, false},
    {"blocks, through a pipe whose reader stops after 100 bytes", kBlocks, kPiped, "", "--timeout 1", 0, false},
    {"blocks, standard output closed", kBlocks, kClosed, "", "--timeout 1", 0, false},
    {"blocks, with a child in a session of its own that ignores SIGTERM",
     "setsid sh -c 'trap \"\" TERM HUP INT; exec sleep 1000' & exec sleep 1000", "", "", "--timeout 1", 0, false},
    {"writes at full speed the whole time", kFloods, "", "", "--timeout 2", 0, true},
    // Ended once the program has started, whenever that is.
    {"blocks through the pipe, and the runner itself is ended, as when its test is killed", kBlocks, kPiped,
     "bash -c '\"$@\" & until [ -s \"$STAND_IN_OUT/pid\" ]; do sleep 0.01; done; kill -TERM $!; wait $!' ends",
     "--timeout 30", 143, false},
    // As the planted faults' stage ends its tests: the group, then the test's death.
    {"blocks, and the runner's process group is ended, then the runner again", kBlocks, "",
     "bash -c 'set -m; \"$@\" & until [ -s \"$STAND_IN_OUT/pid\" ]; do sleep 0.01; done; kill -TERM -- -$!; "
     "kill -TERM $!; wait $!' ends",
     "--timeout 30", 143, false},
};

TEST(ToolCommands, SandboxRunEndsEveryProcessOfARunAndKeepsItsOutputBounded) {
    for (size_t i = 0; i < sizeof kEnds / sizeof kEnds[0]; i++) {
        const EndCase& row = kEnds[i];
        SCOPED_TRACE(row.name);
        std::string mark = "TOUCHTEST_ROW=" + std::to_string(getpid()) + "-" + std::to_string(i);
        auto started = std::chrono::steady_clock::now();
        StandInRun run = RunStandIn(
            row.body, std::string(row.options) + " --env " + mark + " --setup 'echo \"$SANDBOX\" > \"$OUT/sandbox\"'",
            row.launcher, row.wrapper);
        auto took = std::chrono::steady_clock::now() - started;
        REQUIRE_SANDBOX(run);
        EXPECT_EQ(run.outcome.status, row.runnerStatus) << run.outcome.err;
        // A process the kernel is ending may take a moment after the runner
        // has: as long as the run took, and more, before it counts as left.
        auto deadline = std::chrono::steady_clock::now() +
                        std::max(10 * took, std::chrono::steady_clock::duration(std::chrono::seconds(1)));
        std::string processes;
        while (!(processes = ProcessesWith(mark)).empty() && std::chrono::steady_clock::now() < deadline) usleep(20000);
        EXPECT_EQ(processes, "") << "processes of the run still there";
        std::string sandbox = ReadWhole(run.folder + "/out/sandbox");
        EXPECT_NE(sandbox, "");
        EXPECT_NE(access(sandbox.substr(0, sandbox.find('\n')).c_str(), F_OK), 0) << "the sandbox's folder was left";
        long left = atol(CommandOutput("du -sb " + run.folder + "/out").c_str());
        EXPECT_LE(left, 2 * kKeptBytes + 64 * 1024) << "bytes left in the run's folder";
        if (row.floods) {
            EXPECT_GT(atol(ReadWhole(run.folder + "/out/stdout.bytes").c_str()), kKeptBytes);
            struct stat start = {};
            EXPECT_EQ(stat((run.folder + "/out/stdout").c_str(), &start), 0);
            EXPECT_EQ(start.st_size, kKeptBytes);
        }
    }
}

}  // namespace
