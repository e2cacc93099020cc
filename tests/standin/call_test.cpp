// One call of a plug-in: result slots, raises, the console and what is left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "case_names.h"
#include "standin/host.h"

namespace {

using standintest::caseName;
using standintest::operator<<;

using standin::ArrayPtr;
using standin::callPlugin;
using standin::CallResult;

// Observations of the fake plug-ins, made where no object with a destructor may live.
struct Seen {
  int outputCount;
  int inputCount;
  // Kept as an address only; the test compares it after the call with the array it passed in.
  const vxArray* firstInput;
  bool slotEmpty;
  // Set by a statement placed after a raise, so it stays false as long as the raise leaves the
  // entry for good.
  bool afterRaise;
};
// Global because the entries are lambdas without captures and cannot reach a test's locals. A test
// that reads it resets it with Seen{} first, or values from an earlier test would count.
Seen seen;

// With zero outputs asked for, slot 0 still exists and starts out null, and an array put there
// comes back: outputs has size 1 although outputCount was 0.
TEST(Call, EntryGetsItsArgumentsAndOneSlotEvenForNoOutputs) {
  ArrayPtr bytes = standin::makeUint8Row("ab");
  ArrayPtr name = standin::makeCharRow("Sheet1");
  seen = Seen{};
  const CallResult result = callPlugin(
      [](int outputCount, vxArray** outputs, int inputCount, const vxArray** inputs) {
        seen.outputCount = outputCount;
        seen.inputCount = inputCount;
        seen.firstInput = inputs[0];
        // Must be read before the assignment below fills the slot.
        seen.slotEmpty = outputs[0] == nullptr;
        outputs[0] = vxCreateDoubleMatrix_730(0, 0, 0);
      },
      0, {bytes.get(), name.get()});
  // The entry is told the 0 that was asked for, not the one slot it really has.
  EXPECT_EQ(seen.outputCount, 0);
  EXPECT_EQ(seen.inputCount, 2);
  EXPECT_EQ(seen.firstInput, bytes.get());
  EXPECT_TRUE(seen.slotEmpty);
  ASSERT_FALSE(result.raised);
  ASSERT_EQ(result.outputs.size(), 1u);
  EXPECT_EQ(standin::classOf(result.outputs[0].get()), standin::ArrayClass::Double);
}

// Four slots are offered, and only 2 and 0 are filled, in that order. The result ends at the last
// filled slot, so its size is 2 + 1 = 3: slot 3 is dropped, while the gap at slot 1 stays as a
// null entry to keep the positions.
TEST(Call, OutputsComeInSlotOrderUpToTheLastOneSet) {
  const CallResult result = callPlugin(
      [](int, vxArray** outputs, int, const vxArray**) {
        outputs[2] = vxCreateString("third");
        outputs[0] = vxCreateString("first");
      },
      4, {});
  ASSERT_FALSE(result.raised) << result.error.message;
  ASSERT_EQ(result.outputs.size(), 3u);
  EXPECT_EQ(standin::charText(result.outputs[0].get()), "first");
  EXPECT_EQ(result.outputs[1], nullptr);
  EXPECT_EQ(standin::charText(result.outputs[2].get()), "third");
  EXPECT_EQ(result.arraysLeft, 0u);
}

TEST(Call, OutputsOutliveTheCallAndGoWhenDropped) {
  // Live counts are compared with a starting value, so arrays that already exist do not disturb
  // the test.
  const size_t before = standin::liveArrayCount();
  CallResult result = callPlugin(
      [](int, vxArray** outputs, int, const vxArray**) {
        vxArray* cells = vxCreateCellMatrix_730(1, 2);
        vxSetCell_730(cells, 0, vxCreateString("a"));
        outputs[1] = cells;
        outputs[0] = vxCreateDoubleMatrix_730(2, 2, 0);
      },
      2, {});
  ASSERT_EQ(result.outputs.size(), 2u);
  // Three arrays: the cell matrix, the string inside it and the double matrix. A cell's content
  // counts as a live array of its own.
  EXPECT_EQ(standin::liveArrayCount(), before + 3);
  // Runs while the first call's results are still held, so a count of leftovers taken over all
  // live arrays would give 3 here instead of 0.
  const CallResult next = callPlugin([](int, vxArray**, int, const vxArray**) {}, 1, {});
  EXPECT_EQ(next.arraysLeft, 0u) << "an earlier call's results are not this call's leftovers";
  EXPECT_EQ(standin::liveArrayCount(), before + 3);
  result.outputs.clear();
  EXPECT_EQ(standin::liveArrayCount(), before);
}

// The string and the cell matrix are left, which makes 2; the string inside the matrix is not
// counted again, because its matrix owns it. All three are destroyed, so only the output stays
// alive. Leftovers do not turn the call into an error.
TEST(Call, ArraysNotHandedOverAreCountedAndDestroyed) {
  const size_t before = standin::liveArrayCount();
  const CallResult result = callPlugin(
      [](int, vxArray** outputs, int, const vxArray**) {
        vxCreateString("lost");
        vxArray* lostCells = vxCreateCellMatrix_730(1, 1);
        vxSetCell_730(lostCells, 0, vxCreateString("inside the lost cells"));
        outputs[0] = vxCreateDoubleMatrix_730(1, 1, 0);
      },
      1, {});
  EXPECT_FALSE(result.raised);
  EXPECT_EQ(result.arraysLeft, 2u);
  ASSERT_EQ(result.outputs.size(), 1u);
  EXPECT_EQ(standin::liveArrayCount(), before + 1);
}

TEST(Raise, ReturnsToTheCallSiteWithIdentifierAndMessage) {
  const size_t arraysBefore = standin::liveArrayCount();
  seen = Seen{};
  const CallResult result = callPlugin(
      [](int, vxArray** outputs, int, const vxArray**) {
        // Filled before the raise to show what becomes of a slot then: its array is destroyed and
        // not handed over, yet it does not count as left.
        outputs[0] = vxCreateDoubleMatrix_730(3, 3, 0);
        vokPrintf("before\n");
        vokErrMsgIdAndTxt("Corvane:gridfetch:FormatError", "File could not be read.\n");
        seen.afterRaise = true;
      },
      1, {});
  EXPECT_FALSE(seen.afterRaise) << "code after the raise ran";
  EXPECT_TRUE(result.raised);
  // Tells a raise made by the plug-in from an error the host itself finds; raised is true for
  // both.
  EXPECT_FALSE(result.hostRaised);
  EXPECT_EQ(result.error.identifier, "Corvane:gridfetch:FormatError");
  EXPECT_EQ(result.error.message, "File could not be read.\n");
  // Text printed before the raise is kept, and the error message is not added to it.
  EXPECT_EQ(result.console, "before\n");
  EXPECT_TRUE(result.outputs.empty()) << "no outputs after an error";
  EXPECT_EQ(result.arraysLeft, 0u) << "the array was in a result slot";
  EXPECT_EQ(standin::liveArrayCount(), arraysBefore) << "the slot's array is destroyed after an error";
}

// Unlike an array in a result slot, these two were never put anywhere, so they count as left even
// though the raise gave the entry no chance to hand them over.
TEST(Raise, ArraysMadeBeforeARaiseAreCountedAndDestroyed) {
  const size_t before = standin::liveArrayCount();
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        vxCreateDoubleMatrix_730(2, 2, 0);
        vxCreateCellMatrix_730(1, 1);
        vokErrMsgIdAndTxt("x:y", "z");
      },
      2, {});
  EXPECT_TRUE(result.raised);
  EXPECT_EQ(result.arraysLeft, 2u);
  EXPECT_EQ(standin::liveArrayCount(), before);
}

// The message is passed without further arguments. Were it used as a format, %d and %s would read
// arguments that do not exist and %n would write through one.
TEST(Raise, MessageIsPlainTextNotAFormat) {
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        vokErrMsgIdAndTxt("Corvane:gridfetch:FormatError", "Requested sheet: '100%d %s %n' not found.\n");
      },
      1, {});
  EXPECT_EQ(result.error.message, "Requested sheet: '100%d %s %n' not found.\n");
}

TEST(Raise, FromDeepInsideNestedFramesAndWithBlocksHeld) {
  // Static, so that both the lambda assigned to it and the entry can use it without a capture.
  static void (*recurse)(int);
  recurse = [](int depth) {
    // Does not return, so depth 0 neither allocates nor recurses to -1. Depths 50 down to 1
    // allocate one block each before going deeper, which gives the 50 blocks expected below.
    if (depth == 0) vokErrMsgIdAndTxt("deep:raise", "from below");
    vxMalloc(1);
    recurse(depth - 1);
  };
  const CallResult result = callPlugin([](int, vxArray**, int, const vxArray**) { recurse(50); }, 1, {});
  EXPECT_TRUE(result.raised);
  EXPECT_EQ(result.error.identifier, "deep:raise");
  EXPECT_EQ(result.blocksLeft, 50u) << "a plug-in raise does not free its blocks for it";
  EXPECT_FALSE(result.hostRaised);
}

// Without a running call there is no call site to return to, so the raise arrives as a C++
// exception.
TEST(Raise, OutsideACallThrows) {
  EXPECT_THROW(vokErrMsgIdAndTxt("a:b", "not in a call"), std::runtime_error);
}

TEST(Console, CapturesPrintedTextInOrderAndFormatted) {
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        vokPrintf("Skipping %d formatting runs.\n", 3);
        // Printing an empty text must add nothing to the console.
        vokPrintf("%s", "");
        vokPrintf("XLS (%d:0x%x %d).\n", 7, 0x3c, -1);
        // Long enough to show that a single print is not cut at some smaller buffer size; the bar
        // after it proves that the end arrived too.
        vokPrintf("%s|\n", std::string(3000, 'x').c_str());
      },
      1, {});
  EXPECT_EQ(result.console,
            "Skipping 3 formatting runs.\nXLS (7:0x3c -1).\n" + std::string(3000, 'x') + "|\n");
}

TEST(Console, OutsideACallGoesToStandardOutput) {
  testing::internal::CaptureStdout();
  vokPrintf("outside %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "outside 1\n");
}

// The first call leaves something of each kind that is counted: console text, a block, an array, a
// bad free and an error. The second must start with none of them.
TEST(Calls, TwoCallsInARowAreIndependent) {
  // What the calls write to standard error is captured and then dropped; the checks rest on the
  // counters alone.
  testing::internal::CaptureStderr();
  CallResult first = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        vokPrintf("first\n");
        vxMalloc(500);
        vxCreateString("left");
        // An address that no allocation returned. It is counted as a bad free but does not end the
        // call, since the raise after it still provides the error.
        vxFree(reinterpret_cast<void*>(uintptr_t{0x1000}));
        vokErrMsgIdAndTxt("first:error", "first message");
      },
      1, {});
  const CallResult second = callPlugin(
      [](int, vxArray** outputs, int, const vxArray**) {
        vokPrintf("second\n");
        outputs[0] = vxCreateString("ok");
      },
      1, {});
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(first.raised);
  EXPECT_EQ(first.console, "first\n");
  EXPECT_EQ(first.blocksLeft, 1u);
  EXPECT_EQ(first.arraysLeft, 1u);
  EXPECT_EQ(first.badFrees, 1u);
  // Strictly more than the 500 bytes asked for, so the peak includes something besides them.
  EXPECT_GT(first.peakBytes, 500u);

  EXPECT_FALSE(second.raised);
  EXPECT_FALSE(second.hostRaised);
  EXPECT_EQ(second.error.identifier, "");
  EXPECT_EQ(second.error.message, "");
  EXPECT_EQ(second.console, "second\n");
  EXPECT_EQ(second.blocksLeft, 0u);
  EXPECT_EQ(second.arraysLeft, 0u);
  EXPECT_EQ(second.badFrees, 0u);
  // A peak carried over from the first call could not be lower than that call's own.
  EXPECT_LT(second.peakBytes, first.peakBytes);
  ASSERT_EQ(second.outputs.size(), 1u);
  EXPECT_EQ(standin::charText(second.outputs[0].get()), "ok");
}

// Result slots that would corrupt ownership if the host took them as they stand.
struct BadOutputCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  int outputCount;
  void (*entry)(int, vxArray**, int, const vxArray**);
};

const BadOutputCase kBadOutputs[] = {
    {"TheCallersInput", 1,
     [](int, vxArray** outputs, int, const vxArray** inputs) {
       // The caller's ArrayPtr still owns this array; a result owning it as well would destroy it
       // twice.
       outputs[0] = const_cast<vxArray*>(inputs[0]);
     }},
    {"AnArrayInACell", 1,
     [](int, vxArray** outputs, int, const vxArray**) {
       vxArray* cells = vxCreateCellMatrix_730(1, 1);
       vxArray* text = vxCreateString("in a cell");
       vxSetCell_730(cells, 0, text);
       // The cell matrix already owns the text and is itself left behind, so destroying it would
       // take the text from under the result.
       outputs[0] = text;
     }},
    {"OneArrayInTwoSlots", 2,
     [](int, vxArray** outputs, int, const vxArray**) { outputs[0] = outputs[1] = vxCreateString("twice"); }},
    {"NoArrayAtAll", 1,
     [](int, vxArray** outputs, int, const vxArray**) {
       // Static, so the address stays valid after the entry has returned.
       static double notAnArray[8];
       outputs[0] = reinterpret_cast<vxArray*>(notAnArray);
     }},
    {"PastTheSlots", 0,
     [](int, vxArray** outputs, int, const vxArray**) {
       // Slot 0 may be filled even when no outputs are asked for, so slot 1 is the first one too
       // far. The good array in slot 0 is not handed over either.
       outputs[0] = vxCreateString("fine");
       outputs[1] = vxCreateString("one slot too far");
     }},
};

class BadOutputs : public testing::TestWithParam<BadOutputCase> {};

TEST_P(BadOutputs, AreAHostErrorAndNothingIsHandedOver) {
  const size_t before = standin::liveArrayCount();
  ArrayPtr input = standin::makeCharRow("input");
  testing::internal::CaptureStderr();
  const CallResult result = callPlugin(GetParam().entry, GetParam().outputCount, {input.get()});
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result.raised);
  EXPECT_TRUE(result.hostRaised);
  EXPECT_EQ(result.error.identifier, "standin:badOutput");
  EXPECT_TRUE(result.outputs.empty());
  EXPECT_EQ(standin::charText(input.get()), "input");
  // The input was made after the starting count was taken, so it has to go before the counts are
  // compared.
  input.reset();
  EXPECT_EQ(standin::liveArrayCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Slots, BadOutputs, testing::ValuesIn(kBadOutputs), caseName<BadOutputCase>);

// The nested call ends a child process that EXPECT_DEATH starts, and its standard error is matched
// against the text. The suite's name ends in DeathTest so that the framework runs it before other
// suites.
TEST(CallsDeathTest, ACallInsideACallEndsTheProcess) {
  EXPECT_DEATH(
      callPlugin([](int, vxArray**, int,
                    const vxArray**) { callPlugin([](int, vxArray**, int, const vxArray**) {}, 1, {}); },
                 1, {}),
      "callPlugin while another call is running");
}

}  // namespace
