// The entry point: argument checks, the sheet name, the input bytes, the record budget.
#include <gtest/gtest.h>

#include <cstring>

#include "interface/host_api.h"
#include "support/plugin_call.h"
#include "support/stream_builder.h"

namespace {

using biffbuild::StreamBuilder;
using plugintest::run;

const std::string kUsage = "usage: [numericData, stringData] = cellsift(biffvector [,'sheetName'])\n";

// The two sheets hold different values at different cells, so the rendered grid shows which one
// was read: Sheet1 gives a 1x1 grid with 1, while Sheet2's 2 at row 1, column 1 (from zero) gives
// "2x2: .,.|.,2", a dot standing for each unset cell.
std::string twoSheetBook() {
  return biffbuild::workbook(
      {{"Sheet1", biffbuild::numberRecord(0, 0, 1)}, {"Sheet2", biffbuild::numberRecord(1, 1, 2)}});
}

// Takes ready-made arrays, so a test can pass argument types and counts of its own choosing. The
// block checks run on every call, refused ones included; they are EXPECTs because gtest's ASSERT
// macros cannot be used in a function that returns a value.
standin::CallResult callRaw(int outputs, const std::vector<const vxArray*>& inputs) {
  standin::CallResult r = standin::callPlugin(&vokFunction, outputs, inputs);
  EXPECT_EQ(r.blocksLeft, 0u);
  EXPECT_EQ(r.badFrees, 0u);
  return r;
}

TEST(EntryPoint, UsageErrorsPrintTheUsageLineAndSetNothing) {
  const std::string book = twoSheetBook();
  auto stream = standin::makeUint8Row(book);
  auto name = standin::makeCharRow("Sheet2");
  auto number = standin::makeDoubleMatrix(1, 1);
  struct Case {
    const char* what;
    int outputs;
    std::vector<const vxArray*> inputs;
  };
  // The cases hold plain pointers from get(), so the owning arrays above must outlive the loop.
  const Case cases[] = {
      {"no input", 2, {}},
      {"a character array as first input", 2, {name.get()}},
      {"three outputs", 3, {stream.get(), name.get()}},
      {"two inputs, the second numeric", 2, {stream.get(), number.get()}},
  };
  for (const Case& c : cases) {
    standin::CallResult r = callRaw(c.outputs, c.inputs);
    EXPECT_EQ(r.console, kUsage) << c.what;
    EXPECT_FALSE(r.raised) << c.what;
    EXPECT_TRUE(r.outputs.empty()) << c.what;
  }
}

TEST(EntryPoint, ThirdInputIsIgnoredAndSecondIsNotTypeTested) {
  const std::string book = twoSheetBook();
  auto stream = standin::makeUint8Row(book);
  auto name = standin::makeCharRow("Sheet2");
  auto number = standin::makeDoubleMatrix(1, 1);
  standin::CallResult r = callRaw(2, {stream.get(), name.get(), number.get()});
  ASSERT_FALSE(r.raised) << r.error.message;
  EXPECT_EQ(plugintest::renderNumbers(r.outputs[0].get()), "2x2: .,.|.,2");
  // The same numeric second input gives the usage line when it comes last of two. Only the absence
  // of that line is checked here, not what the call then returns.
  r = callRaw(2, {stream.get(), number.get(), number.get()});
  EXPECT_NE(r.console, kUsage);
}

TEST(EntryPoint, EmptyNameActsAsNoName) {
  // An engaged optional holding "", not std::nullopt: a name argument is passed, yet the sheet
  // list comes back.
  auto o = run(twoSheetBook(), std::string());
  ASSERT_FALSE(o.raised());
  EXPECT_EQ(o.numbers(), "0x0:");
  EXPECT_EQ(o.texts(), "2x1: 'Sheet1'|'Sheet2'");
}

TEST(EntryPoint, LongNamesAreCutTo255Characters) {
  const std::string name255(255, 'n');
  StreamBuilder b;
  b.bof().boundSheet(name255).eof().sheet().number(0, 0, 7).eof();
  EXPECT_EQ(run(b.bytes(), name255).numbers(), "1x1: 7");
  // 300 characters are cut to 255 and so match the stored name; the 254-character name below must
  // fail, which shows that a mere prefix does not match.
  EXPECT_EQ(run(b.bytes(), std::string(300, 'n')).numbers(), "1x1: 7");
  auto o = run(b.bytes(), std::string(254, 'n'));
  EXPECT_EQ(o.message(), "Requested sheet: '" + std::string(254, 'n') + "' not found.\n");
}

TEST(EntryPoint, PercentInANameReachesTheMessageUnchanged) {
  // Used as a format string, the name would have its %d and %s replaced or would read arguments
  // that do not exist.
  auto o = run(twoSheetBook(), std::string("100%d %s"));
  ASSERT_TRUE(o.raised());
  EXPECT_EQ(o.identifier(), "Corvane:gridfetch:FormatError");
  EXPECT_EQ(o.message(), "Requested sheet: '100%d %s' not found.\n");
}

TEST(EntryPoint, EmptyInputRaisesRecordIdError) {
  auto o = run("");
  EXPECT_EQ(o.message(), "File could not be read by cellsift.  Error reading record ID.\n");
  EXPECT_TRUE(o.result.outputs.empty());
}

TEST(EntryPoint, OutputCountsSetTheirSlots) {
  const std::string book = twoSheetBook();
  auto none = run(book, "Sheet2", 0);
  // Zero requested outputs still fill the first slot.
  ASSERT_EQ(none.outputCount(), 1u);
  EXPECT_EQ(none.numbers(), "2x2: .,.|.,2");
  auto one = run(book, "Sheet2", 1);
  ASSERT_EQ(one.outputCount(), 1u);
  auto two = run(book, "Sheet2", 2);
  ASSERT_EQ(two.outputCount(), 2u);
  // Sheet2 has no text cells, so the second slot holds an empty array.
  EXPECT_EQ(two.texts(), "0x0:");
}

TEST(EntryPoint, WiderElementsAreReadAsTheirFirstBytes) {
  // A 1 x 100 double array: only the first 100 bytes of its storage form the stream.
  StreamBuilder b;
  b.bof(biffbuild::kWorksheet, 0x0209, 0).number(0, 0, 3).eof();
  // A longer stream would lose its end in the resize below.
  ASSERT_LE(b.size(), 100u);
  auto doubles = standin::makeDoubleMatrix(1, 100);
  std::string stream = b.bytes();
  stream.resize(100, '\0');
  // Four zero bytes after the EOF would be an error in the directory pass, so the
  // EOF must be reached first: fill the storage with the stream, zero after it.
  std::memcpy(vxGetData(doubles.get()), stream.data(), stream.size());
  standin::CallResult r = callRaw(1, {doubles.get()});
  ASSERT_FALSE(r.raised) << r.error.message;
  EXPECT_EQ(plugintest::renderNumbers(r.outputs[0].get()), "1x1: 3");
}

}  // namespace
