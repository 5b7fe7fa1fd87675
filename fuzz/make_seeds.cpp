// Writes the loop fuzzer's seed corpus: scripted presses that reach every
// step of the procedure, each control, the refused calibrations and the
// press window's edges. Presses are a user's (made well after the program
// has drawn their target) but where a seed is about the window.
//   usage: fuzz_seeds DIR      (the committed corpus is fuzz/corpus)
#include <cstdio>
#include <string>

#include "fuzz_script.h"

namespace {

constexpr int kQuitButton = 8;
constexpr int kRestartButton = 9;
constexpr int kKeyC = 'c';
constexpr int kLeftControl = 0x40;
constexpr int kLeftShift = 0x01;
constexpr int kWindowMs = 100;     // a press counts from this long after its target's drawing
constexpr int kUserPauseMs = 200;  // how long after it a user presses

// A pen-down record, held for `passes` passes, then the lift.
void Touch(FuzzScript& s, int x, int y, int passes) {
    s.Record(kPenDownStatus, x, y);
    s.Passes(passes);
    s.Record(kPenUpStatus, x, y);
    s.Passes(1);
}

// A user's press: a pass first, in which the program draws the target that
// the last lift asked for (or the first one), then a user's pause.
void Press(FuzzScript& s, int x, int y, int passes) {
    s.Passes(1);
    s.Clock(kUserPauseMs);
    Touch(s, x, y, passes);
}

// A press `ms` after the target was drawn, in the pass before.
void PressAfter(FuzzScript& s, int ms, int x, int y) {
    s.Passes(1);
    s.Clock(ms);
    Touch(s, x, y, 3);
}

void Calibrate(FuzzScript& s) {
    Press(s, 300, 200, 5);
    Press(s, 3800, 3700, 5);
    // The first pass after completion sets the quit flag, the second sees it and ends the loop.
    s.Passes(2);
}

// The name is also the output file's name, so a duplicate would overwrite an earlier seed.
struct Seed {
    const char* name;
    void (*write)(FuzzScript&);
};

const Seed kSeeds[] = {
    {"calibrate", [](FuzzScript& s) { Calibrate(s); }},
    {"held_150_passes",
     [](FuzzScript& s) {
         Press(s, 300, 200, 150);
         Press(s, 3800, 3700, 150);
         s.Passes(2);
     }},
    {"inverted_panel",
     [](FuzzScript& s) {
         Press(s, 3800, 3700, 3);
         Press(s, 300, 200, 3);
         s.Passes(2);
     }},
    // The window's edges: a press beginning 99 ms after its target's drawing
    // counts for nothing, one beginning 100 ms after counts; on each target.
    {"window_edges",
     [](FuzzScript& s) {
         PressAfter(s, kWindowMs - 1, 300, 200);
         s.Clock(1);  // 100 ms after the drawing, that pass long gone
         Touch(s, 300, 200, 3);
         PressAfter(s, kWindowMs - 1, 3800, 3700);
         s.Passes(1);
         s.Clock(1);
         Touch(s, 3800, 3700, 3);
         s.Passes(2);
     }},
    // The stylus bounces 20 ms after the first target's lift, near where it was.
    {"bounce_after_the_first_lift",
     [](FuzzScript& s) {
         Press(s, 300, 200, 3);
         PressAfter(s, 20, 310, 210);
         Press(s, 3800, 3700, 3);
         s.Passes(2);
     }},
    // A press held across button 9 counts for nothing, its lift included; so
    // does one 99 ms after the first target's redrawing; one at 100 ms counts.
    {"restart_at_second_target",
     [](FuzzScript& s) {
         Press(s, 300, 200, 3);
         s.Passes(1);
         s.Clock(kUserPauseMs);
         s.Record(kPenDownStatus, 3800, 3700);
         s.Passes(3);
         s.Button(kRestartButton);
         s.Passes(1);
         s.Clock(kWindowMs - 1);
         s.Record(kPenUpStatus, 3800, 3700);
         s.Passes(1);
         Touch(s, 500, 400, 3);
         s.Clock(1);
         Touch(s, 300, 200, 3);
         Press(s, 3800, 3700, 3);
         s.Passes(2);
     }},
    // A refused double tap draws the first target again, and its window opens.
    {"refused_double_tap_redraw",
     [](FuzzScript& s) {
         Press(s, 300, 200, 3);
         Press(s, 310, 210, 3);
         PressAfter(s, kWindowMs - 1, 300, 200);
         s.Clock(1);
         Touch(s, 300, 200, 3);
         Press(s, 3800, 3700, 3);
         s.Passes(2);
     }},
    {"restart_after_completion",
     [](FuzzScript& s) {
         Press(s, 300, 200, 3);
         Press(s, 3800, 3700, 3);
         s.Button(kRestartButton);
         s.Record(kPenDownStatus, 500, 500);  // read in the pass that draws: once calibrated, not too soon
         s.Passes(3);
     }},
    {"quit_button",
     [](FuzzScript& s) {
         Press(s, 300, 200, 3);
         s.Button(kQuitButton);
         s.Passes(3);
     }},
    {"control_c",
     [](FuzzScript& s) {
         s.Passes(1);
         s.Key(kKeyC, 0);
         s.Passes(1);
         s.Key(kKeyC, kLeftControl | kLeftShift);
         s.Passes(3);
     }},
    {"quit_with_completing_lift",
     [](FuzzScript& s) {
         Press(s, 300, 200, 3);
         s.Passes(1);
         s.Clock(kUserPauseMs);
         s.Record(kPenDownStatus, 3800, 3700);
         s.Passes(3);
         s.Quit();
         s.Record(kPenUpStatus, 3800, 3700);
         s.Passes(3);
     }},
    {"same_position_twice",
     [](FuzzScript& s) {
         Press(s, 1000, 1000, 3);
         Press(s, 1000, 1000, 3);
         Calibrate(s);
     }},
    {"too_steep_for_32_bits",
     [](FuzzScript& s) {
         Press(s, 40001, 200, 3);
         Press(s, 40000, 3700, 3);
         Calibrate(s);
     }},
    {"short_reads_and_repeats",
     [](FuzzScript& s) {
         s.Passes(1);
         s.Clock(kUserPauseMs);
         s.Op(kOpShort);
         s.Byte(2);  // three bytes: a short read
         s.Byte(0x00);
         s.Byte(0x80);
         s.Byte(0x2C);
         s.Passes(2);
         s.Op(kOpShort);
         s.Byte(4);  // five more: the rest of a record
         s.Byte(0x01);
         s.Byte(0xC8);
         s.Byte(0x00);
         s.Byte(0x00);
         s.Byte(0x00);
         s.Passes(2);
         s.Record(kPenDownStatus, 310, 210);
         s.Repeat(16);
         s.Passes(20);
         s.Record(kPenDownStatus, 0, 210);  // pen down without a coordinate: a lift
         s.Passes(1);
         Calibrate(s);
     }},
    {"other_events",
     [](FuzzScript& s) {
         s.Passes(1);
         s.Op(kOpButton);
         s.Byte(kRestartButton);
         s.Byte(1);  // a release does nothing
         s.Key(kKeyC, 0);
         s.Op(kOpEvent);
         s.Byte(4);  // mouse motion
         for (int i = 0; i < kEventPayloadBytes; i++) s.Byte(i);
         Calibrate(s);
     }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    for (const Seed& seed : kSeeds) {
        FuzzScript script;
        seed.write(script);
        std::string path = std::string(argv[1]) + "/" + seed.name;
        FILE* file = fopen(path.c_str(), "wb");
        // Buffered bytes may fail to reach the file only at fclose, so its result counts too.
        if (!file || fwrite(script.bytes.data(), 1, script.bytes.size(), file) != script.bytes.size() ||
            fclose(file) != 0) {
            perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
