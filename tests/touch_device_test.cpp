#include "touch_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "calibration.h"
#include "pen_records.h"
#include "test_clock.h"
#include "test_support.h"

namespace {

class PenState : public ::testing::TestWithParam<PenRecordRow> {};

TEST_P(PenState, IsPenDown) {
    const PenRecordRow& row = GetParam();
    TouchSample sample = {row.status, row.x, row.y, 0};
    EXPECT_EQ(IsPenDown(sample), row.down) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Table, PenState, ::testing::ValuesIn(kPenRecordRows));

TEST(TouchSample, TheRunStartsWithAPenUpRecord) {
    CalibrationState state;
    EXPECT_FALSE(IsPenDown(state.sample));
}

// Comparing raw bytes is sound because the record is four 16-bit fields in 8 bytes, with no
// padding between them.
bool SameRecord(const TouchSample& l, const TouchSample& r) {
    return memcmp(&l, &r, sizeof l) == 0;
}

class Reading : public ::testing::Test {
protected:
    void SetUp() override {
        pipe = OpenTouchPipe();
    }
    void TearDown() override {
        CloseTouchPipe(pipe);
    }
    TouchPipe pipe;
    const TouchSample previous = {kPenDownStatus, 111, 222, 0x5A5A};
};

TEST_F(Reading, WholeRecordReplacesTheLastOne) {
    TouchSample sample = previous;
    FeedRecord(pipe, kPenUpStatus, 333, 444);
    ReadTouchSample(pipe.readFd, sample);
    EXPECT_EQ(sample.penStatus, 0);
    EXPECT_EQ(sample.x, 333);
    EXPECT_EQ(sample.y, 444);
    EXPECT_EQ(sample.reserved, 0);
}

TEST_F(Reading, OneRecordPerRead) {
    TouchSample sample = previous;
    FeedRecord(pipe, kPenDownStatus, 1, 2);
    FeedRecord(pipe, kPenDownStatus, 3, 4);
    ReadTouchSample(pipe.readFd, sample);
    EXPECT_EQ(sample.x, 1);
    ReadTouchSample(pipe.readFd, sample);
    EXPECT_EQ(sample.x, 3);
}

TEST_F(Reading, FailedReadKeepsTheLastRecord) {
    // Two ways to fail: the pipe is open but empty, so the non-blocking read gets EAGAIN, and -1
    // is no descriptor at all.
    for (int fd : {pipe.readFd, -1}) {
        TouchSample sample = previous;
        ReadTouchSample(fd, sample);
        EXPECT_TRUE(SameRecord(sample, previous)) << (fd < 0 ? "bad descriptor" : "nothing waiting");
    }
}

TEST_F(Reading, ShortReadLeavesTheRecordAsItWas) {
    // The start of a record whose status, x and y all differ from the last one.
    const unsigned char bytes[kRecordSize] = {0x00, 0x00, 0x99, 0x09, 0x77, 0x07, 0x01, 0x02};
    // Lengths 1 to 7 stop inside or just after each field: 3 bytes give the status and half of x,
    // 5 give x whole and half of y. None of it may show in the sample.
    for (size_t length = 1; length < sizeof bytes; length++) {
        TouchSample sample = previous;
        FeedBytes(pipe, bytes, length);
        ReadTouchSample(pipe.readFd, sample);
        EXPECT_TRUE(SameRecord(sample, previous)) << "a read of " << length << " bytes changed the record";
    }
}

// Start-up reads what the driver already holds, all of it, and keeps the
// last whole record: from a driver that hands over all it holds in one read
// (a pipe), and from one that hands over a record per read (a socket of
// packets, a record each).
TouchPipe OneRecordPerReadDevice() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds) != 0) return {};
    return {fds[0], fds[1]};
}

TEST(WaitingRecords, AreReadToTheLastOneWhateverADriverHandsOverAtARead) {
    struct Row {
        const char* name;
        TouchPipe (*open)();
    } rows[] = {{"all in one read", OpenTouchPipe}, {"a record per read", OneRecordPerReadDevice}};
    for (const Row& row : rows) {
        TouchPipe device = row.open();
        ASSERT_GE(device.readFd, 0) << row.name;
        TouchSample sample = {kPenDownStatus, 111, 222, 0x5A5A};
        FeedRecord(device, kPenDownStatus, 1500, 1200);
        FeedRecord(device, kPenUpStatus, 1500, 1200);
        FeedRecord(device, kPenDownStatus, 1500, 1200);
        FeedRecord(device, kPenUpStatus, 1501, 1201);
        EXPECT_EQ(ReadWaitingRecords(device.readFd, sample), 4) << row.name;
        EXPECT_EQ(sample.penStatus, kPenUpStatus) << row.name;
        EXPECT_EQ(sample.x, 1501) << row.name;
        EXPECT_EQ(ReadWaitingRecords(device.readFd, sample), 0) << row.name << ": nothing left for the loop";
        EXPECT_EQ(sample.x, 1501) << row.name;
        CloseTouchPipe(device);
    }
}

TEST_F(Reading, WaitingRecordsEndAtAPartialOne) {
    TouchSample sample = previous;
    FeedRecord(pipe, kPenDownStatus, 1500, 1200);
    const unsigned char partial[3] = {0x00, 0x80, 0x01};
    FeedBytes(pipe, partial, sizeof partial);
    EXPECT_EQ(ReadWaitingRecords(pipe.readFd, sample), 1);
    EXPECT_EQ(sample.x, 1500);
}

// A device that never runs dry cannot hold the start up: reading ends after
// kMostWaitingRecords records (here /dev/zero, all pen-up) ...
TEST(WaitingRecords, AreReadUpToTheLimit) {
    int zero = open("/dev/zero", O_RDONLY);
    ASSERT_GE(zero, 0);
    // Starts pen-down, so that the pen-up check below proves the zeros were stored: each read of
    // /dev/zero fills a whole record, and its status 0 means pen up.
    TouchSample sample = {kPenDownStatus, 1, 2, 3};
    EXPECT_EQ(ReadWaitingRecords(zero, sample), kMostWaitingRecords);
    EXPECT_FALSE(IsPenDown(sample));
    close(zero);
}

// ... or after kLongestDrainMs, however few records a read hands over (the
// test clock moves on 1 ms at every reading).
TEST(WaitingRecords, AreReadForAFewMillisecondsAtMost) {
    TouchPipe device = OneRecordPerReadDevice();
    ASSERT_GE(device.readFd, 0);
    for (uint16_t i = 1; i <= 40; i++) FeedRecord(device, kPenDownStatus, i, i);
    testClock = TestClock{};
    testClock.stepMs = 1;
    TouchSample sample = {};
    EXPECT_EQ(ReadWaitingRecords(device.readFd, sample), static_cast<int>(kLongestDrainMs));
    EXPECT_EQ(sample.x, kLongestDrainMs);
    testClock = TestClock{};
    CloseTouchPipe(device);
}

// The record as the simulated driver and the tests write it.
TEST(DriverRecord, IsLittleEndianStatusXYAndZero) {
    unsigned char bytes[kRecordSize];
    // The two bytes of each value differ, so a swapped order would show: 0x1234 must come out as
    // 34 12, and the status -32768, which is 0x8000, as 00 80.
    EncodeRecord(kPenDownStatus, 0x1234, 0xABCD, bytes);
    const unsigned char expected[kRecordSize] = {0x00, 0x80, 0x34, 0x12, 0xCD, 0xAB, 0x00, 0x00};
    for (size_t i = 0; i < kRecordSize; i++) {
        EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
    }
}

}  // namespace
