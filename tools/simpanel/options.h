// What a run of the simulated panel is asked to do, from its command line.
#pragma once

#include <cstdint>
#include <string>

#include "../panel_model.h"

struct Options {
    panel::Panel model = panel::DefaultPanel();
    uint32_t seed = panel::kDefaultSeed;
    double jitter = panel::kDefaultJitter;
    long holdMs = 300;
    long intervalMs = 10;
    bool byHand = false;
    std::string device, display, shots, exitHold, progress, report, errorMap, trace;
};

// Exits 0 after printing the help, and 2 with one line on a usage error.
Options ParseOptions(int argc, char** argv);

// One line: the panel's scale, ranges, offsets, noise and seed.
std::string DescribePanel(const Options& options);
