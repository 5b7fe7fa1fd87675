// A planted fault for the power cuts of the virtual handheld: preloaded into
// the real program (LD_PRELOAD), it makes every fsync of a regular file
// return at once without syncing, so that the new calibration file's content
// is never forced to the card; a directory's fsync still syncs. A power cut
// after the save must then be seen to lose the file's content
// (device/powercut.sh).
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

extern "C" int fsync(int fd) {
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        return 0;
    }
    void* symbol = dlsym(RTLD_NEXT, "fsync");
    int (*next)(int) = nullptr;
    memcpy(&next, &symbol, sizeof next);  // an object pointer to a function pointer, without a cast
    return next ? next(fd) : -1;
}
