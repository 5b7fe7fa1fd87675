#include "sandbox.h"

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
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// The binary under test and how to start it; overridable for a cross build.
std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = getenv(name);
    return value && *value ? value : fallback;
}

// Each run's folder holds megabytes of trace lines: removed when the test
// program ends, unless TOUCHTEST_KEEP_SANDBOX is set to look at them.
std::vector<std::string> outDirs;

void RemoveOutDirs() {
    if (getenv("TOUCHTEST_KEEP_SANDBOX")) return;
    for (const std::string& dir : outDirs) {
        if (system(("rm -rf " + Quote(dir)).c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
}

std::string NewOutDir() {
    if (outDirs.empty()) atexit(RemoveOutDirs);
    outDirs.push_back(NewTempFolder("e2e"));
    return outDirs.back();
}

// The shell started by fork and exec rather than by system(): the C
// library's spawn leaves its own two internal signals ignored in the child,
// and a launcher of the program should hand it nothing ignored at all.
int RunShell(const std::string& command) {
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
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

std::vector<std::string> TraceSequence(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back("<unterminated>" + bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end + 1 - start));
        start = end + 1;
        size_t n = lines.size();
        if (n >= 2 && lines[n - 1] == lines[n - 2]) {
            lines.pop_back();
        } else if (n >= 4 && lines[n - 1] == lines[n - 3] && lines[n - 2] == lines[n - 4]) {
            lines.resize(n - 2);
        }
    }
    return lines;
}


SandboxOptions OverOldFile(const std::string& driver) {
    SandboxOptions options;
    options.driver = driver;
    options.hasPointercal = true;
    options.pointercal = kOldBytes;
    return options;
}

std::string PressScript(RawPoint at) {
    return "press " + std::to_string(at.x) + " " + std::to_string(at.y) + " 50 lift";
}

std::string CalibrationScript() {
    return kReady + PressScript(kFirstPress) + " " + PressScript(kSecondPress);
}

std::vector<std::string> CalibrationTraceSequence() {
    return {
        kDraw, kDrawFirst,                   // the first pass restarts
        kDown, kDownFirst,                   // the first target, counted in every pass
        kLift, kLiftFirst, kDraw, kDrawSecond,
        kDown, kDownSecond,                  // the second target
        kLift, kLiftSecond,                  // completed
        kDraw, kDrawDefault,                 // the one more pass, then the hand-over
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
    std::string pattern = "/tmp/touchtest-" + kind + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? name.data() : "";
}

SandboxResult RunThenQuit(SandboxOptions options, const std::string& look, const std::string& stopSignal) {
    std::string folder = NewTempFolder("quit");
    std::string flag = folder + "/driver-done";
    options.driver += " signal " + flag + " wait 5000";
    options.setup += "\n(for i in $(seq 500); do\n"
                     "   if [ -e '" + flag + "' ] && [ -s \"$OUT/pid\" ]; then\n"
                     "     sleep 0.2; pid=$(cat \"$OUT/pid\")\n"
                     "     kill -0 \"$pid\" && echo yes > \"$OUT/alive\"\n"
                     "     " + look + "\n"
                     "     kill -" + stopSignal + " \"$pid\"; break\n"
                     "   fi\n"
                     "   sleep 0.02\n"
                     " done) </dev/null >/dev/null 2>&1 &";
    SandboxResult result = RunSandbox(options);
    unlink(flag.c_str());
    rmdir(folder.c_str());
    return result;
}

bool ExitHoldLoadable() {
    return FromEnvironment("TOUCHTEST_EMULATOR", "").empty() || !FromEnvironment("TOUCHTEST_EXITHOLD", "").empty();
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
    result.outDir = NewOutDir();
    std::string command = Quote(SANDBOX_RUNNER) + " --binary " +
                          Quote(FromEnvironment("TOUCHTEST_BINARY", TOUCHTEST_BINARY)) + " --out " +
                          Quote(result.outDir) + " --imgtouch " +
                          Quote(options.imgtouch.empty() ? IMGTOUCH_DIR : options.imgtouch) +
                          " --timeout " + std::to_string(options.timeoutSeconds);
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
    int rc = RunShell(command + " 2>" + Quote(result.outDir + "/sandbox.log"));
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
    result.stderrText = ReadWhole(result.outDir + "/stderr");
    result.status = atoi(ReadWhole(result.outDir + "/status").c_str());
    result.menuRecord = ReadWhole(result.outDir + "/menu.record", &result.menuRan);
    result.pointercalKind = ReadWhole(result.outDir + "/pointercal.kind");
    while (!result.pointercalKind.empty() && result.pointercalKind.back() == '\n') result.pointercalKind.pop_back();
    result.pointercal = ReadWhole(result.outDir + "/pointercal", &result.hasPointercal);
    result.leftovers = ReadWhole(result.outDir + "/leftovers");
    return result;
}
