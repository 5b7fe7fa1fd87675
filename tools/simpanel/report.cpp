/*
 * Reads a stored calibration, measures it against the simulated panel, prints the findings and
 * writes the picture of the error. Report runs the steps in order and returns 1 at the first one
 * it cannot do without: reading the file, parsing it, writing the picture. The trace is optional:
 * ReportPasses says so when it cannot be read, and the result stays the same. The errors come from
 * two measurements of the same calibration, one on a grid and one at every pixel.
 */
#include "report.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../../tests/trace_lines.h"
#include "error_map.h"
#include "png_writer.h"
#include "scripted_stylus.h"

namespace {

// The result tells whether the file opened. An empty file counts as read: copying nothing sets the
// fail bit of `bytes`, not of `in`, and the empty text is left for ParseCalibration to judge.
bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return static_cast<bool>(in);
}

// Keeps the slash, so "run/cal" gives "run/error-map.png", while a bare "cal" gives
// "error-map.png" in the current folder.
std::string DefaultMapPath(const std::string& calibrationPath) {
    size_t slash = calibrationPath.rfind('/');
    return (slash == std::string::npos ? "" : calibrationPath.substr(0, slash + 1)) + "error-map.png";
}

struct PenDownPasses {
    long first = 0, second = 0;  // passes that saw the pen down on each target
};

// Counted from the runs of the program's trace (the sandbox's stdout.runs: a
// count, a tab, a line): a line for every pen-down pass.
bool CountPenDownPasses(const std::string& runsPath, PenDownPasses& passes) {
    std::ifstream runs(runsPath, std::ios::binary);
    // getline hands over a line without its newline, so the trace constants are compared without
    // their last character.
    const std::string first = kDownFirst.substr(0, kDownFirst.size() - 1);
    const std::string second = kDownSecond.substr(0, kDownSecond.size() - 1);
    std::string record;
    while (std::getline(runs, record)) {
        size_t tab = record.find('\t');
        if (tab == std::string::npos) continue;
        // atol stops at the tab, so only the count before it is read. The same line can come back
        // in a later run, after other lines, so the counts are added up.
        long count = atol(record.c_str());
        if (record.compare(tab + 1, std::string::npos, first) == 0) passes.first += count;
        if (record.compare(tab + 1, std::string::npos, second) == 0) passes.second += count;
    }
    // The loop also ends when the file never opened, and then the end-of-file bit is not set. An
    // empty file does set it and gives true with zero passes.
    return runs.eof();
}

// How the program's loop summed the presses: it counts passes, and a record
// counts again in every pass until the driver sends the next.
void ReportPasses(const Options& options) {
    PenDownPasses passes;
    if (!CountPenDownPasses(options.trace, passes)) {
        printf("No trace of the program's passes (%s cannot be read)\n", options.trace.c_str());
        return;
    }
    printf("Pen-down passes of the program's loop: %ld on the first target, %ld on the second.\n", passes.first,
           passes.second);
    printf("  A record the driver has not replaced counts again in every pass, and only the first %d\n", kSampleLimit);
    // By hand the number of records is unknown; the 0 skips the division below and leads to the
    // general sentence at the end.
    long records = options.byHand ? 0 : RecordsPerPress(options);
    // Whole division, on the first target's passes alone: 300 ms at 10 ms make 31 records, so 6200
    // passes give 200 per record. Fewer passes than records give 0, which also ends in the general
    // sentence.
    long perRecord = records > 0 ? passes.first / records : 0;
    if (perRecord >= kSampleLimit) {
        printf("  passes are summed: at %ld passes per record that is the press's first record alone.\n", perRecord);
    } else if (perRecord > 0) {
        // Rounded up, as a record that is only partly within the limit still contributes: if the
        // limit were 100, 30 passes per record would give (100 + 29) / 30 = 4 records.
        printf("  passes are summed: at %ld passes per record those are the press's first %ld records.\n", perRecord,
               (kSampleLimit + perRecord - 1) / perRecord);
    } else {
        printf("  passes are summed, so the first records of a press count the most.\n");
    }
}

// The caption of the error map.
void DescribeErrorMap(const ErrorMap& map) {
    printf(
        "  each pixel's colour is the distance in px from that pixel, where the simulated stylus touched,\n"
        "  to the pixel its noise-free reading lands on through the stored calibration (the colour scale\n"
        "  in the strip below the screen runs from 0 to %g px); the two targets are outlined.\n",
        map.scaleTop);
    // Under 1.5 px the map has three values only: 0, 1 and 1.41 px.
    if (map.largest < 1.5) {
        printf(
            "  Bands: the program's result is a whole pixel (its division truncates), so the map shows 0 px\n"
            "  where the exact point stays in the touched pixel and 1 px (1.41 diagonally) where it crosses\n"
            "  into the next; measured from the touched pixel's centre, the exact error is at most %.2f px.\n"
            "  Fine stripes at a band's edge are where it is half a pixel and a reading's last raw unit tips\n"
            "  it either way: not noise, the same on every run.\n",
            map.exactLargest);
    } else {
        // After 1.41 px the next possible distance between two whole pixels is 2 px, so no map
        // falls between the two texts.
        printf(
            "  The errors are whole pixels (the program's division truncates); measured from the touched\n"
            "  pixel's centre, the exact error is at most %.2f px.\n",
            map.exactLargest);
    }
}

}  // namespace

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
    // The grid takes only some of the pixels, so the largest error of the full map, printed
    // further down, can be higher than this one.
    panel::Accuracy accuracy = panel::MeasureAccuracy(options.model, calibration);
    printf("Stored calibration: %s\n", text.c_str());
    printf("Accuracy on a grid of %d x %d screen points, every %d px (%s):\n", panel::GridLines(kScreenWidth),
           panel::GridLines(kScreenHeight), panel::kGridStep, DescribePanel(options).c_str());
    printf("  largest error %.2f px (at %d, %d), mean error %.2f px\n", accuracy.largest, accuracy.worst.x,
           accuracy.worst.y, accuracy.mean);
    if (!options.trace.empty()) ReportPasses(options);
    ErrorMap map = DrawErrorMap(options.model, calibration);
    std::string mapPath = options.errorMap.empty() ? DefaultMapPath(options.report) : options.errorMap;
    // Written before the text that refers to it, so that text appears only when the picture
    // exists. The accuracy lines are already printed by then, even when the result is 1.
    if (!WritePng(mapPath, map.picture)) {
        printf("The picture of the error cannot be written to %s\n", mapPath.c_str());
        return 1;
    }
    printf(
        "The error at every pixel of the screen, not only the grid's (largest %.2f px, first at %d, %d),\n"
        "is pictured in %s:\n",
        map.largest, map.worst.x, map.worst.y, mapPath.c_str());
    DescribeErrorMap(map);
    return 0;
}
