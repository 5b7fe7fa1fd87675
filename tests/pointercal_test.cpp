// Storing a calibration, on a private temporary directory.
#include "pointercal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The writer's fsync and rename calls, in order, each with the path it names,
// while a test listens; the calls themselves go on to the C library. And
// its temporary files: one can be taken away as soon as it is made, as a
// concurrent save that took it for a stray would.
namespace {
std::vector<std::string>* durabilityCalls = nullptr;
int temporaryFilesToTakeAway = 0;

std::string PathOfDescriptor(int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path);
    return length < 0 ? "?" : std::string(path, static_cast<size_t>(length));
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}  // namespace

// Whether the process holds a file that is no longer linked: the old
// calibration file, replaced but still open.
bool HoldsAnUnlinkedFile() {
    DIR* fds = opendir("/proc/self/fd");
    bool found = false;
    while (dirent* entry = fds ? readdir(fds) : nullptr) {
        std::string path = entry->d_name[0] == '.' ? "" : PathOfDescriptor(atoi(entry->d_name));
        const std::string deleted = " (deleted)";
        found |=
            path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0;
    }
    if (fds) closedir(fds);
    return found;
}

extern "C" int fsync(int fd) {
    static auto next = Next<int (*)(int)>("fsync");
    if (durabilityCalls) {
        durabilityCalls->push_back("fsync " + PathOfDescriptor(fd) + (HoldsAnUnlinkedFile() ? ", old file held" : ""));
    }
    return next(fd);
}

int TemporaryFileMade(int fd, const char* path) {
    if (fd >= 0 && temporaryFilesToTakeAway > 0) {
        temporaryFilesToTakeAway--;
        unlink(path);
    }
    return fd;
}

// What mkstemp is in a build for large files.
extern "C" int mkstemp64(char* pattern) {
    static auto next = Next<int (*)(char*)>("mkstemp64");
    return TemporaryFileMade(next(pattern), pattern);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static auto next = Next<int (*)(const char*, const char*)>("rename");
    if (durabilityCalls) durabilityCalls->push_back(std::string("rename to ") + to);
    return next(from, to);
}

namespace {

const CalibrationCoefficients kWorkedExample = {4849, 0, 511380, 0, 3351, 1295880, 65536};
const char* const kWorkedExampleBytes = "4849 0 511380 0 3351 1295880 65536";
const char* const kOldBytes = "1 0 0 0 1 0 1";

// Everything written to standard error between Begin and End. A pipe, not a
// file, so that a limit on file sizes does not cut it short; the few lines
// expected fit in its buffer.
struct StderrCapture {
    int fds[2] = {-1, -1};
    int saved = -1;
    void Begin() {
        fflush(stderr);
        ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
        saved = dup(STDERR_FILENO);
        dup2(fds[1], STDERR_FILENO);
    }
    std::string End() {
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(fds[1]);
        std::string text;
        char buffer[512];
        ssize_t count;
        while ((count = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(count));
        close(fds[0]);
        return text;
    }
};

std::string NotSavedLine(const std::string& path, const std::string& reason) {
    return "Calibration not saved to " + path + ": " + reason + "\n";
}

class SavePointerCalTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override {
        char pattern[] = "/tmp/touchtest-pointercal.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir(Path("etc").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Path("data").c_str(), 0755), 0);
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    std::string Path(const std::string& relative) const {
        return root + "/" + relative;
    }

    void Write(const std::string& relative, const std::string& bytes, mode_t mode = 0644) const {
        std::ofstream(Path(relative), std::ios::binary) << bytes;
        ASSERT_EQ(chmod(Path(relative).c_str(), mode), 0);
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(Path(relative), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    mode_t ModeOf(const std::string& relative) const {
        struct stat status;
        return stat(Path(relative).c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
    }
    std::string LinkOf(const std::string& relative) const {
        char text[PATH_MAX];
        ssize_t length = readlink(Path(relative).c_str(), text, sizeof text);
        return length < 0 ? "(not a link)" : std::string(text, static_cast<size_t>(length));
    }
    // Every name in etc/ and data/, so that a temporary file left anywhere shows.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const char* folder : {"etc", "data"}) {
            DIR* dir = opendir(Path(folder).c_str());
            if (!dir) continue;
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") names.insert(std::string(folder) + "/" + name);
            }
            closedir(dir);
        }
        return names;
    }
    // Saves and returns what went to standard error.
    std::string Save(const std::string& relative, const CalibrationCoefficients& k, bool expected) const {
        StderrCapture capture;
        capture.Begin();
        bool saved = SavePointerCalTo(Path(relative).c_str(), k);
        std::string text = capture.End();
        EXPECT_EQ(saved, expected) << text;
        return text;
    }
};

TEST_F(SavePointerCalTest, WritesTheSevenNumbersOnOneLineWithoutALineEnd) {
    struct Row {
        const char* name;
        CalibrationCoefficients k;
        const char* bytes;
    };
    const Row rows[] = {
        {"worked example", kWorkedExample, kWorkedExampleBytes},
        // The worked example's targets met in the opposite corners.
        {"reversed panel", {-4849, 0, 20392280, 0, -3351, 14364780, 65536}, "-4849 0 20392280 0 -3351 14364780 65536"},
        {"extremes", {-1, 0, INT32_MIN, 0, INT32_MAX, -7, 1}, "-1 0 -2147483648 0 2147483647 -7 1"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Save("etc/pointercal", row.k, true), "") << row.name;
        EXPECT_EQ(Read("etc/pointercal"), row.bytes) << row.name;
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"etc/pointercal"}));
}

// A power cut at any moment leaves the old file or the new one: the new
// content reaches the disk before the rename; after it, the directory and the
// renamed file, in the order vfat needs (its directory entry is written with
// the file, and must be before the old clusters are seen free, which they
// are not while the old file is held open).
TEST_F(SavePointerCalTest, SyncsTheNewFileBeforeTheRenameThenTheDirectoryAndTheFileInTheirOrder) {
    struct Row {
        const char* name;
        bool existing;
        std::vector<std::string> afterRename;
    };
    const Row rows[] = {
        {"over an old file",
         true,
         {"fsync " + Path("etc") + ", old file held", "fsync " + Path("etc/pointercal") + ", old file held"}},
        {"no file before", false, {"fsync " + Path("etc/pointercal"), "fsync " + Path("etc")}},
    };
    for (const Row& row : rows) {
        unlink(Path("etc/pointercal").c_str());
        if (row.existing) Write("etc/pointercal", kOldBytes);
        std::vector<std::string> calls;
        durabilityCalls = &calls;
        Save("etc/pointercal", kWorkedExample, true);
        durabilityCalls = nullptr;
        ASSERT_EQ(calls.size(), 4u) << row.name << ": " << ::testing::PrintToString(calls);
        EXPECT_EQ(calls[0].rfind("fsync " + Path("etc/.touchtest."), 0), 0u) << row.name << ": " << calls[0];
        EXPECT_EQ(calls[0].find("held"), std::string::npos) << row.name << ": " << calls[0];
        EXPECT_EQ(calls[1], "rename to " + Path("etc/pointercal")) << row.name;
        EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()), row.afterRename) << row.name;
    }
}

// Another process's record lock (fcntl, as lockf takes it) on a file, held
// until the holder is ended; a lock of the test's own process would not show.
struct RecordLockHolder {
    pid_t pid = -1;
    void Begin(const std::string& path) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int fd = open(path.c_str(), O_RDWR);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            char held = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            if (write(ready[1], &held, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char held = 'n';
        EXPECT_EQ(read(ready[0], &held, 1), 1);
        close(ready[0]);
        EXPECT_EQ(held, 'y') << "no record lock could be taken on " << path;
    }
    void End() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// A save cut short by a power cut leaves its temporary file; the next save
// removes it, and nothing else: not a file that a running save holds locked
// nor one another program locks, not a name mkstemp does not make of the
// program's, not what is not a regular file of one name, no file of another
// owner than the process's or the calibration file's, none longer than a
// line. A temporary file of the program's older name stays.
TEST_F(SavePointerCalTest, RemovesTheTemporaryFilesOfCutSavesAndNothingElse) {
    enum Kind { File, Flocked, RecordLocked, HardLink, Directory, Link, Fifo };
    constexpr uid_t kOurs = static_cast<uid_t>(-1), kFileOwner = 4321, kAnotherUser = 4322;
    struct Row {
        const char* name;
        Kind kind;
        bool removed;
        uid_t owner = kOurs;  // another than the process's: only as root
        size_t bytes = 34;    // the worked example's line
    };
    const Row rows[] = {
        {".touchtest.Ab3dE9", File, true},
        {".touchtest.000000", File, true},
        {".touchtest.Sh0rt0", File, true, kOurs, 0},    // cut before the write
        {".touchtest.L0ng83", File, true, kOurs, 83},   // the longest line
        {".touchtest.0wner1", File, true, kFileOwner},  // given the old file's owner
        {".touchtest.L0ng84", File, false, kOurs, 84},  // longer than any line
        {".touchtest.0ther1", File, false, kAnotherUser},
        {".touchtest.Lk0ck1", Flocked, false},       // another save's, still running
        {".touchtest.Rec0rd", RecordLocked, false},  // another program's
        {".touchtest.H4rd11", HardLink, false},      // another file's second name
        {"pointercal.Ab3dE9", File, false},          // the program's older name
        {"pointercal.bak", File, false},
        {".touchtest.Ab3dE", File, false},
        {".touchtest.Ab3dE9x", File, false},
        {".touchtest.Ab-dE9", File, false},
        {"touchtest.Ab3dE9", File, false},
        {"..touchtest.Ab3dE9", File, false},
        {".touchtest.Dir123", Directory, false},
        {".touchtest.Lnk123", Link, false},
        {".touchtest.Fif123", Fifo, false},
    };
    bool asRoot = geteuid() == 0;
    Write("etc/pointercal", kOldBytes);
    if (asRoot) {
        ASSERT_EQ(chown(Path("etc/pointercal").c_str(), kFileOwner, 0), 0);
    }
    Write("data/kept", kOldBytes);
    int flocked = -1;
    RecordLockHolder recordLock;
    std::map<std::string, std::string> kept = {{"etc/pointercal", ""}, {"data/kept", kOldBytes}};
    for (const Row& row : rows) {
        if (row.owner != kOurs && !asRoot) continue;
        std::string relative = std::string("etc/") + row.name, path = Path(relative);
        std::string bytes = std::string(kWorkedExampleBytes).substr(0, row.bytes);
        bytes.resize(row.bytes, '0');
        switch (row.kind) {
        case File:
        case Flocked:
        case RecordLocked:
            Write(relative, bytes);
            if (row.owner != kOurs) {
                ASSERT_EQ(chown(path.c_str(), row.owner, 0), 0);
            }
            if (row.kind == Flocked) {
                flocked = open(path.c_str(), O_RDONLY);
                ASSERT_EQ(flock(flocked, LOCK_EX), 0);
            }
            if (row.kind == RecordLocked) recordLock.Begin(path);
            break;
        case HardLink:
            ASSERT_EQ(link(Path("data/kept").c_str(), path.c_str()), 0);
            bytes = kOldBytes;
            break;
        case Directory:
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            break;
        case Link:
            ASSERT_EQ(symlink(Path("data/kept").c_str(), path.c_str()), 0);
            bytes = kOldBytes;
            break;
        case Fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            break;
        }
        if (!row.removed) kept[relative] = row.kind == Directory || row.kind == Fifo ? "" : bytes;
    }
    EXPECT_EQ(Save("etc/pointercal", kWorkedExample, true), "");
    close(flocked);
    recordLock.End();
    kept["etc/pointercal"] = kWorkedExampleBytes;
    std::set<std::string> keptNames;
    for (const auto& [name, bytes] : kept) {
        keptNames.insert(name);
        struct stat status;
        bool readable = stat(Path(name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
        if (readable) {
            EXPECT_EQ(Read(name), bytes) << name << " changed";
        }
    }
    EXPECT_EQ(Names(), keptNames);
}

// Between mkstemp and its lock, a concurrent save may remove the new
// temporary file as a stray; the save then makes another and succeeds.
TEST_F(SavePointerCalTest, ATemporaryFileTakenAwayBeforeItIsLockedIsMadeAgain) {
    Write("etc/pointercal", kOldBytes);
    temporaryFilesToTakeAway = 1;
    EXPECT_EQ(Save("etc/pointercal", kWorkedExample, true), "");
    EXPECT_EQ(temporaryFilesToTakeAway, 0) << "no temporary file was made";
    temporaryFilesToTakeAway = 0;
    EXPECT_EQ(Read("etc/pointercal"), kWorkedExampleBytes);
    EXPECT_EQ(Names(), (std::set<std::string>{"etc/pointercal"}));
}

TEST_F(SavePointerCalTest, KeepsTheOldFilesPermissionsAndGivesANewFile0644) {
    struct Row {
        bool existing;
        mode_t before;
        mode_t umaskDuringSave;
        mode_t after;
    };
    const Row rows[] = {
        {true, 0600, 022, 0600}, {true, 0664, 022, 0664}, {true, 0440, 022, 0440},
        {false, 0, 022, 0644},   {false, 0, 077, 0644},  // not narrowed by the umask
    };
    for (const Row& row : rows) {
        std::string label = std::string(row.existing ? "existing " : "new ") + std::to_string(row.before) + " umask " +
                            std::to_string(row.umaskDuringSave);
        unlink(Path("etc/pointercal").c_str());
        if (row.existing) Write("etc/pointercal", kOldBytes, row.before);
        mode_t umaskBefore = umask(row.umaskDuringSave);
        Save("etc/pointercal", kWorkedExample, true);
        umask(umaskBefore);
        EXPECT_EQ(ModeOf("etc/pointercal"), row.after) << label;
        EXPECT_EQ(Read("etc/pointercal"), kWorkedExampleBytes) << label;
        EXPECT_EQ(Names(), (std::set<std::string>{"etc/pointercal"})) << label;
    }
}

TEST_F(SavePointerCalTest, ALinkStaysALinkAndItsTargetGetsTheCalibration) {
    struct Row {
        const char* name;
        std::string link;  // what etc/pointercal points to
        bool targetExists;
    };
    const Row rows[] = {
        {"absolute", Path("data/pointercal"), true},
        {"relative", "../data/pointercal", true},
        {"relative, target missing", "../data/pointercal", false},
    };
    for (const Row& row : rows) {
        unlink(Path("etc/pointercal").c_str());
        unlink(Path("data/pointercal").c_str());
        if (row.targetExists) Write("data/pointercal", kOldBytes, 0600);
        ASSERT_EQ(symlink(row.link.c_str(), Path("etc/pointercal").c_str()), 0);
        EXPECT_EQ(Save("etc/pointercal", kWorkedExample, true), "") << row.name;
        EXPECT_EQ(LinkOf("etc/pointercal"), row.link) << row.name;
        EXPECT_EQ(Read("data/pointercal"), kWorkedExampleBytes) << row.name;
        EXPECT_EQ(ModeOf("data/pointercal"), row.targetExists ? 0600u : 0644u) << row.name;
        EXPECT_EQ(Names(), (std::set<std::string>{"etc/pointercal", "data/pointercal"})) << row.name;
    }
}

TEST_F(SavePointerCalTest, ALinkToALinkReplacesTheLastTarget) {
    Write("data/pointercal", kOldBytes);
    ASSERT_EQ(symlink("pointercal", Path("data/pointercal.link").c_str()), 0);
    ASSERT_EQ(symlink(Path("data/pointercal.link").c_str(), Path("etc/pointercal").c_str()), 0);
    EXPECT_EQ(Save("etc/pointercal", kWorkedExample, true), "");
    EXPECT_EQ(LinkOf("etc/pointercal"), Path("data/pointercal.link"));
    EXPECT_EQ(LinkOf("data/pointercal.link"), "pointercal");
    EXPECT_EQ(Read("data/pointercal"), kWorkedExampleBytes);
    EXPECT_EQ(Names(), (std::set<std::string>{"etc/pointercal", "data/pointercal", "data/pointercal.link"}));
}

// Writing more than this is refused by the kernel, so the write itself fails
// after the temporary file exists.
struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;
    void Begin(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    void End() {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedHandler);
    }
};

TEST_F(SavePointerCalTest, AFailureLeavesTheOldFileAndNoTemporaryFileAndSaysWhy) {
    enum Setup { MissingDirectory, LinkLoop, WriteRefused, TargetIsADirectory, TargetIsAFifo };
    struct Row {
        const char* name;
        Setup setup;
        const char* path;
        std::string reason;
        std::set<std::string> names;  // what is there before and after
    };
    const std::string notRegular = "not a regular file";
    const Row rows[] = {
        {"missing directory", MissingDirectory, "nowhere/pointercal", strerror(ENOENT), {"etc/pointercal"}},
        {"link loop", LinkLoop, "etc/pointercal", strerror(ELOOP), {"etc/pointercal", "data/pointercal"}},
        {"write refused", WriteRefused, "etc/pointercal", strerror(EFBIG), {"etc/pointercal"}},
        {"target is a directory",
         TargetIsADirectory,
         "etc/pointercal",
         strerror(EISDIR),
         {"etc/pointercal", "data/pointercal"}},
        // Someone else's: a FIFO (as a device node or a socket) is never replaced by a file.
        {"target is a FIFO", TargetIsAFifo, "etc/pointercal", notRegular, {"etc/pointercal", "data/pointercal"}},
        {"a FIFO itself", TargetIsAFifo, "data/pointercal", notRegular, {"etc/pointercal", "data/pointercal"}},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(system(("rm -rf '" + Path("etc") + "'/* '" + Path("data") + "'/*").c_str()), 0);
        Write("etc/pointercal", kOldBytes);
        switch (row.setup) {
        case MissingDirectory:
        case WriteRefused:
            break;
        case LinkLoop:
            unlink(Path("etc/pointercal").c_str());
            ASSERT_EQ(symlink("../data/pointercal", Path("etc/pointercal").c_str()), 0);
            ASSERT_EQ(symlink("../etc/pointercal", Path("data/pointercal").c_str()), 0);
            break;
        case TargetIsADirectory:
            unlink(Path("etc/pointercal").c_str());
            ASSERT_EQ(mkdir(Path("data/pointercal").c_str(), 0755), 0);
            ASSERT_EQ(symlink("../data/pointercal", Path("etc/pointercal").c_str()), 0);
            break;
        case TargetIsAFifo:
            unlink(Path("etc/pointercal").c_str());
            ASSERT_EQ(mkfifo(Path("data/pointercal").c_str(), 0644), 0);
            ASSERT_EQ(symlink("../data/pointercal", Path("etc/pointercal").c_str()), 0);
            break;
        }
        std::string before = row.setup == TargetIsAFifo ? "" : Read("etc/pointercal");
        FileSizeLimit limit;
        if (row.setup == WriteRefused) limit.Begin(4);
        std::string text = Save(row.path, kWorkedExample, false);
        if (row.setup == WriteRefused) limit.End();
        EXPECT_EQ(text, NotSavedLine(Path(row.path), row.reason)) << row.name;
        if (row.setup == TargetIsAFifo) {
            struct stat status;
            EXPECT_TRUE(lstat(Path("data/pointercal").c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) << row.name;
        } else {
            EXPECT_EQ(Read("etc/pointercal"), before) << row.name;
        }
        EXPECT_EQ(Names(), row.names) << row.name;
    }
}

}  // namespace
