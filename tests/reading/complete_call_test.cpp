// The command's complete call (tools/complete_call.h) linked alone, without the
// command's messages: what a call left behind goes to the report its caller
// hands in, once a call, and to nothing else.
#include "reading/complete_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/stream_builder.h"

namespace reading = cellsift::reading;

namespace {

// What the report was handed, each time.
struct Reported {
  bool raised;
  size_t outputs;
  std::string message;
};
std::vector<Reported> reported;

void keep(const standin::CallResult& result) {
  reported.push_back({result.raised, result.outputs.size(), result.error.message});
}

TEST(CompleteCallReport, EachCallHandsItsResultToTheCallersReportOnce) {
  const std::string stream = biffbuild::workbook({{"A", biffbuild::numberRecord(0, 0, 1)}});
  const standin::ArrayPtr input = standin::makeUint8Row(stream);
  const std::string cut = stream.substr(0, 3);
  const standin::ArrayPtr damaged = standin::makeUint8Row(cut);
  struct Case {
    const char* what;
    reading::CompleteRead (*read)(const vxArray*);
    const vxArray* input;
    bool raised;
  };
  const Case cases[] = {
      {"the sheet list", [](const vxArray* s) { return reading::readComplete(s, std::nullopt, &keep); },
       input.get(), false},
      {"a sheet by name", [](const vxArray* s) { return reading::readComplete(s, "A", &keep); }, input.get(),
       false},
      {"a sheet by place", [](const vxArray* s) { return reading::readCompleteAt(s, 0, &keep); }, input.get(),
       false},
      {"a name no sheet has", [](const vxArray* s) { return reading::readComplete(s, "B", &keep); },
       input.get(), true},
      {"a stream that is no workbook", [](const vxArray* s) { return reading::readComplete(s, "A", &keep); },
       damaged.get(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reported.clear();
    testing::internal::CaptureStderr();
    const reading::CompleteRead read = c.read(c.input);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the call said something of its own";
    EXPECT_EQ(read.result.raised, c.raised) << read.result.error.message;
    ASSERT_EQ(reported.size(), 1u);
    // The report saw the call's result as it came back: its outputs, its error.
    EXPECT_EQ(reported[0].raised, c.raised);
    EXPECT_EQ(reported[0].outputs, read.result.outputs.size());
    EXPECT_EQ(reported[0].message, read.result.error.message);
  }
}

}  // namespace
