/*
 * Turns the command line into one Options value, and an Options value into the line that describes
 * its panel. ParseOptions walks the words once: it handles the flags itself and hands the rest to
 * TakeValue, which converts numbers through Whole, Decimal or Range and stores the result. Ranges,
 * flips, offsets and noise are collected in a PanelChanges and reach the model through
 * ApplyChanges after the walk, so these options and --bits can come in either order. A word that
 * cannot be used ends the process in Usage, so ParseOptions returns only after its checks have
 * passed.
 */
#include "options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../tool_support.h"

namespace {

// Printed as it stands by --help, on standard output. The defaults are written out here as text,
// so a change of one in Options, PanelChanges or the panel model needs the same change here.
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
    "  --seed N         seed of the noise and the stylus jitter (default 1; by hand,\n"
    "                   press K, from 0, draws its noise from N + K)\n"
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
    "The report:\n"
    "  --error-map PNG  where the picture of the error goes (default error-map.png\n"
    "                   in the folder of FILE)\n"
    "  --trace RUNS     the runs of the program's standard output in the sandbox\n"
    "                   (its stdout.runs, tools/trace_runs): how many passes\n"
    "                   of its loop saw the pen down, and so which of the stylus's\n"
    "                   records made the averages (with --by-hand: records unknown)\n"
    "It maps the noise-free reading of the centre of every 10th pixel (and of the\n"
    "last column and row) through the file's seven numbers as the device does, in\n"
    "32-bit integer arithmetic, and gives the largest and mean distance in pixels\n"
    "from the touched pixel. The picture does the same for every pixel: 320 x 240,\n"
    "the error in colour with its scale in pixels, the two targets outlined.\n";

// Being [[noreturn]], it lets the callers go on as if their check had passed: Decimal, Whole and
// Range need no error value of their own. `word` is appended directly to `problem`, so a problem
// that names a word ends in a space.
[[noreturn]] void Usage(const char* problem, const char* word) {
    fprintf(stderr, "simpanel: %s%s (simpanel --help lists the options)\n", problem, word);
    exit(2);
}

double Decimal(const char* text) {
    double value = 0;
    if (!ParseDecimal(text, value)) Usage("not a number: ", text);
    return value;
}

// ParseWhole lets the prefix choose the base, so a leading zero means octal: --hold 010 is 8 ms
// and --hold 0x10 is 16 ms.
long Whole(const char* text) {
    long value = 0;
    if (!ParseWhole(text, value)) Usage("not a whole number: ", text);
    return value;
}

// Splits at the first colon: "205:3890" gives 205 and 3890. An empty side or a second colon fails
// in Decimal, which wants each part to be one complete number. A may be larger than B; that
// describes an axis that runs backwards, as a flip does.
panel::Axis Range(const char* text) {
    const char* colon = strchr(text, ':');
    if (!colon) Usage("a range is A:B, not ", text);
    return {Decimal(std::string(text, colon).c_str()), Decimal(colon + 1), 0};
}

// What the options say of the panel; the scale may change with --bits, so
// ranges, flips and offsets are applied once all are read.
struct PanelChanges {
    // The noise starts at the default because ApplyChanges writes it to the model whether or not
    // --noise was given.
    double offsetX = 0, offsetY = 0, noise = panel::kDefaultNoise;
    panel::Axis xRange = {}, yRange = {};
    // The first two tell a range that was given from the zeroed Axis; without them an untouched
    // 0:0 would replace the model's own range.
    bool xRangeGiven = false, yRangeGiven = false, flipX = false, flipY = false;
};

// The order counts. A range replaces the whole axis, its offset included, so the offsets are set
// later; the swap follows the range so that a flip applies to a given range too: --x-range
// 300:3700 with --flip-x leaves 3700 at the start and 300 at the end. Call it once per model:
// without a given range, a second call would swap the ends back.
void ApplyChanges(const PanelChanges& changes, panel::Panel& model) {
    if (changes.xRangeGiven) model.x = changes.xRange;
    if (changes.yRangeGiven) model.y = changes.yRange;
    if (changes.flipX) std::swap(model.x.atStart, model.x.atEnd);
    if (changes.flipY) std::swap(model.y.atStart, model.y.atEnd);
    model.x.offset = changes.offsetX;
    model.y.offset = changes.offsetY;
    model.noise = changes.noise;
}

// An option that takes a value (`given`, null when the command line ends
// here); false for an unknown one.
bool TakeValue(const std::string& word, const char* given, Options& options, PanelChanges& changes) {
    // Called only in a branch that knows the option, so an unknown last word is reported as
    // unknown and not as lacking a value. It consumes nothing: ParseOptions steps past the value,
    // and a second call, as in the message of --bits, gives the same word.
    auto value = [&] {
        if (!given) Usage("a value is missing after ", word.c_str());
        return given;
    };
    if (word == "--bits") {
        long bits = Whole(value());
        if (bits < 2 || bits > panel::kMaxBits) Usage("--bits takes 2 to 16, not ", value());
        // Replaces the whole model. Axis settings written straight into it by an earlier option
        // would be lost here, which is why they wait in PanelChanges.
        options.model = panel::DefaultPanel(static_cast<int>(bits));
    } else if (word == "--x-range") {
        changes.xRange = Range(value());
        changes.xRangeGiven = true;
    } else if (word == "--y-range") {
        changes.yRange = Range(value());
        changes.yRangeGiven = true;
    } else if (word == "--offset-x")
        changes.offsetX = Decimal(value());
    else if (word == "--offset-y")
        changes.offsetY = Decimal(value());
    else if (word == "--noise")
        changes.noise = Decimal(value());
    else if (word == "--seed")
        options.seed = static_cast<uint32_t>(Whole(value()));
    else if (word == "--jitter")
        options.jitter = Decimal(value());
    else if (word == "--hold")
        options.holdMs = Whole(value());
    else if (word == "--interval")
        options.intervalMs = Whole(value());
    else if (word == "--display")
        options.display = value();
    else if (word == "--shots")
        options.shots = value();
    else if (word == "--exit-hold")
        options.exitHold = value();
    else if (word == "--progress")
        options.progress = value();
    else if (word == "--report")
        options.report = value();
    else if (word == "--error-map")
        options.errorMap = value();
    else if (word == "--trace")
        options.trace = value();
    else
        return false;
    return true;
}

// The offset is shown only when there is one, with its sign, as in "x 205..3890 offset +12". The
// buffer is ample for a short name, as %g gives at most 13 characters for a finite number.
std::string DescribeAxis(const char* name, const panel::Axis& axis) {
    char text[96];
    int length = snprintf(text, sizeof text, "%s %g..%g", name, axis.atStart, axis.atEnd);
    if (axis.offset != 0 && length > 0) {
        snprintf(text + length, sizeof text - static_cast<size_t>(length), " offset %+g", axis.offset);
    }
    return text;
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
    Options options;
    PanelChanges changes;
    int i = 1;
    // The device is accepted in first place only; a bare word further on ends as "not an option".
    // When the first word starts with a dash, i stays 1 and the loop reads that word as an option.
    if (argc > 1 && argv[1][0] != '-') options.device = argv[i++];
    for (; i < argc; i++) {
        std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            fputs(kHelp, stdout);
            exit(0);
        }
        if (word == "--flip-x") {
            changes.flipX = true;
            continue;
        }
        if (word == "--flip-y") {
            changes.flipY = true;
            continue;
        }
        if (word == "--by-hand") {
            options.byHand = true;
            continue;
        }
        // The next word is passed on unexamined, even if it starts with a dash, so that negative
        // values work: --offset-x -20.
        if (!TakeValue(word, i + 1 < argc ? argv[i + 1] : nullptr, options, changes)) {
            Usage(word.compare(0, 1, "-") == 0 ? "unknown option " : "not an option: ", argv[i]);
        }
        // Steps over the value. The flags above bypass this with `continue`, as they take up one
        // word only.
        i++;
    }
    ApplyChanges(changes, options.model);
    // RecordsPerPress divides by the interval, so zero has to be stopped here. A hold of 0 is
    // allowed and still gives one record: 0 / 10 + 1.
    if (options.intervalMs <= 0 || options.holdMs < 0 || changes.noise < 0 || options.jitter < 0) {
        Usage("times must be positive and noise and jitter not negative", "");
    }
    // A report works from the stored file and needs no device. An empty first argument counts as
    // no device too.
    if (options.report.empty() && options.device.empty()) Usage("no device given", "");
    return options;
}

// The axes are described as they stand after ApplyChanges, so a flip shows as a range with its
// ends swapped and has no word of its own.
std::string DescribePanel(const Options& options) {
    const panel::Panel& model = options.model;
    char text[64];
    snprintf(text, sizeof text, ", noise %g, seed %u", model.noise, options.seed);
    return std::to_string(model.bits) + "-bit panel, " + DescribeAxis("x", model.x) + ", " +
           DescribeAxis("y", model.y) + text;
}
