#include "pointercal.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const kPointerCalPath = "/etc/pointercal";

namespace {

const char* const kFormat = "%d %d %d %d %d %d %d";
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kPermissionBits = 07777;  // with set-id and sticky bits
constexpr int kMaxLinkHops = 16;
// Only another save removing our new temporary file for a stray makes a try
// fail; that is not expected twice in a row.
constexpr int kTemporaryFileTries = 3;
// The temporary file beside the file: hidden and named for this program, so
// that no copy a person keeps there ("pointercal.backup") is ever taken for
// one. mkstemp turns the six X's into letters and digits.
const char* const kTemporaryName = ".touchtest.XXXXXX";
constexpr size_t kRandomLength = 6;
// What a temporary file holds at most: the longest line, seven numbers of
// eleven characters ("-2147483648") and the six blanks between them.
constexpr off_t kLongestLine = 7 * 11 + 6;

const char* const kNotRegularFile = "not a regular file";

bool Fail(const char* path, const char* reason) {
    fprintf(stderr, "Calibration not saved to %s: %s\n", path, reason);
    return false;
}

bool Fail(const char* path, int error) {
    return Fail(path, strerror(error));
}

// Follows symbolic links from `path` to the file that really holds the data;
// that file need not exist yet.
bool ResolveLinks(const char* path, char (&target)[PATH_MAX]) {
    if (snprintf(target, sizeof target, "%s", path) >= static_cast<int>(sizeof target)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // Up to kMaxLinkHops links, then one more look that must find no link.
    for (int hop = 0; hop <= kMaxLinkHops; hop++) {
        char link[PATH_MAX];
        ssize_t got = readlink(target, link, sizeof link - 1);
        if (got < 0) {
            return errno == ENOENT || errno == EINVAL;  // missing, or not a link
        }
        size_t length = static_cast<size_t>(got);
        link[length] = '\0';
        if (link[0] == '/') {
            memcpy(target, link, length + 1);
            continue;
        }
        // A relative link is relative to the directory that holds it.
        char* slash = strrchr(target, '/');
        size_t dirLength = slash ? static_cast<size_t>(slash - target) + 1 : 0;
        if (dirLength + length >= sizeof target) {
            errno = ENAMETOOLONG;
            return false;
        }
        memmove(target + dirLength, link, length + 1);
    }
    errno = ELOOP;
    return false;
}

void DirectoryOf(const char* path, char (&directory)[PATH_MAX]) {
    const char* slash = strrchr(path, '/');
    if (!slash) {
        strcpy(directory, ".");
    } else if (slash == path) {
        strcpy(directory, "/");
    } else {
        snprintf(directory, sizeof directory, "%.*s", static_cast<int>(slash - path), path);
    }
}

// What the new file must keep of the one it replaces: permission bits, owner
// and group, so that every reader of the old file can read the new one.
struct OldFile {
    bool exists;
    mode_t mode;
    uid_t owner;
    gid_t group;
};

// Examines the file that holds the data. Only a regular file is replaced: a
// device node, a FIFO or a socket there is someone else's. Returns null when
// the save may go on, or why not.
const char* ExamineOldFile(const char* target, OldFile& old) {
    old = {false, kNewFileMode, 0, 0};
    struct stat status;
    if (stat(target, &status) != 0) {
        return errno == ENOENT ? nullptr : strerror(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return strerror(EISDIR);
    }
    if (!S_ISREG(status.st_mode)) {
        return kNotRegularFile;
    }
    old = {true, status.st_mode & kPermissionBits, status.st_uid, status.st_gid};
    return nullptr;
}

// The new file gets the old one's owner and group, when they differ from its own.
bool KeepOwnership(int fd, const OldFile& old) {
    struct stat status;
    if (!old.exists || (fstat(fd, &status) == 0 && status.st_uid == old.owner && status.st_gid == old.group)) {
        return true;
    }
    return fchown(fd, old.owner, old.group) == 0;
}

// Writes, flushes and syncs the new content into the open temporary file,
// through a stream of its own; `fd` stays open.
bool WriteContent(int fd, const OldFile& old, const CalibrationCoefficients& k) {
    int streamFd = dup(fd);
    FILE* file = streamFd < 0 ? nullptr : fdopen(streamFd, "w");
    if (!file) {
        int error = errno;
        if (streamFd >= 0) close(streamFd);
        errno = error;
        return false;
    }
    // Ownership first: changing it may clear the set-id bits that fchmod sets.
    bool written = KeepOwnership(fd, old) && fchmod(fd, old.mode) == 0 &&
                   fprintf(file, kFormat, k.a, k.b, k.c, k.d, k.e, k.f, k.divisor) > 0 && fflush(file) == 0 &&
                   fsync(fd) == 0;
    int error = errno;
    bool closed = fclose(file) == 0;
    if (!written) {
        errno = error;
    }
    return written && closed;
}

// Creates the temporary file in `directory` and holds a lock on it while the
// save runs, so that another save takes it for a running one's and leaves it.
// Returns its descriptor, or -1 with errno.
int CreateTemporaryFile(const char* directory, char (&temporary)[PATH_MAX]) {
    const char* separator = directory[strlen(directory) - 1] == '/' ? "" : "/";
    for (int attempt = 0; attempt < kTemporaryFileTries; attempt++) {
        if (snprintf(temporary, sizeof temporary, "%s%s%s", directory, separator, kTemporaryName) >=
            static_cast<int>(sizeof temporary)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = mkstemp(temporary);
        if (fd < 0) {
            return -1;
        }
        // Between its creation and the lock, another save may have taken it
        // for a stray and removed it: then a new one. Without locks on this
        // file system no save removes anything.
        struct stat status;
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &status) != 0 || status.st_nlink > 0) {
            return fd;
        }
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

// A name that mkstemp made from kTemporaryName.
bool IsTemporaryName(const char* name) {
    size_t length = strlen(kTemporaryName), fixed = length - kRandomLength;
    if (strlen(name) != length || strncmp(name, kTemporaryName, fixed) != 0) {
        return false;
    }
    for (const char* c = name + fixed; *c; c++) {
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) {
            return false;
        }
    }
    return true;
}

// What a save leaves of its temporary file: a regular file of one name,
// owned by this process's user or, once the save gave it the old file's
// owner, by `fileOwner`, and no longer than the line. Anything else of that
// name is not this program's.
bool LeftByASave(const struct stat& status, uid_t fileOwner) {
    return S_ISREG(status.st_mode) && status.st_nlink == 1 &&
           (status.st_uid == geteuid() || status.st_uid == fileOwner) && status.st_size <= kLongestLine;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether some process holds a record lock (fcntl, lockf) on any part of
// the open file `fd`; when the file system cannot say, it is taken as held.
bool HeldByARecordLock(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;  // what any lock of another process would refuse
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// Removes the temporary file `name` in `dirFd` if it is a stray: what a save
// left, and held by no lock of either kind (a running save holds its own
// with flock).
void RemoveIfStray(int dirFd, const char* name, uid_t fileOwner) {
    struct stat named, opened;
    if (fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !LeftByASave(named, fileOwner)) {
        return;
    }
    int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (fstat(fd, &opened) == 0 && SameFile(named, opened) && LeftByASave(opened, fileOwner) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && !HeldByARecordLock(fd) &&
        fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, opened)) {
        unlinkat(dirFd, name, 0);
    }
    close(fd);
}

// Whether a stray may be removed on the file system of `dirFd`. Not on vfat:
// a cut there can leave a temporary file's entry naming clusters that the
// allocation table still has free (the driver writes a new file's entry
// before the table) and that are another file's since; removing it frees
// them under that file. fsck.fat at boot empties such a stray instead.
bool StraysMayBeRemoved(int dirFd) {
    struct statfs status;
    return fstatfs(dirFd, &status) == 0 && status.f_type != MSDOS_SUPER_MAGIC;
}

// Removes what earlier saves cut short by a power cut or a kill left in
// `directory`: temporary files that no save is writing any more. The file
// they were to replace belongs to `fileOwner`.
void RemoveStrayTemporaryFiles(const char* directory, uid_t fileOwner) {
    DIR* dir = opendir(directory);
    if (!dir) {
        return;
    }
    if (!StraysMayBeRemoved(dirfd(dir))) {
        closedir(dir);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (IsTemporaryName(entry->d_name)) {
            RemoveIfStray(dirfd(dir), entry->d_name, fileOwner);
        }
    }
    closedir(dir);
}

bool SyncDirectory(const char* directory) {
    int fd = open(directory, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return false;
    }
    bool synced = fsync(fd) == 0;
    int error = errno;
    close(fd);
    errno = error;
    return synced;
}

// Makes the rename of the new file `fd` over the old one last. On vfat the
// rename leaves three writes in memory: the temporary name's entry deleted
// (the directory's), the file's entry given the new clusters and size
// (written only with the file's inode), and the old clusters freed in the
// allocation table (which any sync writes) once nothing holds the old file
// open. A power cut must find neither the old clusters free while the entry
// still names them, nor both entries naming the new clusters (when they lie
// in different sectors). So with the old file held open, the directory goes
// first, then the file; with no old file, the file first: the new entry is
// empty until then. On ext4 either sync commits the rename.
void SyncReplacement(const char* path, int fd, bool oldFileHeld, const char* directory) {
    bool fileSynced = true;
    if (!oldFileHeld) {
        fileSynced = fsync(fd) == 0;
    }
    if (!SyncDirectory(directory)) {
        fprintf(stderr, "Calibration saved to %s, but its directory was not synced: %s\n", path, strerror(errno));
    }
    if (oldFileHeld) {
        fileSynced = fsync(fd) == 0;
    }
    if (!fileSynced) {
        fprintf(stderr, "Calibration saved to %s, but it was not synced: %s\n", path, strerror(errno));
    }
}

}  // namespace

bool SavePointerCal(const CalibrationCoefficients& coefficients) {
    return SavePointerCalTo(kPointerCalPath, coefficients);
}

bool SavePointerCalTo(const char* path, const CalibrationCoefficients& coefficients) {
    char target[PATH_MAX], directory[PATH_MAX], temporary[PATH_MAX];
    if (!ResolveLinks(path, target)) {
        return Fail(path, errno);
    }
    DirectoryOf(target, directory);
    OldFile old;
    if (const char* refused = ExamineOldFile(target, old)) {
        return Fail(path, refused);
    }
    int fd = CreateTemporaryFile(directory, temporary);
    if (fd < 0) {
        return Fail(path, errno);
    }
    // Held open, the old file keeps its clusters until the new one is synced
    // (see SyncReplacement); a path descriptor needs no permission to read.
    int oldFd = old.exists ? open(target, O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    bool replaced = WriteContent(fd, old, coefficients) && rename(temporary, target) == 0;
    int error = errno;
    if (replaced) {
        SyncReplacement(path, fd, oldFd >= 0, directory);
    } else {
        unlink(temporary);
    }
    if (oldFd >= 0) {
        close(oldFd);
    }
    close(fd);
    if (!replaced) {
        return Fail(path, error);
    }
    RemoveStrayTemporaryFiles(directory, old.exists ? old.owner : geteuid());
    return true;
}
