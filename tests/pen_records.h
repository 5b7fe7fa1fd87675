// Which driver records are pen-down: the touch device's table, whose other
// rows are each the lift for the loop.
#pragma once

#include <cstdint>
#include <ostream>

#include "../tools/driver_record.h"

struct PenRecordRow {
    const char* name;
    int16_t status;
    uint16_t x, y;
    bool down;
};
inline void PrintTo(const PenRecordRow& row, std::ostream* out) {
    *out << row.name;
}

constexpr PenRecordRow kPenRecordRows[] = {
    {"status bit 15 with both coordinates", kPenDownStatus, 100, 200, true},
    {"any negative status", -1, 1, 1, true},
    {"negative status, x zero", kPenDownStatus, 0, 200, false},
    {"negative status, y zero", kPenDownStatus, 100, 0, false},
    {"status zero", kPenUpStatus, 100, 200, false},
    {"status positive", 1, 100, 200, false},
    {"largest positive status", 32767, 100, 200, false},
    {"zero-filled record", 0, 0, 0, false},
};
