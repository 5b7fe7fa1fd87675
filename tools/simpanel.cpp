// Simulated touch panel: turns points of the screen into the readings of a
// resistive panel (tools/panel_model.h) and writes them as the driver's
// records into the device FIFO, the way tools/simdriver does.
//
//   simpanel DEVICE [options]            a scripted stylus presses both targets
//   simpanel DEVICE --by-hand [options]  the mouse over the program's window is the stylus
//   simpanel --report FILE [options]     how well a stored calibration fits this panel
//
// Opening a FIFO for writing waits for the reader, so a run starts when the
// program opens its device. The options are listed by --help (kHelp below).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver_record.h"
#include "panel_model.h"

namespace {

using panel::Spot;

const char* const kHelp =
    "usage: simpanel DEVICE [options]            a scripted stylus presses both targets\n"
    "       simpanel DEVICE --by-hand [options]  the mouse over the program's window is the stylus\n"
    "       simpanel --report FILE [options]     accuracy of a stored calibration on this panel\n"
    "\n"
    "The panel (the same options for a run and for its report):\n"
    "  --bits N         converter resolution; readings 0 .. 2^N-1 (default 12)\n"
    "  --x-range A:B    readings at the screen's left and right edge\n"
    "                   (default 5% and 95% of the scale: 205:3890 with 12 bits)\n"
    "  --y-range A:B    readings at the top and bottom edge (default as x)\n"
    "  --flip-x         the x axis runs backwards (its readings fall to the right)\n"
    "  --flip-y         the y axis runs backwards (its readings fall downwards)\n"
    "  --offset-x N     added to every x reading, e.g. a panel glued off-centre;\n"
    "  --offset-y N     readings are clamped to the converter's scale (default 0)\n"
    "  --noise SIGMA    noise on every reading, raw units (default 4; 0: none)\n"
    "  --seed N         seed of the noise and the stylus jitter (default 1)\n"
    "\n"
    "The scripted stylus:\n"
    "  --jitter PX      wobble around the white square's centre, pixels (default 0.5)\n"
    "  --hold MS        pen-down time on each target (default 300)\n"
    "  --interval MS    time between records while the pen is down (default 10)\n"
    "\n"
    "The run:\n"
    "  --by-hand        read the pointer and the left button over the program's\n"
    "                   window from the X server: press and release on each square\n"
    "  --display NAME   X display (default $DISPLAY)\n"
    "  --shots DIR      scripted: write 1-first-target.png, 2-second-target.png and\n"
    "                   3-finished.png, each as soon as the screen shows that step\n"
    "  --exit-hold DIR  the folder the exit-hold library waits in (EXIT_HOLD_DIR),\n"
    "                   so that the finished view can be taken before the window goes\n"
    "  --progress FILE  progress lines (default standard error)\n"
    "\n"
    "The report maps the noise-free reading of the centre of every 10th pixel (and\n"
    "of the last column and row) through the file's seven numbers as the device\n"
    "does, in 32-bit integer arithmetic, and gives the largest and mean distance in\n"
    "pixels from the touched pixel.\n";

constexpr long kWaitStepMs = 10;
constexpr long kViewTimeoutMs = 10000;  // for a window or a step to appear
constexpr long kMoveMs = 250;           // the stylus travelling to the next square
constexpr int kWhiteLevel = 0xF0;       // 0xFFFF in 5-6-5 comes back as (248, 252, 248)
const char* const kProgramClass = "touchtest";

struct Options {
    panel::Panel model = panel::DefaultPanel();
    uint32_t seed = panel::kDefaultSeed;
    double jitter = panel::kDefaultJitter;
    long holdMs = 300;
    long intervalMs = 10;
    bool byHand = false;
    std::string display, shots, exitHold, progress, report, device;
};

FILE* progress = stderr;
int device = -1;

void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("simpanel: ", progress);
    vfprintf(progress, format, args);
    fputc('\n', progress);
    fflush(progress);
    va_end(args);
}

[[noreturn]] void Usage(const char* problem, const char* word) {
    fprintf(stderr, "simpanel: %s%s\n(simpanel --help lists the options)\n", problem, word);
    exit(2);
}

void SleepMs(long ms) {
    timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

double Decimal(const char* text) {
    char* end = nullptr;
    double value = strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value)) Usage("not a number: ", text);
    return value;
}

long Whole(const char* text) {
    char* end = nullptr;
    long value = strtol(text, &end, 0);
    if (end == text || *end != '\0') Usage("not a whole number: ", text);
    return value;
}

panel::Axis Range(const char* text) {
    const char* colon = strchr(text, ':');
    if (!colon) Usage("a range is A:B, not ", text);
    return {Decimal(std::string(text, colon).c_str()), Decimal(colon + 1), 0};
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    double offsetX = 0, offsetY = 0, noise = panel::kDefaultNoise;
    panel::Axis xRange = {}, yRange = {};
    bool xRangeGiven = false, yRangeGiven = false, flipX = false, flipY = false;
    int i = 1;
    if (argc > 1 && strncmp(argv[1], "--", 2) != 0) options.device = argv[i++];
    for (; i < argc; i++) {
        std::string word = argv[i];
        if (word == "--help") {
            fputs(kHelp, stdout);
            exit(0);
        }
        if (word == "--flip-x") { flipX = true; continue; }
        if (word == "--flip-y") { flipY = true; continue; }
        if (word == "--by-hand") { options.byHand = true; continue; }
        if (i + 1 >= argc) Usage("a value is missing after ", argv[i]);
        const char* value = argv[++i];
        if (word == "--bits") {
            long bits = Whole(value);
            if (bits < 2 || bits > panel::kMaxBits) Usage("--bits takes 2 to 16, not ", value);
            options.model = panel::DefaultPanel(static_cast<int>(bits));
        } else if (word == "--x-range") { xRange = Range(value); xRangeGiven = true; }
        else if (word == "--y-range") { yRange = Range(value); yRangeGiven = true; }
        else if (word == "--offset-x") offsetX = Decimal(value);
        else if (word == "--offset-y") offsetY = Decimal(value);
        else if (word == "--noise") noise = Decimal(value);
        else if (word == "--seed") options.seed = static_cast<uint32_t>(Whole(value));
        else if (word == "--jitter") options.jitter = Decimal(value);
        else if (word == "--hold") options.holdMs = Whole(value);
        else if (word == "--interval") options.intervalMs = Whole(value);
        else if (word == "--display") options.display = value;
        else if (word == "--shots") options.shots = value;
        else if (word == "--exit-hold") options.exitHold = value;
        else if (word == "--progress") options.progress = value;
        else if (word == "--report") options.report = value;
        else Usage("unknown option ", argv[i - 1]);
    }
    // The scale may have changed with --bits, so ranges and flips come last.
    panel::Panel& model = options.model;
    if (xRangeGiven) model.x = xRange;
    if (yRangeGiven) model.y = yRange;
    if (flipX) std::swap(model.x.atStart, model.x.atEnd);
    if (flipY) std::swap(model.y.atStart, model.y.atEnd);
    model.x.offset = offsetX;
    model.y.offset = offsetY;
    model.noise = noise;
    if (options.intervalMs <= 0 || options.holdMs < 0 || noise < 0 || options.jitter < 0) {
        Usage("times must be positive and noise and jitter not negative", "");
    }
    if (options.report.empty() && options.device.empty()) Usage("no device given", "");
    return options;
}

std::string DescribeAxis(const char* name, const panel::Axis& axis) {
    char text[96];
    int length = snprintf(text, sizeof text, "%s %g..%g", name, axis.atStart, axis.atEnd);
    if (axis.offset != 0 && length > 0) {
        snprintf(text + length, sizeof text - static_cast<size_t>(length), " offset %+g", axis.offset);
    }
    return text;
}

std::string DescribePanel(const Options& options) {
    const panel::Panel& model = options.model;
    char text[64];
    snprintf(text, sizeof text, ", noise %g, seed %u", model.noise, options.seed);
    return std::to_string(model.bits) + "-bit panel, " + DescribeAxis("x", model.x) + ", " +
           DescribeAxis("y", model.y) + text;
}

// ---- the device ----

void WriteRecord(int16_t status, panel::Reading raw) {
    unsigned char bytes[kRecordSize];
    EncodeRecord(status, raw.x, raw.y, bytes);
    if (write(device, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
        Say("the program has closed its device");
        exit(errno == EPIPE ? 0 : 3);
    }
}

// The reader end closed: the program has ended.
bool DeviceClosed() {
    pollfd watch = {device, POLLOUT, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & POLLERR) != 0;
}

// ---- the screen ----

bool xFailed = false;

int NoteXError(Display*, XErrorEvent*) {
    xFailed = true;
    return 0;
}

Display* OpenDisplay(const Options& options) {
    Display* display = XOpenDisplay(options.display.empty() ? nullptr : options.display.c_str());
    if (!display) {
        Say("cannot open the X display %s", options.display.empty() ? "$DISPLAY" : options.display.c_str());
        return nullptr;
    }
    XSetErrorHandler(NoteXError);
    return display;
}

bool IsProgramWindow(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width != panel::kScreenWidth || attributes.height != panel::kScreenHeight) {
        return false;
    }
    XClassHint hint = {nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint)) return false;
    bool ours = hint.res_name && strcmp(hint.res_name, kProgramClass) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return ours;
}

// The program's window, below a window manager's frames too; 0 if none.
Window FindInTree(Display* display, Window top) {
    if (IsProgramWindow(display, top)) return top;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, top, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = count; i-- > 0 && !found;) {  // topmost first
        found = FindInTree(display, children[i]);
    }
    XFree(children);
    return found;
}

Window WaitForProgramWindow(Display* display) {
    for (long waited = 0; waited < kViewTimeoutMs; waited += kWaitStepMs) {
        Window window = FindInTree(display, DefaultRootWindow(display));
        if (window) return window;
        SleepMs(kWaitStepMs);
    }
    Say("no window of the program within %ld ms", kViewTimeoutMs);
    return 0;
}

struct Rgb {
    unsigned char r, g, b;
};
using View = std::vector<Rgb>;  // 320 x 240, row by row

int ShiftOf(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

unsigned char Channel(unsigned long pixel, unsigned long mask) {
    unsigned long value = (pixel & mask) >> ShiftOf(mask);
    unsigned long top = mask >> ShiftOf(mask);
    return static_cast<unsigned char>(top ? value * 255 / top : 0);
}

// What the screen shows where the window is (as a person sees it, other
// windows on top included). False when the window is gone or off-screen.
bool TakeView(Display* display, Window window, View& view) {
    Window root = DefaultRootWindow(display), child = 0;
    int x = 0, y = 0;
    xFailed = false;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) || xFailed) return false;
    XImage* image = XGetImage(display, root, x, y, panel::kScreenWidth, panel::kScreenHeight, AllPlanes, ZPixmap);
    if (!image || xFailed) return false;
    view.resize(panel::kScreenWidth * panel::kScreenHeight);
    for (int row = 0; row < panel::kScreenHeight; row++) {
        for (int column = 0; column < panel::kScreenWidth; column++) {
            unsigned long pixel = XGetPixel(image, column, row);
            view[static_cast<size_t>(row * panel::kScreenWidth + column)] = {
                Channel(pixel, image->red_mask), Channel(pixel, image->green_mask), Channel(pixel, image->blue_mask)};
        }
    }
    XDestroyImage(image);
    return true;
}

// The whole 10 x 10 square around `target` is white.
bool ShowsSquare(const View& view, Spot target) {
    int left = static_cast<int>(target.x) - panel::kMarkerHalf, top = static_cast<int>(target.y) - panel::kMarkerHalf;
    for (int row = top; row < top + panel::kMarkerSize; row++) {
        for (int column = left; column < left + panel::kMarkerSize; column++) {
            const Rgb& p = view[static_cast<size_t>(row * panel::kScreenWidth + column)];
            if (p.r < kWhiteLevel || p.g < kWhiteLevel || p.b < kWhiteLevel) return false;
        }
    }
    return true;
}

enum class Step { First, Second, Finished };

bool ShowsStep(const View& view, Step step) {
    switch (step) {
    case Step::First: return ShowsSquare(view, panel::kFirstTarget);
    case Step::Second: return ShowsSquare(view, panel::kSecondTarget);
    case Step::Finished: return !ShowsSquare(view, panel::kFirstTarget) && !ShowsSquare(view, panel::kSecondTarget);
    }
    return false;
}

void PutBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBigEndian(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                  static_cast<uInt>(body.size()))));
}

// An 8-bit RGB PNG, every row unfiltered.
bool WritePng(const std::string& path, const View& view) {
    std::string rows;
    for (int row = 0; row < panel::kScreenHeight; row++) {
        rows += '\0';
        for (int column = 0; column < panel::kScreenWidth; column++) {
            const Rgb& p = view[static_cast<size_t>(row * panel::kScreenWidth + column)];
            rows += static_cast<char>(p.r);
            rows += static_cast<char>(p.g);
            rows += static_cast<char>(p.b);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
                  static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return false;
    }
    packed.resize(packedSize);
    std::string header;
    PutBigEndian(header, panel::kScreenWidth);
    PutBigEndian(header, panel::kScreenHeight);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter choice, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    std::ofstream out(path, std::ios::binary);
    out << png;
    return static_cast<bool>(out);
}

struct Shots {
    Display* display = nullptr;
    Window window = 0;
    std::string folder;
};

const char* ShotName(Step step) {
    switch (step) {
    case Step::First: return "1-first-target.png";
    case Step::Second: return "2-second-target.png";
    case Step::Finished: return "3-finished.png";
    }
    return "";
}

void SaveShot(const Shots& shots, Step step, const View& view) {
    std::string path = shots.folder + "/" + ShotName(step);
    if (WritePng(path, view)) {
        Say("screenshot %s", path.c_str());
    } else {
        Say("cannot write %s", path.c_str());
    }
}

// Waits until the screen shows `step`, then saves it.
void ShootWhenShown(const Shots& shots, Step step) {
    if (!shots.window) return;
    View view;
    for (long waited = 0; waited < kViewTimeoutMs; waited += kWaitStepMs) {
        if (TakeView(shots.display, shots.window, view) && ShowsStep(view, step)) {
            SaveShot(shots, step, view);
            return;
        }
        SleepMs(kWaitStepMs);
    }
    Say("the screen did not show %s within %ld ms", ShotName(step), kViewTimeoutMs);
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

void Touch(const std::string& path) {
    std::ofstream{path};
}

// The finished view lasts one pass before the program tears its window down
// to hand over to the menu. With the exit-hold library in the program, the
// window stays until "released" is there; without it this is a race.
void ShootFinished(const Shots& shots, const std::string& holdFolder) {
    if (!shots.window) return;
    View view;
    if (holdFolder.empty()) {
        for (long waited = 0; waited < kViewTimeoutMs; waited += 1) {
            if (!TakeView(shots.display, shots.window, view)) break;
            if (ShowsStep(view, Step::Finished)) return SaveShot(shots, Step::Finished, view);
            SleepMs(1);
        }
        Say("the finished view went by before it could be taken (no --exit-hold)");
        return;
    }
    long waited = 0;
    for (; waited < kViewTimeoutMs && !Exists(holdFolder + "/exiting"); waited += kWaitStepMs) {
        SleepMs(kWaitStepMs);
    }
    if (waited >= kViewTimeoutMs) {
        Say("the program did not reach its exit within %ld ms", kViewTimeoutMs);
    } else if (!TakeView(shots.display, shots.window, view)) {
        Say("the window was gone at the exit");
    } else if (!ShowsStep(view, Step::Finished)) {
        SaveShot(shots, Step::Finished, view);
        Say("the last view still shows a square");
    } else {
        SaveShot(shots, Step::Finished, view);
    }
    Touch(holdFolder + "/released");
}

// ---- the scripted stylus ----

void PressTarget(const Options& options, panel::Noise& noise, const char* name, Spot target) {
    Say("%s (%g, %g): pen down for %ld ms", name, target.x, target.y, options.holdMs);
    panel::Reading first = {0, 0}, last = {0, 0};
    long sent = 0;
    for (long elapsed = 0;; elapsed += options.intervalMs) {
        Spot spot = {target.x + panel::Gaussian(noise, options.jitter), target.y + panel::Gaussian(noise, options.jitter)};
        last = panel::ReadPanel(options.model, spot, &noise);
        if (sent == 0) first = last;
        WriteRecord(kPenDownStatus, last);
        sent++;
        if (elapsed + options.intervalMs > options.holdMs) break;
        SleepMs(options.intervalMs);
    }
    WriteRecord(kPenUpStatus, last);
    Say("%s: %ld samples sent, the first at raw (%u, %u), the last at (%u, %u); lift", name, sent, first.x, first.y,
        last.x, last.y);
}

int RunScripted(const Options& options) {
    Shots shots;
    shots.folder = options.shots;
    if (!shots.folder.empty() && (shots.display = OpenDisplay(options))) {
        shots.window = WaitForProgramWindow(shots.display);
    }
    panel::Noise noise = panel::SeedNoise(options.seed);
    ShootWhenShown(shots, Step::First);
    PressTarget(options, noise, "first target", panel::kFirstTarget);
    SleepMs(kMoveMs);
    ShootWhenShown(shots, Step::Second);
    PressTarget(options, noise, "second target", panel::kSecondTarget);
    ShootFinished(shots, options.exitHold);
    Say("done");
    return 0;
}

// ---- the mouse as the stylus ----

int RunByHand(const Options& options) {
    Display* display = OpenDisplay(options);
    if (!display) return 1;
    Window window = WaitForProgramWindow(display);
    if (!window) return 1;
    Say("by hand: press the white square with the left mouse button and release it, then the second one");
    Say("(the program hides the pointer over its window, as on the device)");
    panel::Noise noise = panel::SeedNoise(options.seed);
    bool penDown = false;
    long sent = 0;
    panel::Reading last = {0, 0};
    while (!DeviceClosed()) {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        xFailed = false;
        bool onScreen = XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask);
        if (xFailed) break;  // the window is gone
        bool inside = onScreen && x >= 0 && y >= 0 && x < panel::kScreenWidth && y < panel::kScreenHeight;
        bool pressed = inside && (mask & Button1Mask) != 0;
        if (pressed) {
            last = panel::ReadPanel(options.model, {x + 0.5, y + 0.5}, &noise);
            if (!penDown) Say("pen down at (%d, %d): raw (%u, %u)", x, y, last.x, last.y);
            WriteRecord(kPenDownStatus, last);
            sent++;
        } else if (penDown) {
            WriteRecord(kPenUpStatus, last);
            Say("lift after %ld samples, the last at raw (%u, %u)", sent, last.x, last.y);
            sent = 0;
        }
        penDown = pressed;
        SleepMs(options.intervalMs);
    }
    Say("the program has ended");
    return 0;
}

// ---- the report ----

bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return static_cast<bool>(in);
}

int Report(const Options& options) {
    std::string text;
    panel::Calibration calibration;
    if (!ReadWhole(options.report, text)) {
        printf("No calibration stored (%s is missing)\n", options.report.c_str());
        return 1;
    }
    if (!panel::ParseCalibration(text, calibration)) {
        printf("Not a calibration: \"%s\"\n", text.c_str());
        return 1;
    }
    panel::Accuracy accuracy = panel::MeasureAccuracy(options.model, calibration);
    printf("Stored calibration: %s\n", text.c_str());
    printf("Accuracy over %d x %d screen points (%s):\n", panel::GridLines(panel::kScreenWidth),
           panel::GridLines(panel::kScreenHeight), DescribePanel(options).c_str());
    printf("  largest error %.2f px (at %d, %d), mean error %.2f px\n", accuracy.largest, accuracy.worst.x,
           accuracy.worst.y, accuracy.mean);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    if (!options.report.empty()) return Report(options);
    if (!options.progress.empty() && !(progress = fopen(options.progress.c_str(), "a"))) {
        progress = stderr;
    }
    signal(SIGPIPE, SIG_IGN);
    Say("%s", DescribePanel(options).c_str());
    device = open(options.device.c_str(), O_WRONLY);
    if (device < 0) {
        Say("cannot open %s: %s", options.device.c_str(), strerror(errno));
        return 1;
    }
    int status = options.byHand ? RunByHand(options) : RunScripted(options);
    close(device);
    return status;
}
