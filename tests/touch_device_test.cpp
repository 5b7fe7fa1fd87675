#include "touch_device.h"

#include <gtest/gtest.h>

#include <cstring>

#include "calibration.h"
#include "test_support.h"

namespace {

struct PenRow {
    const char* name;
    int16_t status;
    uint16_t x, y;
    bool down;
};
void PrintTo(const PenRow& row, std::ostream* out) { *out << row.name; }

const PenRow kPenRows[] = {
    {"status bit 15 with both coordinates", kPenDown, 100, 200, true},
    {"any negative status", -1, 1, 1, true},
    {"negative status, x zero", kPenDown, 0, 200, false},
    {"negative status, y zero", kPenDown, 100, 0, false},
    {"status zero", 0, 100, 200, false},
    {"status positive", 1, 100, 200, false},
    {"largest positive status", 32767, 100, 200, false},
    {"zero-filled record", 0, 0, 0, false},
};

class PenState : public ::testing::TestWithParam<PenRow> {};

TEST_P(PenState, IsPenDown) {
    const PenRow& row = GetParam();
    TouchSample sample = {row.status, row.x, row.y, 0};
    EXPECT_EQ(IsPenDown(sample), row.down) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Table, PenState, ::testing::ValuesIn(kPenRows));

TEST(TouchSample, TheRunStartsWithAPenUpRecord) {
    CalibrationState state;
    EXPECT_FALSE(IsPenDown(state.sample));
}

bool SameRecord(const TouchSample& l, const TouchSample& r) {
    return memcmp(&l, &r, sizeof l) == 0;
}

class Reading : public ::testing::Test {
protected:
    void SetUp() override { pipe = OpenTouchPipe(); }
    void TearDown() override { CloseTouchPipe(pipe); }
    TouchPipe pipe;
    const TouchSample previous = {kPenDown, 111, 222, 0x5A5A};
};

TEST_F(Reading, WholeRecordReplacesTheLastOne) {
    TouchSample sample = previous;
    FeedRecord(pipe, 0, 333, 444);
    ReadTouchSample(pipe.readFd, sample);
    EXPECT_EQ(sample.penStatus, 0);
    EXPECT_EQ(sample.x, 333);
    EXPECT_EQ(sample.y, 444);
    EXPECT_EQ(sample.reserved, 0);
}

TEST_F(Reading, OneRecordPerRead) {
    TouchSample sample = previous;
    FeedRecord(pipe, kPenDown, 1, 2);
    FeedRecord(pipe, kPenDown, 3, 4);
    ReadTouchSample(pipe.readFd, sample);
    EXPECT_EQ(sample.x, 1);
    ReadTouchSample(pipe.readFd, sample);
    EXPECT_EQ(sample.x, 3);
}

TEST_F(Reading, FailedReadKeepsTheLastRecord) {
    for (int fd : {pipe.readFd, -1}) {
        TouchSample sample = previous;
        ReadTouchSample(fd, sample);
        EXPECT_TRUE(SameRecord(sample, previous)) << (fd < 0 ? "bad descriptor" : "nothing waiting");
    }
}

TEST_F(Reading, ShortReadLeavesTheRecordAsItWas) {
    // The start of a record whose status, x and y all differ from the last one.
    const unsigned char bytes[sizeof(TouchSample)] = {0x00, 0x00, 0x99, 0x09, 0x77, 0x07, 0x01, 0x02};
    for (size_t length = 1; length < sizeof bytes; length++) {
        TouchSample sample = previous;
        FeedBytes(pipe, bytes, length);
        ReadTouchSample(pipe.readFd, sample);
        EXPECT_TRUE(SameRecord(sample, previous)) << "a read of " << length << " bytes changed the record";
    }
}

}  // namespace
