// The sandbox's reader of the program's standard output: passes it on
// unchanged and writes its runs to a file, each run of a repeated line, or of
// a repeated pair of lines, once with how many times it came. The loop writes
// its pen-down lines again in every pass while the pen rests, millions in a
// calibration; its runs are a few lines that still count every pass.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kHelp =
    "usage: trace_runs FILE\n"
    "Copies standard input to standard output unchanged and writes the runs of its\n"
    "lines to FILE: one line per run, its count, a tab, then the line without its line\n"
    "end. A run is a line repeated, or a pair of lines repeated (the line, and the\n"
    "pair, each counted once per time it came); a count followed by '-' marks a line\n"
    "that had no line end (the last bytes, or a piece of a line longer than 64 KiB).\n"
    "FILE stops growing at 1 MiB.\n";

constexpr size_t kLongestLine = 64 * 1024;  // a trace line is tens of bytes
constexpr long kLargestRunsFile = 1024 * 1024;

struct Run {
    std::string line;  // with its line end, when it had one
    long count;
};

// The runs not yet final: a line can still join one of the last two, and is
// compared with the last three; anything older is written out.
struct Runs {
    std::vector<Run> pending;
    FILE* file;
    long written;
};

void WriteRun(Runs& runs, const Run& run) {
    if (runs.written >= kLargestRunsFile) return;
    bool ended = !run.line.empty() && run.line.back() == '\n';
    size_t length = run.line.size() - (ended ? 1 : 0);
    int head = fprintf(runs.file, "%ld%s\t", run.count, ended ? "" : "-");
    fwrite(run.line.data(), 1, length, runs.file);
    fputc('\n', runs.file);
    runs.written += head + static_cast<long>(length) + 1;
}

void AddLine(Runs& runs, const std::string& line) {
    std::vector<Run>& p = runs.pending;
    size_t n = p.size();
    if (n >= 1 && p[n - 1].line == line) {
        p[n - 1].count++;
        return;
    }
    if (n >= 3 && p[n - 2].line == line && p[n - 1].line == p[n - 3].line) {
        p[n - 3].count += p[n - 1].count;  // the pair (n - 3, n - 2) came again
        p[n - 2].count++;
        p.pop_back();
        return;
    }
    if (n == 3) {
        WriteRun(runs, p.front());
        p.erase(p.begin());
    }
    p.push_back({line, 1});
}

// Reads standard input to its end; false when it cannot be read.
bool PassOn(Runs& runs) {
    bool passing = true;  // until standard output's reader leaves
    std::string line;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        for (ssize_t done = 0; passing && done < got;) {
            ssize_t put = write(STDOUT_FILENO, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0)
                passing = false;
            else
                done += put;
        }
        for (const char* at = buffer; at < buffer + got;) {
            const char* end = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(buffer + got - at)));
            size_t take = static_cast<size_t>((end ? end + 1 : buffer + got) - at);
            take = std::min(take, kLongestLine - line.size());
            line.append(at, take);
            at += take;
            if (line.back() == '\n' || line.size() == kLongestLine) {
                AddLine(runs, line);
                line.clear();
            }
        }
    }
    if (!line.empty()) AddLine(runs, line);
    for (const Run& run : runs.pending) WriteRun(runs, run);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kHelp, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "trace_runs: one FILE is needed (trace_runs --help)\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);  // a reader that leaves early ends the copy, not the runs
    Runs runs = {{}, fopen(argv[1], "w"), 0};
    if (!runs.file) {
        fprintf(stderr, "trace_runs: cannot write %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    bool complete = PassOn(runs);
    if (fclose(runs.file) != 0 || !complete) {
        fprintf(stderr, "trace_runs: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
