#include "pointercal.h"

#include <fcntl.h>
#include <sys/stat.h>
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

bool Fail(const char* path, int error) {
    fprintf(stderr, "Calibration not saved to %s: %s\n", path, strerror(error));
    return false;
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

// The permission bits the new file must have: the old file's, or those of a
// new file when there is none. False when the old file cannot be examined.
bool ModeToKeep(const char* target, mode_t& mode) {
    struct stat status;
    if (stat(target, &status) == 0) {
        mode = status.st_mode & kPermissionBits;
        return true;
    }
    mode = kNewFileMode;
    return errno == ENOENT;
}

// Writes, flushes and syncs the new content into the open temporary file; the
// stream is closed in every case.
bool WriteContent(int fd, mode_t mode, const CalibrationCoefficients& k) {
    FILE* file = fdopen(fd, "w");
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
        return false;
    }
    bool written = fchmod(fd, mode) == 0 &&
                   fprintf(file, kFormat, k.a, k.b, k.c, k.d, k.e, k.f, k.divisor) > 0 &&
                   fflush(file) == 0 && fsync(fd) == 0;
    int error = errno;
    bool closed = fclose(file) == 0;
    if (!written) {
        errno = error;
    }
    return written && closed;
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
    if (snprintf(temporary, sizeof temporary, "%s.XXXXXX", target) >= static_cast<int>(sizeof temporary)) {
        return Fail(path, ENAMETOOLONG);
    }
    mode_t mode;
    if (!ModeToKeep(target, mode)) {
        return Fail(path, errno);
    }
    int fd = mkstemp(temporary);
    if (fd < 0) {
        return Fail(path, errno);
    }
    if (!WriteContent(fd, mode, coefficients) || rename(temporary, target) != 0) {
        int error = errno;
        unlink(temporary);
        return Fail(path, error);
    }
    // The new file is in place; syncing the directory makes that survive a power cut.
    if (!SyncDirectory(directory)) {
        fprintf(stderr, "Calibration saved to %s, but its directory was not synced: %s\n", path, strerror(errno));
    }
    return true;
}
