#include "sandbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "../trace_lines.h"

namespace {

std::string ReadWhole(const std::string& path, bool* exists = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (exists) *exists = static_cast<bool>(in);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The binary under test and how to start it; overridable for a cross build.
std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = getenv(name);
    return value && *value ? value : fallback;
}

// The folders a test made (its runs' results, its own scratch folders) are
// removed when it ends; after a failure they are kept, and named, when
// TOUCHTEST_KEEP_SANDBOX is set.
std::vector<std::string> testFolders;

class RemoveTestFolders : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        bool keep = test.result()->Failed() && !FromEnvironment("TOUCHTEST_KEEP_SANDBOX", "").empty();
        for (const std::string& folder : testFolders) {
            if (keep) {
                fprintf(stderr, "kept %s\n", folder.c_str());
            } else if (system(("rm -rf " + Quote(folder)).c_str()) != 0) {
                fprintf(stderr, "could not remove %s\n", folder.c_str());
            }
        }
        testFolders.clear();
    }
};

const bool kFoldersRemoved = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new RemoveTestFolders);
    return true;
}();

// A run's time limit, at most TOUCHTEST_SANDBOX_TIMEOUT seconds when that is
// set (the planted faults' stage: a fault that hangs the program is caught in
// seconds).
int TimeoutSeconds(const SandboxOptions& options) {
    int cap = atoi(FromEnvironment("TOUCHTEST_SANDBOX_TIMEOUT", "0").c_str());
    return cap > 0 && cap < options.timeoutSeconds ? cap : options.timeoutSeconds;
}

// The runs of standard output as tools/trace_runs writes them: a count, "-"
// for a line without its line end, a tab, the line.
std::vector<TraceRun> ReadRuns(const std::string& path) {
    std::vector<TraceRun> runs;
    std::ifstream in(path, std::ios::binary);
    std::string record;
    while (std::getline(in, record)) {
        size_t tab = record.find('\t');
        if (tab == std::string::npos || tab == 0) break;
        bool ended = record[tab - 1] != '-';
        std::string line = record.substr(tab + 1);
        runs.push_back({ended ? line + "\n" : "<unterminated>" + line, atol(record.c_str())});
    }
    return runs;
}

// The shell started by fork and exec rather than by system(): the C
// library's spawn leaves its own two internal signals ignored in the child,
// and a launcher of the program should hand it nothing ignored at all.
int RunShell(const std::string& command) {
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // A test program that is killed ends its run too: the runner ends
        // every process of the run when it is ended.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// What each JobWhen job of the run said it did.
void ExpectJobsDone(const std::string& outDir) {
    std::string jobs = CommandOutput("cat " + Quote(outDir) + "/job.* 2>/dev/null");
    std::istringstream said(jobs);
    for (std::string line; std::getline(said, line);) {
        if (line != "done") ADD_FAILURE() << "a job beside the program: " << line;
    }
}

constexpr int kNoNamespace = 77;  // tools/sandbox-run: no private mount namespace here

}  // namespace

bool SandboxRequired() {
    const char* ci = getenv("CI");
    return ci && std::string(ci) == "true";
}

size_t CountOf(const std::string& haystack, const std::string& needle) {
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) {
        count++;
    }
    return count;
}

std::vector<std::string> TraceSequence(const SandboxResult& run) {
    std::vector<std::string> lines;
    for (const TraceRun& entry : run.trace) lines.push_back(entry.line);
    return lines;
}

long TraceCount(const SandboxResult& run, const std::string& line) {
    long count = 0;
    for (const TraceRun& entry : run.trace) count += entry.line == line ? entry.count : 0;
    return count;
}

SandboxOptions OverOldFile(const std::string& driver) {
    SandboxOptions options;
    options.driver = driver;
    options.hasPointercal = true;
    options.pointercal = kOldBytes;
    return options;
}

std::string PressScript(RawPoint at) {
    return "ready press " + std::to_string(at.x) + " " + std::to_string(at.y) + " 50 lift";
}

std::string CalibrationScript() {
    return PressScript(kFirstPress) + " " + PressScript(kSecondPress);
}

std::vector<std::string> CalibrationTraceSequence() {
    return {
        kDraw, kDrawFirst,                                            // the first pass restarts
        kDown, kDownFirst,                                            // the first target, counted in every pass
        kLift, kLiftFirst,   kDraw, kDrawSecond, kDown, kDownSecond,  // the second target
        kLift, kLiftSecond,                                           // completed
        kDraw, kDrawDefault,                                          // the one more pass, then the hand-over
    };
}

std::string CommandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

std::string NewTempFolder(const std::string& kind) {
    std::string pattern = FromEnvironment("TMPDIR", "/tmp") + "/touchtest-" + kind + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return "";
    testFolders.push_back(name.data());
    return name.data();
}

std::string JobWhen(const std::string& what, const std::string& ready, const std::string& act) {
    return "\njob=$(mktemp \"$OUT/job.XXXXXX\")\n"
           "echo " +
           Quote("still waiting for " + what + " when the run ended") +
           " > \"$job\"\n"
           "(set +e\n"
           " until [ -s \"$OUT/pid\" ]; do sleep 0.01; done  # the binary has started\n"
           " pid=$(cat \"$OUT/pid\")\n"
           " until " +
           ready +
           "\n do\n"
           "   kill -0 \"$pid\" 2>/dev/null || { echo " +
           Quote("gave up: the program had ended before " + what) +
           " > \"$job\"; exit; }\n"
           "   sleep 0.01\n"
           " done\n"
           " echo done > \"$job\"  # before acting: the run may end, and this job with it, as the act ends it\n"
           " (" +
           act + "\n ) || echo " + Quote("failed after " + what + ", with status") +
           " $? > \"$job\"\n"
           ") </dev/null >/dev/null 2>&1 &\n";
}

SandboxResult RunThenQuit(SandboxOptions options, const std::string& look, const std::string& stopSignal) {
    std::string flag = NewTempFolder("quit") + "/driver-done";
    options.driver += " waitread signal " + flag + " wait 5000";
    options.setup +=
        JobWhen("the driver's script to be read", "[ -e " + Quote(flag) + " ]",
                "kill -0 \"$pid\" && echo yes > \"$OUT/alive\"\n" + look + "\nkill -" + stopSignal + " \"$pid\"");
    return RunSandbox(options);
}

bool BinaryLoadsNoLibrary() {
    return FromEnvironment("TOUCHTEST_EXITHOLD", "") == "none";
}

bool ExitHoldLoadable() {
    return !BinaryLoadsNoLibrary() &&
           (FromEnvironment("TOUCHTEST_EMULATOR", "").empty() || !FromEnvironment("TOUCHTEST_EXITHOLD", "").empty());
}

std::vector<std::string> ExitHoldPreload() {
    std::string tools = SIMDRIVER_BINARY;
    tools.erase(tools.rfind('/') + 1);
    const char* asan = getenv("ASAN_OPTIONS");
    // A sanitized program wants its runtime first; the library comes before it.
    return {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
            "LD_PRELOAD=" + FromEnvironment("TOUCHTEST_EXITHOLD", (tools + "libexithold.so").c_str())};
}

std::string SandboxResult::File(const std::string& name) const {
    return ReadWhole(outDir + "/" + name);
}

SandboxResult RunSandbox(const SandboxOptions& options) {
    SandboxResult result;
    result.outDir = NewTempFolder("e2e");
    std::string command = Quote(SANDBOX_RUNNER) + " --binary " +
                          Quote(FromEnvironment("TOUCHTEST_BINARY", TOUCHTEST_BINARY)) + " --out " +
                          Quote(result.outDir) + " --imgtouch " +
                          Quote(options.imgtouch.empty() ? IMGTOUCH_DIR : options.imgtouch) + " --timeout " +
                          std::to_string(TimeoutSeconds(options)) + " --trace-runs " + Quote(TRACE_RUNS_BINARY);
    std::string emulator = FromEnvironment("TOUCHTEST_EMULATOR", "");
    if (!options.launcher.empty()) {
        std::string launcher = result.outDir + "/launcher";
        std::ofstream(launcher) << "#!/bin/bash\n" << options.launcher << "\n";
        chmod(launcher.c_str(), 0755);
        emulator = launcher + " " + emulator;
    }
    if (!emulator.empty()) command += " --emulator " + Quote(emulator);
    if (!options.device) command += " --no-device";
    command += options.menu ? " --menu " + Quote(MENU_STANDIN_BINARY) : " --no-menu";
    if (!options.driver.empty()) {
        command += " --simdriver " + Quote(options.simdriver.empty() ? SIMDRIVER_BINARY : options.simdriver) +
                   " --driver " + Quote(options.driver);
    }
    if (options.hasPointercal) {
        std::string seed = result.outDir + "/pointercal.before";
        std::ofstream(seed, std::ios::binary) << options.pointercal;
        command += " --pointercal " + Quote(seed);
    }
    if (!options.setup.empty()) command += " --setup " + Quote(options.setup);
    if (!options.collect.empty()) command += " --collect " + Quote(options.collect);
    for (const std::string& e : options.env) command += " --env " + Quote(e);
    int rc = RunShell("exec " + command + " 2>" + Quote(result.outDir + "/sandbox.log"));
    int runnerStatus = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    if (runnerStatus == kNoNamespace) {
        fprintf(stderr, "%s", ReadWhole(result.outDir + "/sandbox.log").c_str());
        return result;
    }
    result.ran = true;
    if (runnerStatus != 0) {
        // A broken sandbox is a failure of the test, never a skip.
        result.stderrText = "sandbox-run failed: " + ReadWhole(result.outDir + "/sandbox.log");
        return result;
    }
    result.stdoutBytes = ReadWhole(result.outDir + "/stdout");
    result.stdoutSize = atol(ReadWhole(result.outDir + "/stdout.bytes").c_str());
    result.trace = ReadRuns(result.outDir + "/stdout.runs");
    result.stderrText = ReadWhole(result.outDir + "/stderr");
    result.status = atoi(ReadWhole(result.outDir + "/status").c_str());
    result.menuRecord = ReadWhole(result.outDir + "/menu.record", &result.menuRan);
    result.pointercalKind = ReadWhole(result.outDir + "/pointercal.kind");
    while (!result.pointercalKind.empty() && result.pointercalKind.back() == '\n') result.pointercalKind.pop_back();
    result.pointercal = ReadWhole(result.outDir + "/pointercal", &result.hasPointercal);
    result.leftovers = ReadWhole(result.outDir + "/leftovers");
    ExpectJobsDone(result.outDir);
    return result;
}
