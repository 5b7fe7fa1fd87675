// Stand-in for the device's menu program: records how it was started (its
// argument vector, working directory, and the signals it found ignored and
// blocked, as hexadecimal masks) in the file named by MENU_STANDIN_RECORD,
// then exits with a status no other path produces.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kStandInStatus = 42;

// The "SigIgn:" and "SigBlk:" masks of /proc/self/status, as "sigignored=..."
// and "sigblocked=..." lines.
void RecordSignalMasks(FILE* record) {
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    while (status && fgets(line, sizeof line, status)) {
        char mask[64];
        if (sscanf(line, "SigIgn: %63s", mask) == 1) fprintf(record, "sigignored=%s\n", mask);
        if (sscanf(line, "SigBlk: %63s", mask) == 1) fprintf(record, "sigblocked=%s\n", mask);
    }
    if (status) fclose(status);
}
}  // namespace

int main(int argc, char** argv) {
    const char* recordPath = getenv("MENU_STANDIN_RECORD");
    FILE* record = recordPath ? fopen(recordPath, "w") : stdout;
    if (!record) {
        perror("menu_standin");
        return 1;
    }
    char cwd[PATH_MAX];
    fprintf(record, "ran\nargc=%d\n", argc);
    for (int i = 0; i < argc; i++) {
        fprintf(record, "argv[%d]=%s\n", i, argv[i]);
    }
    fprintf(record, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    RecordSignalMasks(record);
    if (record != stdout) {
        fclose(record);
    }
    return kStandInStatus;
}
