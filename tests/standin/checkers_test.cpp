// What the memory checkers are told of the host's slabs and mappings: under the
// address sanitizer (a build with it) and under memcheck (a run under valgrind),
// an array's bytes are usable exactly to its size, and what is not handed out is
// no-access. Skipped where no checker watches.
#include "checkers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "case_names.h"
#include "host_state.h"
#include "pages.h"
#include "standin/host.h"

namespace {

using standin::ArrayPtr;
using standin::detail::alignedSize;
using standin::detail::kArrayHeaderBytes;
using standin::detail::kSlabBytes;
using standintest::caseName;
using standintest::operator<<;

bool checkerWatches() {
#if defined(STANDIN_ASAN)
  return true;
#elif defined(STANDIN_MEMCHECK)
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

// Whether the one byte at memory may be used, as the checker sees it.
bool usable(const void* memory) {
#if defined(STANDIN_ASAN)
  return __asan_address_is_poisoned(memory) == 0;
#elif defined(STANDIN_MEMCHECK)
  unsigned char bits = 0;
  return VALGRIND_GET_VBITS(memory, &bits, 1) != 3;
#else
  (void)memory;
  return true;
#endif
}

// Every byte of [memory, memory + bytes) usable, or none; a run longer than a
// page is sampled at every 64th byte and at its last.
bool allUsable(const void* memory, size_t bytes, bool expected) {
  const auto* start = static_cast<const unsigned char*>(memory);
  const size_t step = bytes > 4096 ? 64 : 1;
  for (size_t i = 0; i < bytes; i += step) {
    if (usable(start + i) != expected) return false;
  }
  return bytes == 0 || usable(start + bytes - 1) == expected;
}

const unsigned char* arrayStart(const vxArray* array) {
  return static_cast<const unsigned char*>(vxGetData(array)) - kArrayHeaderBytes;
}

#define SKIP_WITHOUT_CHECKER() \
  if (!checkerWatches()) GTEST_SKIP() << "no memory checker watches this process"

struct SlabStringCase {
  const char* name;
  size_t length;
};

const SlabStringCase kSlabStrings[] = {
    {"Empty", 0},    {"One", 1},        {"Seven", 7},     {"Fifteen", 15},
    {"Sixteen", 16}, {"ThirtyOne", 31}, {"Largest", 224},
};

class SlabArrays : public testing::TestWithParam<SlabStringCase> {};

// An array of a slab is usable to its last byte and not one further; the slab
// beyond the arrays handed out is no one's.
TEST_P(SlabArrays, AreUsableExactlyToTheirSize) {
  SKIP_WITHOUT_CHECKER();
  const size_t length = GetParam().length;
  ArrayPtr text = standin::makeCharRow(std::string(length, 'x'));
  const size_t total = kArrayHeaderBytes + length;
  ASSERT_TRUE(standin::detail::arrayInSlab(total));
  const unsigned char* start = arrayStart(text.get());
  EXPECT_TRUE(allUsable(start, total, true));
  EXPECT_FALSE(usable(start + total));
  const auto* slab =
      reinterpret_cast<const standin::detail::Slab*>(reinterpret_cast<uintptr_t>(start) & ~(kSlabBytes - 1));
  const auto* slabBytes = reinterpret_cast<const unsigned char*>(slab);
  ASSERT_EQ(slabBytes + slab->used, start + alignedSize(total))
      << "the array made last ends the slab's used part";
  EXPECT_TRUE(allUsable(slabBytes + slab->used, kSlabBytes - slab->used, false));
}

INSTANTIATE_TEST_SUITE_P(Lengths, SlabArrays, testing::ValuesIn(kSlabStrings), caseName<SlabStringCase>);

// An array given back to its slab is no-access, while its neighbours, which keep
// the slab, are not.
TEST(SlabArraysFreed, AreNoAccessAndTheirNeighboursNot) {
  SKIP_WITHOUT_CHECKER();
  ArrayPtr before = standin::makeCharRow("before");
  ArrayPtr freed = standin::makeCharRow("the one freed");
  ArrayPtr after = standin::makeCharRow("after");
  const unsigned char* start = arrayStart(freed.get());
  const size_t total = kArrayHeaderBytes + 13;
  freed.reset();
  EXPECT_TRUE(allUsable(start, total, false));
  EXPECT_EQ(standin::charText(before.get()), "before");
  EXPECT_EQ(standin::charText(after.get()), "after");
  EXPECT_TRUE(allUsable(arrayStart(after.get()), kArrayHeaderBytes + 5, true));
}

// A mapped array is usable to its size, not in the rest of its mapping; given
// back, the mapping is kept no-access, and handed out again for the same size
// it is usable exactly as far again.
TEST(MappedArrays, AreUsableToTheirSizeAndNoAccessWhileKept) {
  SKIP_WITHOUT_CHECKER();
  constexpr size_t kCount = 300000;  // 2.4 MB: mapped in 4 MiB
  const size_t total = kArrayHeaderBytes + kCount * sizeof(double);
  const size_t mapping = size_t{4} << 20;
  ArrayPtr first = standin::makeDoubleMatrix(1, kCount);
  const unsigned char* start = arrayStart(first.get());
  EXPECT_TRUE(allUsable(start, total, true));
  EXPECT_TRUE(allUsable(start + total, mapping - total, false));
  first.reset();
  EXPECT_TRUE(allUsable(start, mapping, false));
  ArrayPtr again = standin::makeDoubleMatrix(1, kCount);
  const unsigned char* startAgain = arrayStart(again.get());
  EXPECT_EQ(startAgain, start) << "the kept mapping is taken again";
  EXPECT_TRUE(allUsable(startAgain, total, true));
  EXPECT_FALSE(usable(startAgain + total));
  EXPECT_EQ(standin::doublesOf(again.get())[kCount - 1], 0.0);
}

// A text at the very end of its allocation: the quick copy of short texts must
// not read the bytes after it, which the checkers watch (a read would be
// reported, and fail the run), and must take the text whole.
TEST(ShortTexts, AtTheEndOfTheirAllocationAreTakenWhole) {
  for (size_t length = 0; length < 40; ++length) {
    auto* text = static_cast<char*>(std::malloc(length + 1));
    ASSERT_NE(text, nullptr);
    std::memset(text, 'a' + static_cast<int>(length % 26), length);
    text[length] = '\0';
    ArrayPtr array(vxCreateString(text));
    EXPECT_EQ(standin::charText(array.get()), std::string(text)) << length;
    std::free(text);
  }
}

// Bytes after a text's terminator that were never written: memcheck must find
// no use of them (a report fails the run).
TEST(ShortTexts, FollowedByBytesNeverWrittenAreTakenToTheirTerminator) {
  for (size_t length = 0; length < 32; ++length) {
    auto* text = static_cast<char*>(std::malloc(64));
    ASSERT_NE(text, nullptr);
    std::memset(text, 'q', length);
    text[length] = '\0';
    ArrayPtr array(vxCreateString(text));
    EXPECT_EQ(standin::charText(array.get()), std::string(length, 'q')) << length;
    std::free(text);
  }
}

#if defined(STANDIN_ASAN)
// One byte written past an array of a slab, into the padding or the next
// array, ends the process with the sanitizer's report.
TEST(SlabArraysDeathTest, AWriteOneBytePastTheEndIsCaught) {
  EXPECT_DEATH(
      {
        ArrayPtr text = standin::makeCharRow("abcde");
        volatile char* chars = static_cast<char*>(vxGetData(text.get()));
        chars[5] = 'f';
      },
      "use-after-poison");
}

TEST(SlabArraysDeathTest, AReadOfAFreedArrayIsCaught) {
  EXPECT_DEATH(
      {
        ArrayPtr keep = standin::makeCharRow("kept");
        ArrayPtr text = standin::makeCharRow("freed");
        volatile const char* chars = static_cast<const char*>(vxGetData(text.get()));
        text.reset();
        std::printf("%c\n", chars[0]);
      },
      "use-after-poison");
}
#endif

}  // namespace
