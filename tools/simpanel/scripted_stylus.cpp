#include "scripted_stylus.h"

#include "../driver_record.h"
#include "../tool_support.h"
#include "device.h"
#include "progress.h"
#include "screenshots.h"

namespace {

// Once the target has been up as long as a user takes to press it, pen-down
// records every --interval ms for --hold ms, then the lift; says how many
// records the press sent, for the report on how the program summed them.
void PressTarget(const Options& options, panel::Noise& noise, const char* name, CalibrationStep step) {
    WaitAsAUser();
    panel::Spot target = panel::TargetSpot(step);
    Say("%s (%g, %g): pen down for %ld ms", name, target.x, target.y, options.holdMs);
    panel::Reading first = {0, 0}, last = {0, 0};
    long records = RecordsPerPress(options);
    for (long sent = 0; sent < records; sent++) {
        if (sent > 0) SleepMs(options.intervalMs);
        panel::Spot spot = {target.x + panel::Gaussian(noise, options.jitter),
                            target.y + panel::Gaussian(noise, options.jitter)};
        last = panel::ReadPanel(options.model, spot, &noise);
        if (sent == 0) first = last;
        WriteRecord(kPenDownStatus, last);
    }
    WriteRecord(kPenUpStatus, last);
    Say("%s: %ld samples sent, the first at raw (%u, %u), the last at (%u, %u); lift", name, records, first.x, first.y,
        last.x, last.y);
}

}  // namespace

long RecordsPerPress(const Options& options) {
    return options.holdMs / options.intervalMs + 1;
}

int RunScripted(const Options& options) {
    Shots shots = StartShots(options.shots, options.display);
    panel::Noise noise = panel::SeedNoise(options.seed);
    ShootWhenShown(shots, ScreenStep::FirstTarget);
    PressTarget(options, noise, "first target", FirstTarget);
    ShootWhenShown(shots, ScreenStep::SecondTarget);
    PressTarget(options, noise, "second target", SecondTarget);
    ShootFinished(shots, options.exitHold);
    Say("done");
    return 0;
}
