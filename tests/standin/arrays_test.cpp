// Arrays of every class and size, made and read through the plug-in's functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "case_names.h"
#include "standin/host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using standintest::caseName;
using standintest::operator<<;

using standin::ArrayClass;
using standin::ArrayPtr;

// The name labels the case in the test output; rows and cols are what every ArrayShapes test
// builds its array from.
struct ShapeCase {
  const char* name;
  size_t rows;
  size_t cols;
};

// Three shapes hold no element, by different routes (0x0, 3x0, 0x4): the dimensions must survive
// although the product is 0. In the others rows and columns differ where they can, so a swap of
// the two would show.
const ShapeCase kShapes[] = {
    {"Empty", 0, 0}, {"NoColumns", 3, 0}, {"NoRows", 0, 4}, {"Single", 1, 1}, {"Wide", 2, 5}, {"Tall", 7, 1},
};

class ArrayShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(ArrayShapes, DoubleMatrixIsRealZeroedAndNumeric) {
  const ShapeCase& shape = GetParam();
  ArrayPtr array(vxCreateDoubleMatrix_730(shape.rows, shape.cols, 0));
  EXPECT_EQ(standin::classOf(array.get()), ArrayClass::Double);
  EXPECT_TRUE(vxIsNumeric(array.get()));
  EXPECT_FALSE(vxIsChar(array.get()));
  EXPECT_EQ(vxGetM(array.get()), shape.rows);
  EXPECT_EQ(vxGetN(array.get()), shape.cols);
  // An assertion, not an expectation, because the loop below reads through this pointer. It also
  // demands a non-null pointer for the shapes without elements.
  ASSERT_NE(vxGetData(array.get()), nullptr);
  EXPECT_EQ(static_cast<void*>(vxGetPr(array.get())), vxGetData(array.get()));
  const double* values = vxGetPr(array.get());
  for (size_t i = 0; i < shape.rows * shape.cols; ++i) EXPECT_EQ(values[i], 0.0) << i;
}

TEST_P(ArrayShapes, CellMatrixStartsWithEveryCellEmpty) {
  const ShapeCase& shape = GetParam();
  ArrayPtr cells(vxCreateCellMatrix_730(shape.rows, shape.cols));
  EXPECT_EQ(standin::classOf(cells.get()), ArrayClass::Cell);
  EXPECT_FALSE(vxIsNumeric(cells.get()));
  EXPECT_FALSE(vxIsChar(cells.get()));
  EXPECT_EQ(vxGetM(cells.get()), shape.rows);
  EXPECT_EQ(vxGetN(cells.get()), shape.cols);
  EXPECT_NE(vxGetData(cells.get()), nullptr);
  for (size_t i = 0; i < shape.rows * shape.cols; ++i)
    EXPECT_EQ(standin::cellAt(cells.get(), i), nullptr) << i;
  // One past the last index. For 2x5 that is 10; for the empty shapes it is 0, so they have no
  // valid index at all.
  EXPECT_THROW(standin::cellAt(cells.get(), shape.rows * shape.cols), std::out_of_range);
}

TEST_P(ArrayShapes, CharMatrixKeepsItsBytesColumnByColumn) {
  const ShapeCase& shape = GetParam();
  std::string text;
  // Neighbouring elements differ, so a reordering on the way in or out would show: 2x5 gives
  // "abcdefghij", which has to come back in that same order.
  for (size_t i = 0; i < shape.rows * shape.cols; ++i) text += static_cast<char>('a' + i % 26);
  ArrayPtr chars = standin::makeCharMatrix(shape.rows, shape.cols, text);
  EXPECT_TRUE(vxIsChar(chars.get()));
  EXPECT_FALSE(vxIsNumeric(chars.get()));
  EXPECT_EQ(vxGetM(chars.get()), shape.rows);
  EXPECT_EQ(vxGetN(chars.get()), shape.cols);
  ASSERT_NE(vxGetData(chars.get()), nullptr);
  // The length is passed explicitly, so the check does not rely on a terminator after the
  // characters.
  EXPECT_EQ(std::string(static_cast<const char*>(vxGetData(chars.get())), text.size()), text);
  EXPECT_EQ(standin::charText(chars.get()), text);
}

// The last argument names each case. gtest takes only letters, digits and underscores there, and
// the names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Sizes, ArrayShapes, testing::ValuesIn(kShapes), caseName<ShapeCase>);

// Memory given back is kept for a request of the same size: a matrix made
// again, in the same place or not, starts zeroed again, whatever the one before
// left there. (A cell matrix empties its cells as it goes.)
struct AgainCase {
  const char* name;
  size_t firstRows, firstCols;    // made, written all over and dropped
  size_t secondRows, secondCols;  // then made
};

// Element bytes are rows times columns times 8. 1024x512 makes 4,194,304 and 1000x500 makes
// 4,000,000, so each rounds up to two units of 2 MiB.
const AgainCase kAgain[] = {
    {"SmallSameSize", 4, 4, 4, 4},
    {"LargeSameSize", 1024, 512, 1024, 512},      // 4 MiB of elements
    {"LargeSmallerAfter", 1024, 512, 1000, 500},  // the same whole 2 MiB units, fewer elements
    {"ManyLarge", 4096, 512, 4096, 512},          // 16 MiB
};

class MadeAgain : public testing::TestWithParam<AgainCase> {};

TEST_P(MadeAgain, DoubleMatrixStartsZeroed) {
  const AgainCase& c = GetParam();
  ArrayPtr first(vxCreateDoubleMatrix_730(c.firstRows, c.firstCols, 0));
  std::fill_n(vxGetPr(first.get()), c.firstRows * c.firstCols, -1.5);
  // The first matrix has to go before the second is made: while both were alive, the second could
  // not get the first one's memory and the test would prove nothing.
  first.reset();
  ArrayPtr second(vxCreateDoubleMatrix_730(c.secondRows, c.secondCols, 0));
  const double* values = vxGetPr(second.get());
  // Counted and checked once, so a matrix that was not cleared gives one failure instead of up to
  // 2,097,152 of them.
  size_t nonZero = 0;
  for (size_t i = 0; i < c.secondRows * c.secondCols; ++i) nonZero += values[i] != 0.0;
  EXPECT_EQ(nonZero, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MadeAgain, testing::ValuesIn(kAgain), caseName<AgainCase>);

TEST(Arrays, Uint8RowHoldsTheBytesAndIsNumeric) {
  // A leading zero byte would cut the row short if it were handled as text, and 0xFF would show a
  // wrong sign extension.
  const uint8_t bytes[] = {0x00, 0xFF, 0x09, 0x08};
  ArrayPtr row = standin::makeUint8Row(bytes, sizeof bytes);
  EXPECT_EQ(standin::classOf(row.get()), ArrayClass::Uint8);
  EXPECT_TRUE(vxIsNumeric(row.get()));
  EXPECT_FALSE(vxIsChar(row.get()));
  EXPECT_EQ(vxGetM(row.get()), 1u);
  EXPECT_EQ(vxGetN(row.get()), 4u);
  EXPECT_EQ(std::memcmp(vxGetData(row.get()), bytes, sizeof bytes), 0);

  // A default string_view has a null data pointer and size 0; the row made from it must still
  // offer a non-null data pointer.
  ArrayPtr empty = standin::makeUint8Row(std::string_view());
  EXPECT_EQ(vxGetN(empty.get()), 0u);
  EXPECT_NE(vxGetData(empty.get()), nullptr);
  // Being numeric is not enough for doublesOf: a uint8 row is refused rather than read as doubles.
  EXPECT_THROW(standin::doublesOf(row.get()), std::invalid_argument);
}

// A row made to be filled by its caller, from a slab and as a mapping of its own.
TEST(Arrays, Uint8RowToFillTakesEveryByteWritten) {
  for (const size_t count : {size_t{1}, size_t{1000}, size_t{3} << 20}) {
    SCOPED_TRACE(count);
    ArrayPtr row = standin::makeUint8RowToFill(count);
    EXPECT_EQ(standin::classOf(row.get()), ArrayClass::Uint8);
    EXPECT_EQ(vxGetM(row.get()), 1u);
    EXPECT_EQ(vxGetN(row.get()), count);
    auto* bytes = static_cast<uint8_t*>(vxGetData(row.get()));
    // The cast keeps the value modulo 256, so index 37 gives 259 and stores 3. As 7 is odd, the
    // pattern runs through all 256 byte values before it repeats.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    size_t wrong = 0;
    for (size_t i = 0; i < count; ++i) wrong += bytes[i] != static_cast<uint8_t>(i * 7);
    EXPECT_EQ(wrong, 0u);
  }
  // The temporary row lives until the end of the full expression, so the raw pointer is still
  // valid inside vxGetN.
  EXPECT_EQ(vxGetN(standin::makeUint8RowToFill(0).get()), 0u);
}

TEST(Arrays, NaNIsQuiet) {
  const double nan = vxGetNaN();
  ASSERT_TRUE(std::isnan(nan));
  uint64_t bits = 0;
  // isnan is also true for a signalling NaN, so the bits themselves are examined. Copying them out
  // avoids reading a double through an integer pointer.
  std::memcpy(&bits, &nan, sizeof bits);
  EXPECT_NE(bits & (uint64_t{1} << 51), 0u) << "the quiet bit of the fraction is clear";
}

TEST(Arrays, CreateStringCopiesTheText) {
  // A writable array rather than a literal, because the source is changed after the copy to show
  // that the two are independent.
  char text[] = "Sheet1";
  ArrayPtr copy(vxCreateString(text));
  text[0] = 'X';
  EXPECT_EQ(standin::charText(copy.get()), "Sheet1");
  EXPECT_EQ(vxGetM(copy.get()), 1u);
  EXPECT_EQ(vxGetN(copy.get()), 6u);
  EXPECT_NE(vxGetData(copy.get()), static_cast<void*>(text));
  // The starting value tells whether charView wrote to its output. It is replaced on success; the
  // later call on a double matrix returns false and must leave "Sheet1" in place.
  std::string_view view = "untouched";
  EXPECT_TRUE(standin::charView(copy.get(), view));
  EXPECT_EQ(view, "Sheet1");
  ArrayPtr numbers(vxCreateDoubleMatrix_730(1, 1, 0));
  EXPECT_FALSE(standin::charView(numbers.get(), view));
  EXPECT_EQ(view, "Sheet1");

  ArrayPtr empty(vxCreateString(""));
  EXPECT_TRUE(vxIsChar(empty.get()));
  // The empty string is 0x0, not 1x0, unlike the one-row result for "Sheet1".
  EXPECT_EQ(vxGetM(empty.get()), 0u);
  EXPECT_EQ(vxGetN(empty.get()), 0u);
  EXPECT_EQ(standin::charText(empty.get()), "");
}

// Enough strings for several slabs, freed in an order that empties some slabs
// while others still hold strings: every survivor keeps its text, a new string
// can take the room of the freed ones, and nothing is left registered.
TEST(Arrays, ManySmallStringsFreedOutOfOrderKeepTheirTexts) {
  // The count is compared with this starting value, not with zero, so arrays alive before the test
  // do not disturb it.
  const size_t before = standin::liveArrayCount();
  constexpr size_t kCount = 200000;  // about 12 MB of strings
  std::vector<ArrayPtr> strings(kCount);
  // Every index gets a different text, up to ten digits for the last one (1583792081), so a string
  // overwritten by another cannot go unnoticed.
  for (size_t i = 0; i < kCount; ++i) strings[i].reset(vxCreateString(std::to_string(i * 7919).c_str()));
  // Indices from 100000 up stay only if divisible by 3, which leaves 33,333 survivors scattered
  // among freed neighbours.
  for (size_t i = kCount / 2; i < kCount; ++i) {
    if (i % 3 != 0) strings[i].reset();  // the second half loses two of three
  }
  for (size_t i = 0; i < kCount / 2; ++i) strings[i].reset();  // the first half goes whole: its slabs empty
  ArrayPtr later(vxCreateString("later"));
  ArrayPtr large(vxCreateDoubleMatrix_730(1024, 512, 0));  // 4 MiB: mapped on its own
  double* values = vxGetPr(large.get());
  for (size_t i = 0; i < 1024 * 512; ++i) ASSERT_EQ(values[i], 0.0) << i;
  // A mark in the last element, read again after the remaining strings are freed, shows that
  // freeing them does not touch the large matrix.
  values[1024 * 512 - 1] = 1.5;
  for (size_t i = 0; i < kCount; ++i) {
    // Freed entries are null pointers but keep their place in the vector, so the index still gives
    // the expected text.
    if (strings[i] == nullptr) continue;
    ASSERT_EQ(standin::charText(strings[i].get()), std::to_string(i * 7919)) << i;
  }
  strings.clear();
  EXPECT_EQ(standin::charText(later.get()), "later");
  EXPECT_EQ(vxGetPr(large.get())[1024 * 512 - 1], 1.5);
  // Both must be released before the final count, which would otherwise be two too high; their own
  // destructors run only after it.
  later.reset();
  large.reset();
  EXPECT_EQ(standin::liveArrayCount(), before);
}

// A page of text followed by a page that may not be read: a string whose
// terminator is the readable page's last byte shows any read past it.
class GuardedPage {
 public:
  // Takes two adjacent pages and bars access to the second. If either step fails, page_ stays
  // null, which the user must check through begin() before calling end().
  GuardedPage() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    size_ = info.dwPageSize;
    auto* pages =
        static_cast<char*>(VirtualAlloc(nullptr, 2 * size_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    // VirtualProtect fails without a place to store the old protection, even though the value is
    // not used here.
    DWORD before = 0;
    if (pages != nullptr && !VirtualProtect(pages + size_, size_, PAGE_NOACCESS, &before)) pages = nullptr;
#else
    size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    auto* pages = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    if (pages != nullptr && mprotect(pages + size_, size_, PROT_NONE) != 0) pages = nullptr;
#endif
    page_ = pages;
  }
  ~GuardedPage() {
    if (page_ == nullptr) return;
#if defined(_WIN32)
    // With MEM_RELEASE the size must be 0 and the address the one that VirtualAlloc returned; the
    // whole reservation goes at once.
    VirtualFree(page_, 0, MEM_RELEASE);
#else
    // The length covers the barred page too, since both came from one mapping.
    munmap(page_, 2 * size_);
#endif
  }
  // The object owns its pages, so a copy would release them a second time.
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;
  char* begin() const { return page_; }
  // The first byte that may not be read; the last usable one is end() - 1.
  char* end() const { return page_ + size_; }

 private:
  char* page_ = nullptr;
  size_t size_ = 0;
};

// Short texts are measured and copied in whole blocks of bytes: every length
// around the blocks' sizes, ending at a page that may not be read, and followed
// by more characters after the terminator, gives exactly its characters.
TEST(Arrays, CreateStringTakesEveryShortLengthUpToItsTerminator) {
  GuardedPage page;
  ASSERT_NE(page.begin(), nullptr);
  std::memset(page.begin(), 'x', static_cast<size_t>(page.end() - page.begin()));
  std::string expected;
  for (size_t length = 0; length <= 70; ++length) {
    // Leaves room for the characters and the terminator. For length 0 this is the page's last
    // byte, holding the terminator alone; for length 70 it is 71 bytes before the end.
    char* atEnd = page.end() - 1 - length;
    // The pattern depends on the length as well, so text left from the previous round would not
    // match. Length 3 gives "DKR".
    for (size_t i = 0; i < length; ++i) atEnd[i] = static_cast<char>('A' + (i * 7 + length) % 26);
    atEnd[length] = '\0';
    // Kept apart from the page, because later rounds overwrite these bytes while the comparisons
    // still need them.
    expected.assign(atEnd, length);
    ArrayPtr ending(vxCreateString(atEnd));
    EXPECT_EQ(standin::charText(ending.get()), expected) << "ending at the page's end, length " << length;
    EXPECT_EQ(vxGetN(ending.get()), length);

    // This copy and its tail reach at most offset 211 of the page, well away from the text at the
    // end.
    char* inside = page.begin() + 100;
    std::memcpy(inside, expected.data(), length);
    inside[length] = '\0';
    std::memset(inside + length + 1, 'y', 40);
    ArrayPtr followed(vxCreateString(inside));
    EXPECT_EQ(standin::charText(followed.get()), expected) << "followed by more text, length " << length;
    // Checked again once the second string exists, since making it must not disturb the first.
    EXPECT_EQ(standin::charText(ending.get()), expected) << "the string before, length " << length;
  }
}

TEST(Arrays, CreateStringTakesEightBitBytesAsTheyStand) {
  // 0xE9 is negative where char is signed, and "%d" must not be treated as a format. The space
  // also ends the hex escape, which would otherwise take in any hex digits that follow.
  ArrayPtr copy(vxCreateString("caf\xE9 %d"));
  EXPECT_EQ(standin::charText(copy.get()), "caf\xE9 %d");
}

// length is the buffer size given to the call, terminator included. status is 0 when the whole
// text fitted and 1 when it was cut.
struct GetStringCase {
  const char* name;
  std::string_view text;
  size_t length;
  int status;
  std::string_view written;
};

// "abc" needs 4 bytes with its zero. Length 4 gives it whole with status 0, length 3 gives "ab"
// with status 1, and length 1 has room for the zero only. The empty text fits in that one byte, so
// its status is 0.
const GetStringCase kGetString[] = {
    {"FitsWithRoomToSpare", "abc", 10, 0, "abc"},
    {"FitsExactly", "abc", 4, 0, "abc"},
    {"CutByOne", "abc", 3, 1, "ab"},
    {"RoomForTheZeroOnly", "abc", 1, 1, ""},
    {"EmptyText", "", 1, 0, ""},
};

class GetString : public testing::TestWithParam<GetStringCase> {};

TEST_P(GetString, WritesAtMostLengthMinusOneAndAZero) {
  const GetStringCase& c = GetParam();
  ArrayPtr chars = standin::makeCharRow(c.text);
  // Must stay larger than the greatest length in the table, 10, because the byte just past the
  // length is read below.
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(vxGetString_730(chars.get(), buffer, c.length), c.status);
  // The view ends at the first zero, so a missing terminator would pull '#' characters into the
  // comparison.
  EXPECT_EQ(std::string_view(buffer), c.written);
  EXPECT_EQ(buffer[c.length], '#') << "wrote past the length";
}

INSTANTIATE_TEST_SUITE_P(Lengths, GetString, testing::ValuesIn(kGetString), caseName<GetStringCase>);

// With no room even for the terminator the call reports failure and the buffer is left as it was,
// so it must not be read as a string afterwards.
TEST(GetStringEdges, LengthZeroWritesNothing) {
  ArrayPtr chars = standin::makeCharRow("abc");
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(vxGetString_730(chars.get(), buffer, 0), 1);
  EXPECT_EQ(buffer[0], '#');
}

TEST(GetStringEdges, CharMatrixComesColumnByColumn) {
  // The columns are "ad", "be" and "cf", so the rows read "abc" and "def"; the result follows
  // storage order, not reading order.
  ArrayPtr chars = standin::makeCharMatrix(2, 3, "adbecf");
  char buffer[8];
  EXPECT_EQ(vxGetString_730(chars.get(), buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "adbecf");
}

TEST(GetStringEdges, NumericArrayGivesAnEmptyStringAndFailure) {
  ArrayPtr numbers = standin::makeDoubleMatrix(1, 3);
  // Filled beforehand to show that the failing call still writes a terminator, so old contents are
  // not mistaken for a result.
  char buffer[8] = "xyz";
  EXPECT_EQ(vxGetString_730(numbers.get(), buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "");
}

TEST(HostSideReaders, RefusePointersThatAreNoArray) {
  ArrayPtr chars = standin::makeCharRow("ab");
  // Real, readable memory, so the refusal has to come from recognising that it is no array, not
  // from a fault on access.
  const double notAnArray[8] = {};
  const auto* bogus = reinterpret_cast<const vxArray*>(notAnArray);
  EXPECT_THROW(standin::classOf(bogus), std::invalid_argument);
  EXPECT_THROW(standin::rowsOf(nullptr), std::invalid_argument);
  EXPECT_THROW(standin::cellAt(chars.get(), 0), std::invalid_argument);
  EXPECT_THROW(standin::cellsOf(chars.get()), std::invalid_argument);
  // Inside a small array, and a small array already destroyed.
  ArrayPtr text(vxCreateString("a string of some length"));
  // An address within a live array is still not an array: only the pointer to its start may be
  // accepted.
  const auto* inside = reinterpret_cast<const vxArray*>(reinterpret_cast<const char*>(text.get()) + 16);
  EXPECT_THROW(standin::classOf(inside), std::invalid_argument);
  const vxArray* gone = text.get();
  text.reset();
  EXPECT_THROW(standin::classOf(gone), std::invalid_argument);
  // A registered array (too large for a slab) just looked up, then destroyed.
  ArrayPtr large(vxCreateString(std::string(300, 'x').c_str()));
  // This lookup has to come just before the destruction: a result remembered from it would make
  // the check after the reset fail.
  EXPECT_EQ(standin::classOf(large.get()), standin::ArrayClass::Char);
  const vxArray* largeGone = large.get();
  large.reset();
  EXPECT_THROW(standin::classOf(largeGone), std::invalid_argument);
  EXPECT_THROW(standin::doublesOf(chars.get()), std::invalid_argument);
  // A 2x2 matrix needs four characters and gets three; the size mismatch is refused rather than
  // padded.
  EXPECT_THROW(standin::makeCharMatrix(2, 2, "abc"), std::invalid_argument);
}

// Host errors arrive here as runtime_error, while the readers above throw invalid_argument;
// neither type derives from the other, so the two kinds stay distinguishable.
TEST(HostSideReaders, OutsideACallAHostErrorThrows) {
  EXPECT_THROW(vxGetM(nullptr), std::runtime_error);
  // The element count alone exceeds size_t: SIZE_MAX times 2 would wrap to SIZE_MAX - 1, so the
  // request must be refused and not computed with a wrapped size.
  EXPECT_THROW(vxCreateDoubleMatrix_730(SIZE_MAX, 2, 0), std::runtime_error);
}

}  // namespace
