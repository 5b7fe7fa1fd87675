// Stand-in for the device's menu program: records how it was started (its
// argument vector and working directory) in the file named by
// MENU_STANDIN_RECORD, then exits with a status no other path produces.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kStandInStatus = 42;
}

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
    if (record != stdout) {
        fclose(record);
    }
    return kStandInStatus;
}
