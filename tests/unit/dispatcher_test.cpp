// Record headers, BEGIN/END nesting, dispatch and the common tail.
#include <gtest/gtest.h>

#include "support/plugin_call.h"
#include "support/stream_builder.h"

namespace {

using biffbuild::Body;
using biffbuild::StreamBuilder;
using plugintest::Call;
using plugintest::run;

const std::string kNoId = "File could not be read by cellsift.  Error reading record ID.\n";
const std::string kBadId = "File could not be read by cellsift.  Invalid record ID.\n";
const std::string kNoLength = "File could not be read by cellsift.  Error reading record length.\n";
const std::string kTooLong = "File contains unexpected record length.  Try saving as Excel 98.\n";
const std::string kNoData = "File does not contain recognized Excel data.  Try saving as Excel 98.";

// A one-sheet BIFF3 stream with the given records between BOF and EOF.
std::string biff3(const std::string& records) {
  StreamBuilder b;
  b.bof(biffbuild::kWorksheet, 0x0209, 0).raw(records).eof();
  return b.bytes();
}

TEST(Dispatcher, HeaderFailuresByInputLength) {
  struct Case {
    const char* input;
    size_t length;
    std::string message;
  };
  const Case cases[] = {
      {"", 0, kNoId},
      {"\x09", 1, kNoId},
      {"\x09\x02", 2, kNoLength},
      {"\x09\x02\x04", 3, kNoLength},
      {"\x00\x00", 2, kBadId},
      {"\x00\x00\x04\x00", 4, kBadId},
  };
  for (const Case& c : cases) {
    auto o = run(std::string(c.input, c.length));
    EXPECT_TRUE(o.raised()) << c.length;
    EXPECT_EQ(o.identifier(), "Corvane:gridfetch:FormatError");
    EXPECT_EQ(o.message(), c.message) << c.length;
  }
}

TEST(Dispatcher, BodyLengthLimitIs8225) {
  StreamBuilder ok;
  ok.record(0x0001, std::string(8225, 'x'));
  auto o = run(biff3(ok.bytes() + biffbuild::numberRecord(0, 0, 5)), Call{1, std::nullopt, 0});
  EXPECT_EQ(o.numbers(), "1x1: 5");
  for (uint16_t length : {uint16_t{8226}, uint16_t{0xFFFF}}) {
    StreamBuilder bad;
    bad.header(0x0001, length);
    auto r = run(biff3(bad.bytes()));
    EXPECT_EQ(r.message(), kTooLong) << length;
  }
}

TEST(Dispatcher, BeginEndBlocksArePassedOverWhole) {
  StreamBuilder inner;
  inner.begin().bof().eof().number(5, 5, 9).end();
  auto o = run(biff3(inner.bytes() + biffbuild::numberRecord(0, 1, 2)), Call{1, std::nullopt, 0});
  EXPECT_EQ(o.numbers(), "1x2: .,2");
}

TEST(Dispatcher, NestedBlocksCloseAndAFurtherEndStops) {
  StreamBuilder b;
  b.bof(biffbuild::kWorksheet, 0x0209, 0).begin().begin().number(3, 3, 1).end().end().number(0, 0, 4);
  // The walk is stopped by the END at depth 0 in the directory pass: no output exists.
  b.end().number(1, 0, 8).eof();
  auto o = run(b.bytes(), Call{1, std::nullopt, 0});
  EXPECT_TRUE(o.raised());
  EXPECT_EQ(o.message(), kNoData);
  EXPECT_EQ(o.console(), "");
}

TEST(Dispatcher, HeaderChecksApplyInsideBlocks) {
  StreamBuilder b;
  b.begin().header(0x0001, 9000);
  EXPECT_EQ(run(biff3(b.bytes())).message(), kTooLong);
  StreamBuilder z;
  z.begin().header(0x0000, 0);
  EXPECT_EQ(run(biff3(z.bytes())).message(), kBadId);
}

TEST(Dispatcher, UnlistedAndContinueRecordsArePassedOver) {
  StreamBuilder b;
  b.record(0x0042, Body().u16(1252).str()).record(0x003C, std::string(300, '\x0A'));
  b.record(0x0208, std::string(16, '\0')).record(0x0001, "");
  auto o = run(biff3(b.bytes() + biffbuild::numberRecord(2, 0, 1.5)), Call{1, std::nullopt, 0});
  EXPECT_EQ(o.numbers(), "3x1: .|.|1.5");
}

TEST(Dispatcher, BodyPastTheEndOfInputFailsAtTheNextHeader) {
  StreamBuilder b;
  b.bof(biffbuild::kWorksheet, 0x0209, 0).header(0x0001, 100).raw("abc");
  EXPECT_EQ(run(b.bytes()).message(), kNoId);
}

TEST(Dispatcher, ZeroIdOutsideTheDirectoryPassIsAnEof) {
  // Four zero bytes as the sheet's EOF end the extent and the fill pass.
  StreamBuilder b;
  b.bof().boundSheet("S").eof().sheet().number(0, 0, 1).raw(std::string(4, '\0')).number(3, 3, 3).eof();
  auto o = run(b.bytes(), "S", 1);
  EXPECT_EQ(o.numbers(), "1x1: 1");
  // The same four bytes in the directory pass are an invalid record ID.
  StreamBuilder d;
  d.bof().raw(std::string(4, '\0')).eof();
  EXPECT_EQ(run(d.bytes()).message(), kBadId);
}

TEST(Dispatcher, QuietStopsWhileAwaitingBof) {
  // Each refused header at the sheet's position ends the walk with no message.
  const std::string tails[] = {
      "",                                  // no ID
      std::string("\x09", 1),              // half an ID
      std::string("\x00\x00\x00\x00", 4),  // zero ID
      std::string("\x09\x08", 2),          // no length
      std::string("\x09\x08\x30\x20", 4),  // length 0x2030
  };
  for (const std::string& tail : tails) {
    StreamBuilder b;
    b.bof().boundSheet("S").eof();
    b.sheet();  // patches the position to here
    std::string stream = biffbuild::truncated(b.bytes(), b.size() - 20) + tail;
    auto o = run(stream, "S");
    EXPECT_EQ(o.message(), kNoData) << tail.size();
    EXPECT_EQ(o.console(), "");
  }
}

}  // namespace
