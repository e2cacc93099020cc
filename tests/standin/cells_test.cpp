// Cell matrices take their contents over: what a cell holds lives and dies with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "case_names.h"
#include "standin/host.h"

namespace {

using standintest::caseName;
using standintest::operator<<;

using standin::ArrayPtr;
using standin::CallResult;

// The matrix and one string make 2 live arrays. Replacing the string leaves 2, since the old one
// is destroyed at once, and setting null empties the cell and leaves 1, the matrix alone. A cell
// never set reads as null.
TEST(Cells, ReplacingContentDestroysTheOldOne) {
  const size_t before = standin::liveArrayCount();
  ArrayPtr cells(vxCreateCellMatrix_730(2, 1));
  vxSetCell_730(cells.get(), 1, vxCreateString("first"));
  EXPECT_EQ(standin::liveArrayCount(), before + 2);
  vxSetCell_730(cells.get(), 1, vxCreateString("second"));
  EXPECT_EQ(standin::liveArrayCount(), before + 2);
  EXPECT_EQ(standin::charText(standin::cellAt(cells.get(), 1)), "second");
  EXPECT_EQ(standin::cellAt(cells.get(), 0), nullptr);
  // The whole-array view must show the same pointers as cellAt gives one by one.
  const vxArray* const* all = standin::cellsOf(cells.get());
  EXPECT_EQ(all[0], nullptr);
  EXPECT_EQ(all[1], standin::cellAt(cells.get(), 1));
  vxSetCell_730(cells.get(), 1, nullptr);
  EXPECT_EQ(standin::cellAt(cells.get(), 1), nullptr);
  EXPECT_EQ(standin::liveArrayCount(), before + 1);
}

TEST(Cells, SettingTheSameContentAgainKeepsIt) {
  ArrayPtr cells(vxCreateCellMatrix_730(1, 1));
  vxArray* text = vxCreateString("kept");
  vxSetCell_730(cells.get(), 0, text);
  // The old and the new content are one array here. Destroying the old content without comparing
  // the two would leave the cell pointing at a destroyed string.
  vxSetCell_730(cells.get(), 0, text);
  EXPECT_EQ(standin::charText(standin::cellAt(cells.get(), 0)), "kept");
}

TEST(Cells, DroppingACellMatrixDestroysNestedContents) {
  const size_t before = standin::liveArrayCount();
  {
    // Owned inside a block of its own, so that the matrix is dropped before the last count is
    // taken.
    ArrayPtr outer(vxCreateCellMatrix_730(1, 3));
    vxArray* inner = vxCreateCellMatrix_730(2, 2);
    vxSetCell_730(inner, 0, vxCreateString("a"));
    vxSetCell_730(inner, 3, vxCreateDoubleMatrix_730(2, 2, 0));
    vxSetCell_730(outer.get(), 0, inner);
    vxSetCell_730(outer.get(), 2, vxCreateString("b"));
    // Five arrays: outer, inner, the two contents of inner and the string "b". The cells between
    // them stay null, and destroying the matrices has to cope with that.
    EXPECT_EQ(standin::liveArrayCount(), before + 5);
  }
  EXPECT_EQ(standin::liveArrayCount(), before);
}

TEST(Cells, DeletingAnArrayThatACellHoldsIsRefused) {
  ArrayPtr cells(vxCreateCellMatrix_730(1, 1));
  vxArray* text = vxCreateString("held");
  vxSetCell_730(cells.get(), 0, text);
  testing::internal::CaptureStderr();
  // Calls the deleter directly on an array that the cell owns. If it were destroyed, the cell
  // would keep a dangling pointer and its matrix would destroy the string again; instead the host
  // reports the attempt on standard error and the string stays readable.
  standin::ArrayDeleter{}(text);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("a cell matrix holds"), std::string::npos);
  EXPECT_EQ(standin::charText(standin::cellAt(cells.get(), 0)), "held");
}

// Misuses of vxSetCell_730 inside a call, each a host error that ends the call.
struct SetCellMisuse {
  const char* name;
  void (*entry)(int, vxArray**, int, const vxArray**);
  // The error expected: badIndex for a cell that does not exist, badArray for a matrix or content
  // that cannot be used.
  const char* identifier;
};

const SetCellMisuse kMisuses[] = {
    {"IndexPastTheEnd",
     [](int, vxArray**, int, const vxArray**) {
       // A 2 by 3 matrix has cells 0 to 5, so 6 is the first index past the end.
       vxSetCell_730(vxCreateCellMatrix_730(2, 3), 6, vxCreateString("x"));
     },
     "standin:badIndex"},
    {"HugeIndex",
     [](int, vxArray**, int, const vxArray**) {
       // A bounds check written as index + 1 <= count would wrap to 0 <= 0 and let this index
       // through. The content is null, so the index alone is at issue.
       vxSetCell_730(vxCreateCellMatrix_730(0, 0), SIZE_MAX, nullptr);
     },
     "standin:badIndex"},
    {"NotACellMatrix",
     [](int, vxArray**, int, const vxArray**) {
       vxSetCell_730(vxCreateDoubleMatrix_730(1, 1, 0), 0, vxCreateString("x"));
     },
     "standin:badArray"},
    {"NullCellMatrix",
     [](int, vxArray**, int, const vxArray**) { vxSetCell_730(nullptr, 0, vxCreateString("x")); },
     "standin:badArray"},
    {"ContentAlreadyInACell",
     [](int, vxArray**, int, const vxArray**) {
       vxArray* text = vxCreateString("x");
       vxSetCell_730(vxCreateCellMatrix_730(1, 1), 0, text);
       // The first matrix owns the text by now; a second owner would destroy it twice.
       vxSetCell_730(vxCreateCellMatrix_730(1, 1), 0, text);
     },
     "standin:badArray"},
    {"CellMatrixIntoItself",
     [](int, vxArray**, int, const vxArray**) {
       vxArray* cells = vxCreateCellMatrix_730(1, 1);
       // A matrix that holds itself would have no owner outside, and destroying it by way of its
       // contents would never end.
       vxSetCell_730(cells, 0, cells);
     },
     "standin:badArray"},
    {"CellMatrixIntoItsOwnContent",
     [](int, vxArray**, int, const vxArray**) {
       vxArray* outer = vxCreateCellMatrix_730(1, 1);
       vxArray* inner = vxCreateCellMatrix_730(1, 1);
       vxSetCell_730(outer, 0, inner);
       // A cycle of two steps. The outer matrix is in no cell yet and differs from the inner one,
       // so neither a check for content already held nor one for equal pointers finds it; the
       // chain of owners has to be followed.
       vxSetCell_730(inner, 0, outer);
     },
     "standin:badArray"},
    {"TheCallersInput",
     [](int, vxArray**, int, const vxArray** inputs) {
       // The input stays the caller's, so a cell must not take it over, even with const cast away.
       vxSetCell_730(vxCreateCellMatrix_730(1, 1), 0, const_cast<vxArray*>(inputs[0]));
     },
     "standin:badArray"},
    {"ContentThatIsNoArray",
     [](int, vxArray**, int, const vxArray**) {
       static double notAnArray[8];
       vxSetCell_730(vxCreateCellMatrix_730(1, 1), 0, reinterpret_cast<vxArray*>(notAnArray));
     },
     "standin:badArray"},
};

class SetCellMisuses : public testing::TestWithParam<SetCellMisuse> {};

// The entry's own arrays, the refused content among them, must be destroyed when the error ends
// the call, while the caller's input stays readable. The input is dropped before the final count
// because it was made after the first one.
TEST_P(SetCellMisuses, EndTheCallWithAHostError) {
  const size_t before = standin::liveArrayCount();
  ArrayPtr input = standin::makeCharRow("input");
  const CallResult result = standin::callPlugin(GetParam().entry, 1, {input.get()});
  EXPECT_TRUE(result.raised);
  EXPECT_TRUE(result.hostRaised);
  EXPECT_EQ(result.error.identifier, GetParam().identifier);
  EXPECT_TRUE(result.outputs.empty());
  EXPECT_EQ(standin::charText(input.get()), "input");
  input.reset();
  EXPECT_EQ(standin::liveArrayCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Misuses, SetCellMisuses, testing::ValuesIn(kMisuses), caseName<SetCellMisuse>);

// An array that the call before made is none of this call's, whether that call
// left it (destroyed at its end) or handed it over (now the caller's input): the
// array a call made last is set into a cell without being looked up, so this is
// what must not carry over from one call to the next.
vxArray* madeBefore = nullptr;  // kept from one call to the next, as a faulty plug-in might

struct StaleArray {
  const char* name;
  // 0 where the first call leaves the array behind, 1 where it hands the array over in slot 0.
  int firstOutputs;
  void (*first)(int, vxArray**, int, const vxArray**);
  const char* message;  // part of the second call's error
};

// The two fates give different messages. An array left behind was destroyed when its call ended,
// so the host no longer knows it; one handed over is still alive but has an owner outside the
// call.
const StaleArray kStaleArrays[] = {
    {"AStringLeftByTheCallBefore", 0,
     [](int, vxArray**, int, const vxArray**) { madeBefore = vxCreateString("left"); },
     "is not an array of the host"},
    {"AStringHandedOverByTheCallBefore", 1,
     [](int, vxArray** outputs, int, const vxArray**) {
       outputs[0] = madeBefore = vxCreateString("handed over");
     },
     "belongs to the caller"},
    {"ALongStringHandedOverByTheCallBefore", 1,
     [](int, vxArray** outputs, int, const vxArray**) {
       // A thousand characters, so that a string far larger than the short ones is refused in the
       // same way.
       outputs[0] = madeBefore = vxCreateString(std::string(1000, 'x').c_str());
     },
     "belongs to the caller"},
    {"AMatrixLeftByTheCallBefore", 0,
     [](int, vxArray**, int, const vxArray**) { madeBefore = vxCreateDoubleMatrix_730(2, 2, 0); },
     "is not an array of the host"},
};

class StaleArrays : public testing::TestWithParam<StaleArray> {};

TEST_P(StaleArrays, AreRefusedByTheNextCall) {
  const size_t before = standin::liveArrayCount();
  madeBefore = nullptr;
  // Has to outlive the second call: in the rows that hand the array over, these outputs own it.
  // Clearing them earlier would destroy it, and the message would no longer be that it belongs to
  // the caller.
  CallResult first = standin::callPlugin(GetParam().first, GetParam().firstOutputs, {});
  ASSERT_FALSE(first.raised) << first.error.message;
  // A matrix too large for a slab, so that it cannot take the place of a string left.
  const CallResult second = standin::callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        vxSetCell_730(vxCreateCellMatrix_730(1, 64), 0, madeBefore);
      },
      1, {});
  EXPECT_TRUE(second.hostRaised);
  EXPECT_EQ(second.error.identifier, "standin:badArray");
  // The identifier is the same for both fates, so only the message shows that the refusal has the
  // right reason.
  EXPECT_NE(second.error.message.find(GetParam().message), std::string::npos) << second.error.message;
  // Just the new cell matrix; the stale array is not counted against this call.
  EXPECT_EQ(second.arraysLeft, 1u);
  first.outputs.clear();
  EXPECT_EQ(standin::liveArrayCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Arrays, StaleArrays, testing::ValuesIn(kStaleArrays), caseName<StaleArray>);

// When the cells are filled, "c" is the array made last, while "a" and "b" are older. Contents
// must therefore be accepted both without a lookup and with one, and in an order that differs from
// both the order of making and that of the cells.
TEST(CellsInACall, StringsMadeBeforeAnyIsSetGoIntoTheirCells) {
  const size_t before = standin::liveArrayCount();
  CallResult result = standin::callPlugin(
      [](int, vxArray** outputs, int, const vxArray**) {
        vxArray* cells = vxCreateCellMatrix_730(1, 3);
        vxArray* a = vxCreateString("a");
        vxArray* b = vxCreateString("b");
        vxArray* c = vxCreateString("c");
        vxSetCell_730(cells, 2, c);
        vxSetCell_730(cells, 0, a);
        vxSetCell_730(cells, 1, b);
        outputs[0] = cells;
      },
      1, {});
  ASSERT_FALSE(result.raised) << result.error.message;
  EXPECT_EQ(result.arraysLeft, 0u);
  ASSERT_EQ(result.outputs.size(), 1u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(standin::charText(standin::cellAt(result.outputs[0].get(), i)), std::string(1, "abc"[i]));
  result.outputs.clear();
  EXPECT_EQ(standin::liveArrayCount(), before);
}

// Four strings are made for three cells. Replacing the middle one destroys its old content at
// once, so the matrix and three strings stay alive, 4 in all, and none of them counts as left.
TEST(CellsInACall, ContentsAreNotCountedAsLeftAndGoWithTheirMatrix) {
  const size_t before = standin::liveArrayCount();
  CallResult result = standin::callPlugin(
      [](int, vxArray** outputs, int, const vxArray**) {
        vxArray* cells = vxCreateCellMatrix_730(3, 1);
        for (size_t i = 0; i < 3; ++i) vxSetCell_730(cells, i, vxCreateString("s"));
        vxSetCell_730(cells, 1, vxCreateString("replaced"));
        outputs[0] = cells;
      },
      1, {});
  ASSERT_FALSE(result.raised) << result.error.message;
  EXPECT_EQ(result.arraysLeft, 0u);
  ASSERT_EQ(result.outputs.size(), 1u);
  EXPECT_EQ(standin::charText(standin::cellAt(result.outputs[0].get(), 1)), "replaced");
  EXPECT_EQ(standin::liveArrayCount(), before + 4);
  result.outputs.clear();
  EXPECT_EQ(standin::liveArrayCount(), before);
}

}  // namespace
