// One measured run of a calibrator on the virtual handheld (runs in its
// guest, for scripts/device.sh --bench): starts it as the menu program would,
// times it to its first target fully drawn in the framebuffer, reads its
// footprint while it waits for the first touch, touches every target and
// times the last lift to the calibration file in place. Prints one line:
//
//   first-target MS resident KB mapped-files N mapped-bytes BYTES save MS
//
//   benchrun touchtest FOLDER   FOLDER/touchtest, started in FOLDER (the
//                               simulated driver's FIFO at the touch device)
//   benchrun ts_calibrate PATH  tslib's ts_calibrate at PATH, on a touchscreen
//                               this makes with uinput for the run
//
// "Drawn" is read from the screen alone: the program's target region (the
// square and the last row the first screen changes; the crosshair) is copied
// every 2 ms, and the first copy that equals what the region shows once the
// program waits for its touch marks the time. /etc/pointercal holds an older
// calibration at the start, as on a device calibrated before. Exits 1, saying
// why, when the run could not be measured.
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "../tools/driver_ready.h"
#include "../tools/driver_record.h"
#include "../tools/tool_support.h"

namespace {

const char kHelp[] =
    "usage: benchrun touchtest FOLDER | benchrun ts_calibrate PATH\n"
    "One measured run of a calibrator in the virtual handheld; prints\n"
    "\"first-target MS resident KB mapped-files N mapped-bytes BYTES save MS\".\n";

const char* const kFramebuffer = "/dev/fb0";
const char* const kTouchDevice = "/dev/touchscreen/wm97xx";
const char* const kCalibrationFolder = "/etc";
const char* const kCalibrationName = "pointercal";
const char* const kCalibrationFile = "/etc/pointercal";
const char kOlderCalibration[] = "4800 0 500000 0 3300 1200000 65536";
constexpr long kPollMs = 2;
constexpr long kSettleMs = 100;  // the region unchanged this long once complete: the program waits
constexpr long kPatienceMs = 20000;
constexpr long kPressMs = 50;
constexpr long kRepeatMs = 10;
constexpr int kMenuStandInStatus = 42;  // tools/menu_standin.cpp

struct Rect {
    int x, y, width, height;
};

struct Point {
    int x, y;
};

[[noreturn]] void Fail(const std::string& why) {
    fprintf(stderr, "benchrun: %s\n", why.c_str());
    exit(1);
}

double NowMs() {
    timespec now = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// --- the framebuffer ---------------------------------------------------------

struct Screen {
    uint8_t* pixels = nullptr;
    size_t stride = 0;
    size_t size = 0;
};
Screen screen;

void MapScreen() {
    int fd = open(kFramebuffer, O_RDWR | O_CLOEXEC);
    fb_var_screeninfo mode = {};
    fb_fix_screeninfo fixed = {};
    if (fd < 0 || ioctl(fd, FBIOGET_VSCREENINFO, &mode) != 0 || ioctl(fd, FBIOGET_FSCREENINFO, &fixed) != 0 ||
        mode.bits_per_pixel != 16) {
        Fail("no 16-bit framebuffer at /dev/fb0");
    }
    screen.stride = fixed.line_length;
    screen.size = screen.stride * mode.yres;
    void* mapped = mmap(nullptr, screen.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) Fail("cannot map /dev/fb0");
    screen.pixels = static_cast<uint8_t*>(mapped);
    close(fd);
}

uint16_t Pixel(int x, int y) {
    uint16_t value = 0;
    memcpy(&value, screen.pixels + static_cast<size_t>(y) * screen.stride + 2 * static_cast<size_t>(x), 2);
    return value;
}

std::vector<uint16_t> Copy(const std::vector<Rect>& region) {
    std::vector<uint16_t> copy;
    for (const Rect& rect : region) {
        for (int y = rect.y; y < rect.y + rect.height; y++) {
            for (int x = rect.x; x < rect.x + rect.width; x++) copy.push_back(Pixel(x, y));
        }
    }
    return copy;
}

// --- the calibrators --------------------------------------------------------

// What each calibrator draws first, and how it is touched.
struct Calibrator {
    std::vector<Rect> region;            // what its first screen draws last
    bool (*complete)();                  // its first target is there (if not yet settled)
    void (*touchAll)(pid_t);             // touches every target; returns at the last lift
    std::vector<const char*> arguments;  // what is executed, in `folder`
    std::string folder;
    int status;  // its exit status after a calibration
    std::string environment;
};

// touchtest: the white 10 x 10 square at (25, 25), drawn into the library's
// screen copy before it goes to the framebuffer, top row first; the
// instruction card's last row (80..239, 179) is the last row that copy changes.
bool SquareWhole() {
    for (int y = 25; y < 35; y++) {
        for (int x = 25; x < 35; x++) {
            if (Pixel(x, y) != 0xFFFF) return false;
        }
    }
    return true;
}

int touchDevice = -1;

void WriteRecord(int16_t status, uint16_t x, uint16_t y) {
    unsigned char bytes[kRecordSize];
    EncodeRecord(status, x, y, bytes);
    if (write(touchDevice, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) Fail("cannot write a record");
}

// As tools/simdriver's "ready press X Y 50 lift": the press once the program
// reads its device, and a person's pause after that, a record every 10 ms.
void Touch(uint16_t x, uint16_t y) {
    WriteRecord(kPenUpStatus, x, y);
    if (!WaitUntilAllRead(touchDevice)) Fail("the program closed its touch device");
    SleepMs(kUserPauseMs);
    for (long ms = 0; ms <= kPressMs; ms += kRepeatMs) {
        WriteRecord(kPenDownStatus, x, y);
        if (ms < kPressMs) SleepMs(kRepeatMs);
    }
    WriteRecord(kPenUpStatus, x, y);
}

void TouchBothTargets(pid_t) {
    touchDevice = open(kTouchDevice, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (touchDevice < 0) Fail("the program has not opened its touch device");
    Touch(300, 200);
    Touch(3800, 3700);
}

// ts_calibrate: its crosshairs at 50 px from the corners and at the centre,
// each drawn line by line, the eight corner marks last (the top right's
// last of all); it reads the touchscreen's raw readings, here ten per pixel.
constexpr Point kCrosshairs[] = {{50, 50}, {270, 50}, {270, 190}, {50, 190}, {160, 120}};
constexpr int kRawPerPixel = 10;
int touchscreen = -1;

bool CrosshairAt(Point at) {
    for (int x = at.x + 6; x <= at.x + 8; x++) {
        if (Pixel(x, at.y - 9) == 0) return false;
    }
    return true;
}

bool FirstCrosshair() {
    return CrosshairAt(kCrosshairs[0]);
}

bool Sleeping(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* file = fopen(path, "r");
    char state = '?';
    if (file) {
        if (fscanf(file, "%*d (%*[^)]) %c", &state) != 1) state = '?';
        fclose(file);
    }
    return state == 'S';
}

void Emit(int type, int code, int value) {
    input_event event = {};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    if (write(touchscreen, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) Fail("cannot write an event");
}

// A press of 50 ms, a report every 10 ms moving by a raw unit (the kernel
// drops a report that changes nothing), then the lift.
void Press(Point at) {
    int x = at.x * kRawPerPixel, y = at.y * kRawPerPixel;
    Emit(EV_KEY, BTN_TOUCH, 1);
    for (long ms = 0; ms <= kPressMs; ms += kRepeatMs) {
        Emit(EV_ABS, ABS_X, x + static_cast<int>(ms / kRepeatMs % 2));
        Emit(EV_ABS, ABS_Y, y);
        Emit(EV_ABS, ABS_PRESSURE, 200);
        Emit(EV_SYN, SYN_REPORT, 0);
        if (ms < kPressMs) SleepMs(kRepeatMs);
    }
    Emit(EV_ABS, ABS_PRESSURE, 0);
    Emit(EV_KEY, BTN_TOUCH, 0);
    Emit(EV_SYN, SYN_REPORT, 0);
}

// Each crosshair once it is drawn and the program waits for the touch.
void TouchEveryCrosshair(pid_t pid) {
    for (Point at : kCrosshairs) {
        if (!WaitUntil([&] { return CrosshairAt(at) && Sleeping(pid); }, kPatienceMs, 1)) {
            Fail("ts_calibrate never waited at its crosshair (" + std::to_string(at.x) + ", " + std::to_string(at.y) +
                 ")");
        }
        Press(at);
    }
}

void Control(unsigned long request, int value) {
    if (ioctl(touchscreen, request, value) < 0) Fail("cannot make the touchscreen with uinput");
}

// A single-touch panel as tslib's input module takes one: X, Y, pressure
// and BTN_TOUCH. Returns its event device.
std::string MakeTouchscreen() {
    touchscreen = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (touchscreen < 0) Fail("no /dev/uinput");
    Control(UI_SET_EVBIT, EV_KEY);
    Control(UI_SET_KEYBIT, BTN_TOUCH);
    Control(UI_SET_EVBIT, EV_ABS);
    Control(UI_SET_PROPBIT, INPUT_PROP_DIRECT);
    for (int axis : {ABS_X, ABS_Y, ABS_PRESSURE}) {
        Control(UI_SET_ABSBIT, axis);
        uinput_abs_setup abs = {};
        abs.code = static_cast<__u16>(axis);
        abs.absinfo.maximum = axis == ABS_PRESSURE ? 255 : 4095;
        if (ioctl(touchscreen, UI_ABS_SETUP, &abs) < 0) Fail("cannot set the touchscreen's axes");
    }
    uinput_setup setup = {};
    setup.id.bustype = BUS_VIRTUAL;
    snprintf(setup.name, sizeof setup.name, "handheld touchscreen");
    if (ioctl(touchscreen, UI_DEV_SETUP, &setup) < 0 || ioctl(touchscreen, UI_DEV_CREATE) < 0) {
        Fail("cannot create the touchscreen");
    }
    char name[64] = "";
    if (ioctl(touchscreen, UI_GET_SYSNAME(sizeof name), name) < 0) Fail("the touchscreen has no name");
    std::string node;
    WaitUntil(
        [&] {
            for (int i = 0; i < 32 && node.empty(); i++) {
                std::string event = "event" + std::to_string(i);
                if (PathExists(("/sys/class/input/" + std::string(name) + "/" + event).c_str()) &&
                    PathExists(("/dev/input/" + event).c_str())) {
                    node = "/dev/input/" + event;
                }
            }
            return !node.empty();
        },
        kPatienceMs, kPollMs);
    if (node.empty()) Fail("the touchscreen's event device never came");
    return node;
}

// --- one run ----------------------------------------------------------------

void WriteOlderCalibration() {
    FILE* file = fopen(kCalibrationFile, "w");
    if (!file || fputs(kOlderCalibration, file) < 0 || fclose(file) != 0) Fail("cannot write /etc/pointercal");
}

pid_t Start(const Calibrator& calibrator) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);  // the traces, megabytes of them
        dup2(null, STDERR_FILENO);
        if (!calibrator.environment.empty()) putenv(const_cast<char*>(calibrator.environment.c_str()));
        if (chdir(calibrator.folder.c_str()) == 0) {
            std::vector<char*> argv;
            for (const char* argument : calibrator.arguments) argv.push_back(const_cast<char*>(argument));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    if (pid < 0) Fail("cannot fork");
    return pid;
}

bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// The time of the first copy of the region that equals the settled one.
double FirstTargetDrawn(const Calibrator& calibrator, pid_t pid, double started) {
    struct Copied {
        double at;
        std::vector<uint16_t> pixels;
    };
    std::vector<Copied> copies;
    double completeSince = -1;
    while (completeSince < 0 || NowMs() - completeSince < kSettleMs) {
        double now = NowMs();
        std::vector<uint16_t> pixels = Copy(calibrator.region);
        if (copies.empty() || copies.back().pixels != pixels) {
            copies.push_back({now, pixels});
            completeSince = -1;
        }
        if (completeSince < 0 && calibrator.complete()) completeSince = now;
        if (now - started > kPatienceMs) Fail("no first target within 20 s");
        if (!Running(pid)) Fail("the calibrator ended before its first target");
        SleepMs(kPollMs);
    }
    for (const Copied& copy : copies) {
        if (copy.pixels == copies.back().pixels) return copy.at - started;
    }
    return 0;  // not reached: the last copy equals itself
}

struct Footprint {
    long residentKb = -1;
    size_t files = 0;
    long long fileBytes = 0;
};

// Resident memory, and the regular files mapped with their sizes.
Footprint FootprintOf(pid_t pid) {
    Footprint footprint;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE* status = fopen(path, "r");
    char line[512];
    while (status && fgets(line, sizeof line, status)) sscanf(line, "VmRSS: %ld", &footprint.residentKb);
    if (status) fclose(status);
    snprintf(path, sizeof path, "/proc/%d/maps", pid);
    FILE* maps = fopen(path, "r");
    std::set<std::string> files;
    while (maps && fgets(line, sizeof line, maps)) {
        const char* file = strchr(line, '/');
        struct stat info = {};
        line[strcspn(line, "\n")] = '\0';
        if (file && stat(file, &info) == 0 && S_ISREG(info.st_mode) && files.insert(file).second) {
            footprint.fileBytes += info.st_size;
        }
    }
    if (maps) fclose(maps);
    footprint.files = files.size();
    if (footprint.residentKb < 0) Fail("cannot read the calibrator's memory");
    return footprint;
}

// Waits for the calibration file to be put in place (renamed there, or
// written and closed there); false after the patience.
bool CalibrationWritten(int watch) {
    double deadline = NowMs() + kPatienceMs;
    alignas(inotify_event) char events[4096];
    while (NowMs() < deadline) {
        pollfd ready = {watch, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(deadline - NowMs()) + 1) <= 0) continue;
        ssize_t length = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < length;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && strcmp(event->name, kCalibrationName) == 0) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

int WaitForEnd(pid_t pid) {
    int status = -1;
    if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kPatienceMs, kPollMs)) {
        kill(pid, SIGKILL);
        Fail("the calibrator did not end after the calibration");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Measure(const Calibrator& calibrator) {
    MapScreen();
    WriteOlderCalibration();
    memset(screen.pixels, 0, screen.size);
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, kCalibrationFolder, IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        Fail("cannot watch /etc");
    }
    double started = NowMs();
    pid_t pid = Start(calibrator);
    double firstTarget = FirstTargetDrawn(calibrator, pid, started);
    Footprint footprint = FootprintOf(pid);
    calibrator.touchAll(pid);
    double lifted = NowMs();
    if (!CalibrationWritten(watch)) Fail("no calibration file within 20 s of the last lift");
    double saved = NowMs() - lifted;
    int status = WaitForEnd(pid);
    if (status != calibrator.status) {
        Fail("the calibrator ended with status " + std::to_string(status) + ", not " +
             std::to_string(calibrator.status));
    }
    printf("first-target %.1f resident %ld mapped-files %zu mapped-bytes %lld save %.1f\n", firstTarget,
           footprint.residentKb, footprint.files, footprint.fileBytes, saved);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kHelp, stdout);
        return 0;
    }
    if (argc != 3 || (strcmp(argv[1], "touchtest") != 0 && strcmp(argv[1], "ts_calibrate") != 0)) {
        fprintf(stderr, "benchrun: takes touchtest FOLDER or ts_calibrate PATH (benchrun --help)\n");
        return 2;
    }
    Calibrator calibrator;
    std::string touchscreenNode;
    if (strcmp(argv[1], "touchtest") == 0) {
        // It hands over to the menu stand-in, which ends with its own status.
        calibrator = {{{25, 25, 10, 10}, {80, 179, 160, 1}},
                      SquareWhole,
                      TouchBothTargets,
                      {"./touchtest"},
                      argv[2],
                      kMenuStandInStatus,
                      ""};
    } else {
        touchscreenNode = MakeTouchscreen();
        calibrator = {{{40, 40, 21, 21}},
                      FirstCrosshair,
                      TouchEveryCrosshair,
                      {argv[2]},
                      "/",
                      0,
                      "TSLIB_TSDEVICE=" + touchscreenNode};
    }
    Measure(calibrator);
    if (touchscreen >= 0) ioctl(touchscreen, UI_DEV_DESTROY);
    return 0;
}
