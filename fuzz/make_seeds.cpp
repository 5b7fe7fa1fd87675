// Writes the loop fuzzer's seed corpus: scripted presses that reach every
// step of the procedure, each control and the refused calibrations.
//   usage: fuzz_seeds DIR      (the committed corpus is fuzz/corpus)
#include <cstdio>
#include <string>

#include "fuzz_script.h"

namespace {

// These match the values the loop fuzzer's account reacts to; others would leave restart and quit
// unreached.
constexpr int kQuitButton = 8;
constexpr int kRestartButton = 9;
constexpr int kKeyC = 'c';
constexpr int kLeftControl = 0x40;
constexpr int kLeftShift = 0x01;

// A pen-down record held for `passes` passes, then the lift.
void Press(FuzzScript& s, int x, int y, int passes) {
    // One record serves the whole hold, since a pass that finds the pipe empty reuses the last
    // sample: 5 passes at x 300 sum to 1500, and the lift divides by 5.
    s.Record(kPenDownStatus, x, y);
    s.Passes(passes);
    s.Record(kPenUpStatus, x, y);
    s.Passes(1);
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
         // Summing stops at 100 samples, so the average is still 30000 / 100 = 300.
         Press(s, 300, 200, 150);
         Press(s, 3800, 3700, 150);
         s.Passes(2);
     }},
    {"inverted_panel",
     [](FuzzScript& s) {
         // Falling readings give negative scales: for x, 65536 * -259 / 3500 truncates to -4849.
         Press(s, 3800, 3700, 3);
         Press(s, 300, 200, 3);
         s.Passes(2);
     }},
    {"restart_at_second_target",
     [](FuzzScript& s) {
         Press(s, 300, 200, 3);
         s.Record(kPenDownStatus, 3800, 3700);
         s.Passes(3);
         // The pen is still down, so this press is discounted until the lift record below.
         s.Button(kRestartButton);
         s.Passes(2);
         s.Record(kPenUpStatus, 3800, 3700);
         s.Passes(1);
         Calibrate(s);
     }},
    {"restart_after_completion",
     [](FuzzScript& s) {
         Press(s, 300, 200, 3);
         Press(s, 3800, 3700, 3);
         // The next pass sets the quit flag and also handles this restart; the finished
         // calibration stays.
         s.Button(kRestartButton);
         s.Record(kPenDownStatus, 500, 500);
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
         s.Record(kPenDownStatus, 3800, 3700);
         s.Passes(3);
         // Events are handled before the device is read, so one pass takes both the quit and the
         // completing lift.
         s.Quit();
         s.Record(kPenUpStatus, 3800, 3700);
         s.Passes(3);
     }},
    {"same_position_twice",
     [](FuzzScript& s) {
         Press(s, 1000, 1000, 3);
         // Equal averages would divide by zero, so the calibration is refused.
         Press(s, 1000, 1000, 3);
         Calibrate(s);
     }},
    {"too_steep_for_32_bits",
     [](FuzzScript& s) {
         // With x averages 1 apart the scale is 65536 * -259 = -16973824, which overflows 32 bits
         // from reading 127 up.
         Press(s, 40001, 200, 3);
         Press(s, 40000, 3700, 3);
         Calibrate(s);
     }},
    {"short_reads_and_repeats",
     [](FuzzScript& s) {
         s.Passes(1);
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
         // 17 records now wait, read one a pass; the last 3 of the 20 passes reuse the final
         // sample.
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
