// Stand-in for the device's menu program: records how it was started (its
// argument vector, working directory, the descriptors open in it, and the
// signals it found ignored and blocked, as hexadecimal masks) in the file
// named by MENU_STANDIN_RECORD (standard output without it), and its
// environment, an entry a line, in that name with ".environment" added
// (only with the variable set), then exits with
// a status no other path produces. Any arguments are recorded; --help or -h
// alone prints the usage instead (the program hands over with none).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr int kStandInStatus = 42;

const char kHelp[] =
    "usage: menu_standin [ARGUMENT...]   stands in for the menu program: records how it was started, exits 42\n"
    "The record (in $MENU_STANDIN_RECORD, or on standard output without it): \"ran\", argc, each argv[i],\n"
    "cwd, the open descriptors (beyond the standard three with what they are open on), and the\n"
    "signals found ignored and blocked as hexadecimal masks; with $MENU_STANDIN_RECORD, its environment\n"
    "too, an entry a line, in $MENU_STANDIN_RECORD.environment.\n";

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

// The descriptors open at the start, in order, leaving out the one that
// reads the list; any beyond the standard three with what it is open on.
std::string OpenDescriptors() {
    std::string list;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return "?";
    while (dirent* entry = readdir(dir)) {
        int fd = atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == dirfd(dir)) continue;
        list += (list.empty() ? "" : " ") + std::string(entry->d_name);
        char target[PATH_MAX];
        ssize_t length = readlinkat(dirfd(dir), entry->d_name, target, sizeof target - 1);
        if (fd > STDERR_FILENO && length > 0) list += "(" + std::string(target, static_cast<size_t>(length)) + ")";
    }
    closedir(dir);
    return list;
}

// A file-size limit the program was started under reaches the menu program
// too; the record is the test's, and is written whatever its size.
// Every entry of the environment, in its order.
void RecordEnvironment(const std::string& path) {
    FILE* record = fopen(path.c_str(), "w");
    for (char** entry = environ; record && *entry; entry++) {
        fprintf(record, "%s\n", *entry);
    }
    if (record) fclose(record);
}

void LiftFileSizeLimit() {
    rlimit limit = {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kHelp, stdout);
        return 0;
    }
    LiftFileSizeLimit();
    std::string descriptors = OpenDescriptors();  // before the record is opened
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
    fprintf(record, "descriptors=%s\n", descriptors.c_str());
    RecordSignalMasks(record);
    if (record != stdout) {
        fclose(record);
        RecordEnvironment(std::string(recordPath) + ".environment");
    }
    return kStandInStatus;
}
