// Bounded reads of the byte cursor and the release of the parse state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "biff/byte_cursor.h"
#include "biff/state_lifecycle.h"
#include "support/plugin_call.h"
#include "support/stream_builder.h"

namespace {

using namespace cellsift;

// The state keeps the caller's pointer, so the bytes must outlive it. The position goes in
// unchecked, which lets a test start outside the input.
ParseState over(const uint8_t* bytes, int32_t length, int32_t position = 0) {
  ParseState s;
  resetState(s);
  s.data = bytes;
  s.dataLength = length;
  s.position = position;
  return s;
}

const uint8_t kTen[10] = {0x00, 0x06, 0x01, 0x00, 0x00, 0x80, 0xAA, 0xBB, 0xCC, 0xDD};

// Two bytes are left at position 8, so the 16-bit read ends exactly at the length. Position 10 is
// then a valid place to stand, but not to read from.
TEST(ByteCursor, ReadAtTheVeryEndSucceedsAndOnePastFails) {
  ParseState s = over(kTen, 10, 8);
  uint16_t v16 = 0;
  ASSERT_TRUE(readU16(s, v16));
  EXPECT_EQ(v16, 0xDDCC);
  EXPECT_EQ(s.position, 10);
  uint8_t v8 = 0x5A;
  EXPECT_FALSE(readU8(s, v8));
  EXPECT_EQ(s.position, 10);
  EXPECT_EQ(v8, 0x5A);
}

// A read is all or nothing. Each start leaves the request one byte short: 3 of 4 bytes at position
// 7, 7 of 8 at position 3, 2 of 3 at position 8.
TEST(ByteCursor, FailedReadLeavesPositionAndDestination) {
  ParseState s = over(kTen, 10, 7);
  uint32_t v = 0x12345678;
  EXPECT_FALSE(readU32(s, v));
  EXPECT_EQ(s.position, 7);
  EXPECT_EQ(v, 0x12345678u);
  double d = 1.5;
  s.position = 3;
  EXPECT_FALSE(readF64(s, d));
  EXPECT_EQ(d, 1.5);
  char dest[4] = {'x', 'x', 'x', 'x'};
  s.position = 8;
  EXPECT_FALSE(readBytes(s, dest, 3));
  EXPECT_EQ(std::string(dest, 4), "xxxx");
  EXPECT_EQ(s.position, 8);
}

TEST(ByteCursor, LittleEndianAndUnsigned) {
  ParseState s = over(kTen, 10);
  uint16_t v16 = 0;
  ASSERT_TRUE(readU16(s, v16));
  EXPECT_EQ(v16, 0x0600);
  uint32_t v32 = 0;
  ASSERT_TRUE(readU32(s, v32));
  // Bytes 01 00 00 80 give 0x80000001, which a signed reading would turn negative.
  EXPECT_EQ(v32, 2147483649u);  // 2^31 + 1
  EXPECT_EQ(s.position, 6);
}

TEST(ByteCursor, ZeroLengthReadBytes) {
  char dest = 'q';
  ParseState s = over(kTen, 10, 10);
  EXPECT_TRUE(readBytes(s, &dest, 0));
  EXPECT_EQ(dest, 'q');
  EXPECT_EQ(s.position, 10);
  // Even a read of no bytes needs a position no further than the length: 10 passes, 11 fails.
  s.position = 11;
  EXPECT_FALSE(readBytes(s, &dest, 0));
  s.position = 0;
  EXPECT_FALSE(readBytes(s, &dest, -1));
}

TEST(ByteCursor, NegativeOrHugePositionFailsEveryRead) {
  // With INT32_MAX, a bounds check that added the read size to the position would overflow. The
  // destinations can stay uninitialized because a failed read doesn't write them.
  for (int32_t position : {-1, -2, INT32_MIN, 11, INT32_MAX}) {
    ParseState s = over(kTen, 10, position);
    uint8_t b;
    uint16_t w;
    uint32_t d;
    double f;
    char buf[2];
    EXPECT_FALSE(readU8(s, b)) << position;
    EXPECT_FALSE(readU16(s, w)) << position;
    EXPECT_FALSE(readU32(s, d)) << position;
    EXPECT_FALSE(readF64(s, f)) << position;
    EXPECT_FALSE(readBytes(s, buf, 1)) << position;
    EXPECT_EQ(s.position, position);
  }
}

TEST(ByteCursor, F64DeliversEveryNaNPatternBitForBit) {
  for (uint64_t pattern : {0x7FF8000000000000ULL, 0x7FF0000000000001ULL, 0xFFFFFFFFFFFFFFFFULL,
                           0xFFFF000000000000ULL, 0x7FF4DEADBEEF0001ULL}) {
    uint8_t bytes[8];
    // Low byte first, as the cursor reads. The result is later compared as bits because a NaN
    // never equals itself.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(pattern >> (8 * i));
    ParseState s = over(bytes, 8);
    double d = 0;
    ASSERT_TRUE(readF64(s, d));
    EXPECT_TRUE(std::isnan(d));
    uint64_t back = 0;
    std::memcpy(&back, &d, 8);
    EXPECT_EQ(back, pattern);
  }
}

TEST(ByteCursor, MovesThatLeaveTheRangePinAtItsEdge) {
  ParseState s = over(kTen, 10, INT32_MAX - 5);
  movePosition(s, 100);
  EXPECT_EQ(s.position, INT32_MAX);
  s.position = INT32_MIN + 5;
  movePosition(s, -100);
  EXPECT_EQ(s.position, INT32_MIN);
  // 4 - 6 = -2 fits in 32 bits and isn't pinned: the edges are those of int32_t, not of the input.
  // The reads then refuse such a position.
  s.position = 4;
  movePosition(s, -6);
  EXPECT_EQ(s.position, -2);
}

TEST(ParseState, ReleaseTwiceFreesEachBlockOnce) {
  // The walk stops quietly at a sheet position past the input with names and strings
  // stored; the entry point releases, finds no output and raises, which releases again.
  biffbuild::StreamBuilder b;
  b.bof().boundSheet("A", true, 0, 100000).boundSheet("B").sst({"x", "y"}).eof();
  plugintest::Outcome o = plugintest::run(b.bytes(), "A");
  EXPECT_TRUE(o.raised());
  EXPECT_EQ(o.message(), "File does not contain recognized Excel data.  Try saving as Excel 98.");
  // The helper has checked: no block live, no second free.
}

TEST(ParseState, ReleaseRightAfterResetFreesNothing) {
  ParseState s;
  resetState(s);
  // The second release relies on the first leaving the state fit to be released again.
  releaseState(s);
  releaseState(s);
  EXPECT_EQ(s.cells.cellMap, nullptr);
  EXPECT_EQ(s.sstSlots, nullptr);
  EXPECT_EQ(s.sheetCount, 0);
}

}  // namespace
