/*
 * Gives the tests a started library, a pipe in place of the touch device and a redirected standard
 * output. The library is started once and its surface kept in the global `screen`, while pipes and
 * captures are closed by whoever opened them. FeedPress goes through FeedRecord to FeedBytes, so
 * each record reaches the pipe in a single write.
 */
#include "test_support.h"

#include <SDL/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "touchtest.h"

namespace {
// The library's dummy video and sound for every start of it a test makes,
// whatever the shell that started the tests has set: no window, no sound
// device, no probing for one.
[[maybe_unused]] const bool kDummyDrivers =
    setenv("SDL_VIDEODRIVER", "dummy", 1) == 0 && setenv("SDL_AUDIODRIVER", "dummy", 1) == 0;
}  // namespace

void StartLibraryForTests() {
    // `screen` doubles as the mark that the library is up, so later calls cost nothing.
    if (screen) {
        return;
    }
    // No parachute: the sanitizers, not the library, report fatal signals.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_NOPARACHUTE) < 0) {
        fprintf(stderr, "test: SDL_Init: %s\n", SDL_GetError());
        abort();
    }
    screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, kScreenDepth, SDL_SWSURFACE);
    if (!screen) {
        fprintf(stderr, "test: SDL_SetVideoMode: %s\n", SDL_GetError());
        abort();
    }
}

TouchPipe OpenTouchPipe() {
    int fds[2];
    // Both ends are non-blocking: a read from an empty pipe fails instead of hanging the test, and
    // a write to a full one comes back short or fails, which FeedBytes turns into an abort.
    if (pipe2(fds, O_NONBLOCK) != 0) {
        perror("test: pipe2");
        abort();
    }
    return {fds[0], fds[1]};
}

void CloseTouchPipe(TouchPipe& pipe) {
    if (pipe.readFd >= 0) close(pipe.readFd);
    if (pipe.writeFd >= 0) close(pipe.writeFd);
    pipe = {};
}

void FeedBytes(const TouchPipe& pipe, const void* bytes, size_t count) {
    if (write(pipe.writeFd, bytes, count) != static_cast<ssize_t>(count)) {
        perror("test: write");
        abort();
    }
}

void FeedRecord(const TouchPipe& pipe, int16_t status, uint16_t x, uint16_t y) {
    unsigned char record[kRecordSize];
    EncodeRecord(status, x, y, record);
    FeedBytes(pipe, record, sizeof record);
}

void FeedPress(const TouchPipe& pipe, RawPoint at, int records) {
    for (int i = 0; i < records; i++) {
        FeedRecord(pipe, kPenDownStatus, at.x, at.y);
    }
    FeedRecord(pipe, kPenUpStatus, at.x, at.y);
}

OutputCapture BeginCapture() {
    // Text still in the stdio buffer belongs to the old destination and has to leave before
    // descriptor 1 is switched.
    fflush(stdout);
    OutputCapture capture;
    capture.file = tmpfile();
    capture.savedStdout = dup(STDOUT_FILENO);
    if (!capture.file || capture.savedStdout < 0) {
        perror("test: capturing standard output");
        abort();
    }
    dup2(fileno(capture.file), STDOUT_FILENO);
    return capture;
}

std::string EndCapture(OutputCapture& capture) {
    fflush(stdout);
    dup2(capture.savedStdout, STDOUT_FILENO);
    close(capture.savedStdout);
    std::string bytes;
    // Descriptor 1 was a duplicate of this file's and shared its offset, which the captured output
    // left at the end.
    rewind(capture.file);
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, capture.file)) > 0) {
        bytes.append(buffer, count);
    }
    fclose(capture.file);
    capture = {};
    return bytes;
}

CalibrationState NewState(const TouchPipe& pipe) {
    StartLibraryForTests();
    CalibrationState state;
    state.touchFd = pipe.readFd;
    return state;
}
