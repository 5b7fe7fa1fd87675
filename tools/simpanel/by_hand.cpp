#include "by_hand.h"

#include "../driver_record.h"
#include "../tool_support.h"
#include "device.h"
#include "progress.h"
#include "screen_capture.h"

int RunByHand(const Options& options) {
    Display* display = OpenDisplay(options.display);
    if (!display) return 1;
    Window window = WaitForProgramWindow(display);
    if (!window) return 1;
    // Each "press" line comes once the program has drawn the square it asks
    // for, as long ago as a user takes: what presses for a person can wait for it.
    WaitAsAUser();
    Say("by hand: press the white square with the left mouse button and release it, then the second one");
    Say("(the program hides the pointer over its window, as on the device)");
    // Each press draws its noise afresh from the seed and the presses before
    // it: how long a person held the one before does not change this one.
    panel::Noise noise = panel::SeedNoise(options.seed);
    uint32_t presses = 0;
    bool penDown = false;
    long sent = 0;
    panel::Reading last = {0, 0};
    Pointer pointer = {0, 0, false, false};
    while (!DeviceClosed() && ReadPointer(display, window, pointer)) {
        if (pointer.pressed) {
            if (!penDown) noise = panel::SeedNoise(options.seed + presses++);
            last = panel::ReadPanel(options.model, {pointer.x + 0.5, pointer.y + 0.5}, &noise);
            if (!penDown) Say("pen down at (%d, %d): raw (%u, %u)", pointer.x, pointer.y, last.x, last.y);
            WriteRecord(kPenDownStatus, last);
            sent++;
        } else if (penDown) {
            WriteRecord(kPenUpStatus, last);
            Say("lift after %ld samples, the last at raw (%u, %u)", sent, last.x, last.y);
            sent = 0;
            WaitAsAUser();
            Say("by hand: press the next square");
        }
        penDown = pointer.pressed;
        SleepMs(options.intervalMs);
    }
    Say("the program has ended");
    return 0;
}
