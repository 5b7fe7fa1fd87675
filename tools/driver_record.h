// The touch driver's 8-byte record as the simulated driver, the simulated
// panel, the fuzzer's scripts and the tests write it: status, x, y, reserved,
// each 16 bits little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../src/touch_device.h"

constexpr int16_t kPenDownStatus = -32768;  // bit 15 set
constexpr int16_t kPenUpStatus = 0;
constexpr size_t kRecordSize = sizeof(TouchSample);
static_assert(kRecordSize == 8, "four 16-bit words, as the driver writes them");

// Little-endian, whatever the host.
inline void EncodeRecord(int16_t status, uint16_t x, uint16_t y, unsigned char (&bytes)[kRecordSize]) {
    const uint16_t words[4] = {static_cast<uint16_t>(status), x, y, 0};
    for (size_t i = 0; i < 4; i++) {
        bytes[2 * i] = static_cast<unsigned char>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(words[i] >> 8);
    }
}
