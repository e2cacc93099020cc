// Host-managed memory: counting, leaks, bad frees, overflowing sizes and the limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#if !defined(_WIN32)
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#include "case_names.h"
#include "checked_size.h"
#include "checkers.h"
#include "standin/host.h"

namespace {

using standintest::caseName;
using standintest::operator<<;

using standin::CallOptions;
using standin::callPlugin;
using standin::CallResult;

// Observations of the fake plug-ins, made where no object with a destructor may live.
struct Seen {
  void* blocks[4];
  bool zeroed;
  bool reachedEnd;
};
Seen seen;

void resetSeen() { seen = Seen{}; }

TEST(Blocks, FreedBlocksLeaveNothingBehind) {
  const size_t before = standin::liveBlockCount();
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        void* a = vxMalloc(100);
        void* b = vxCalloc(10, 10);
        std::memset(a, 1, 100);
        vxFree(b);
        vxFree(a);
        vxFree(nullptr);
      },
      0, {});
  EXPECT_FALSE(result.raised);
  EXPECT_EQ(result.blocksLeft, 0u);
  EXPECT_EQ(result.badFrees, 0u);
  EXPECT_EQ(result.peakBytes, 200u);
  EXPECT_EQ(standin::liveBlockCount(), before);
}

TEST(Blocks, BlocksLeftAreCountedAndFreed) {
  const size_t before = standin::liveBlockCount();
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        vxMalloc(8);
        vxMalloc(0);
        vxFree(vxMalloc(16));
        vxCalloc(3, 4);
      },
      0, {});
  EXPECT_FALSE(result.raised);
  EXPECT_EQ(result.blocksLeft, 3u);
  EXPECT_FALSE(result.hostRaised);
  EXPECT_EQ(standin::liveBlockCount(), before);
}

TEST(Blocks, ZeroByteRequestsGiveDistinctBlocks) {
  resetSeen();
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        seen.blocks[0] = vxMalloc(0);
        seen.blocks[1] = vxMalloc(0);
        seen.blocks[2] = vxCalloc(0, 8);
        seen.blocks[3] = vxCalloc(8, 0);
        for (void* block : seen.blocks) vxFree(block);
      },
      0, {});
  EXPECT_EQ(result.blocksLeft, 0u);
  EXPECT_EQ(result.badFrees, 0u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(seen.blocks[i], nullptr) << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(seen.blocks[i], seen.blocks[j]) << i << " " << j;
  }
}

TEST(Blocks, CallocIsZeroedWhereMallocIsNot) {
  resetSeen();
  callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        // A fresh vxMalloc block is filled, so that code relying on zeroes shows.
        auto* dirty = static_cast<unsigned char*>(vxMalloc(64));
        std::memset(dirty, 0xAB, 64);
        vxFree(dirty);
        auto* block = static_cast<unsigned char*>(vxCalloc(16, 4));
        seen.zeroed = true;
        for (size_t i = 0; i < 64; ++i) seen.zeroed = seen.zeroed && block[i] == 0;
        vxFree(block);
        auto* fresh = static_cast<unsigned char*>(vxMalloc(64));
        seen.reachedEnd = fresh[0] != 0;
        vxFree(fresh);
      },
      0, {});
  EXPECT_TRUE(seen.zeroed);
  EXPECT_TRUE(seen.reachedEnd) << "vxMalloc handed out zeroed memory";
}

// A large block given back is kept for the next request of its size: vxCalloc
// must zero it again, and vxMalloc fill it again. The larger size is cleared
// in pieces by several threads, its last piece a short one.
TEST(Blocks, ALargeBlockAskedAgainIsZeroedOrFilledAgain) {
  for (const size_t bytes : {size_t{3} << 20, (size_t{9} << 20) + 40960}) {
    SCOPED_TRACE(bytes);
    static size_t kBytes;
    kBytes = bytes;
    resetSeen();
    callPlugin(
        [](int, vxArray**, int, const vxArray**) {
          auto* dirty = static_cast<unsigned char*>(vxCalloc(kBytes, 1));
          std::memset(dirty, 0xAB, kBytes);
          vxFree(dirty);
          auto* zeroed = static_cast<unsigned char*>(vxCalloc(kBytes - 4096, 1));
          seen.zeroed = true;
          for (size_t i = 0; i < kBytes - 4096; ++i) seen.zeroed = seen.zeroed && zeroed[i] == 0;
          std::memset(zeroed, 0, kBytes - 4096);
          vxFree(zeroed);
          auto* filled = static_cast<unsigned char*>(vxMalloc(kBytes));
          seen.reachedEnd = filled[0] != 0 && filled[kBytes - 1] != 0;
          vxFree(filled);
        },
        0, {});
    EXPECT_TRUE(seen.zeroed);
    EXPECT_TRUE(seen.reachedEnd) << "vxMalloc handed out zeroed memory";
  }
}

TEST(BadFrees, UnknownAndSecondFreesAreCountedAndReported) {
  const size_t before = standin::liveBlockCount();
  testing::internal::CaptureStderr();
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        static char notABlock[32];
        vxFree(notABlock + 8);
        void* block = vxMalloc(24);
        vxFree(block);
        vxFree(block);
        vxArray* array = vxCreateDoubleMatrix_730(1, 1, 0);
        vxFree(array);  // an array is not a block
        vxFree(vxGetPr(array));
      },
      0, {});
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result.raised);
  EXPECT_EQ(result.badFrees, 4u);
  EXPECT_EQ(result.blocksLeft, 0u);
  EXPECT_EQ(result.arraysLeft, 1u);
  EXPECT_NE(errors.find("standin: vxFree of a pointer the host never handed out: 0x"), std::string::npos)
      << errors;
  EXPECT_EQ(standin::liveBlockCount(), before);
}

TEST(BadFrees, AreCountedPerCall) {
  callPlugin([](int, vxArray**, int, const vxArray**) { vxFree(reinterpret_cast<void*>(uintptr_t{64})); }, 0,
             {});
  const CallResult clean = callPlugin([](int, vxArray**, int, const vxArray**) {}, 0, {});
  EXPECT_EQ(clean.badFrees, 0u);
}

TEST(Overruns, AWritePastABlockIsCaughtWhenItIsFreed) {
  resetSeen();
  testing::internal::CaptureStderr();
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        auto* block = static_cast<char*>(vxMalloc(10));
        std::memcpy(block, "0123456789", 11);  // one byte too many: the zero
        vxFree(block);
        seen.reachedEnd = true;
      },
      0, {});
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result.hostRaised);
  EXPECT_EQ(result.error.identifier, "standin:blockOverrun");
  EXPECT_FALSE(seen.reachedEnd);
}

TEST(Overruns, AWritePastABlockLeftBehindIsCaughtAtTheEnd) {
  testing::internal::CaptureStderr();
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) { static_cast<char*>(vxCalloc(4, 1))[4] = 'x'; }, 0, {});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.blocksLeft, 1u);
  EXPECT_TRUE(result.hostRaised);
  EXPECT_EQ(result.error.identifier, "standin:blockOverrun");
}

// Requests whose size cannot be computed: a host error, never a short block.
struct OverflowCase {
  const char* name;
  void (*entry)(int, vxArray**, int, const vxArray**);
};

const OverflowCase kOverflows[] = {
    {"CallocHalfTheAddressSpaceTwice",
     [](int, vxArray**, int, const vxArray**) { vxCalloc(SIZE_MAX / 2 + 1, 2); }},
    {"CallocAllOnes", [](int, vxArray**, int, const vxArray**) { vxCalloc(SIZE_MAX, SIZE_MAX); }},
    {"MallocPlusGuard", [](int, vxArray**, int, const vxArray**) { vxMalloc(SIZE_MAX - 3); }},
    {"DoubleMatrixElements",
     [](int, vxArray**, int, const vxArray**) { vxCreateDoubleMatrix_730(SIZE_MAX / 4, 2, 0); }},
    {"DoubleMatrixBytes",
     [](int, vxArray**, int, const vxArray**) { vxCreateDoubleMatrix_730(SIZE_MAX / 8 + 1, 1, 0); }},
    {"CellMatrixBytes",
     [](int, vxArray**, int, const vxArray**) { vxCreateCellMatrix_730(2, SIZE_MAX / 2); }},
    {"CellMatrixHeader",
     [](int, vxArray**, int, const vxArray**) { vxCreateCellMatrix_730(1, SIZE_MAX / sizeof(void*)); }},
};

class Overflows : public testing::TestWithParam<OverflowCase> {};

TEST_P(Overflows, EndTheCallWithAnOutOfMemoryError) {
  resetSeen();
  const CallResult result = callPlugin(GetParam().entry, 1, {});
  EXPECT_TRUE(result.raised);
  EXPECT_TRUE(result.hostRaised);
  EXPECT_EQ(result.error.identifier, "standin:outOfMemory");
  EXPECT_FALSE(result.error.message.empty());
  EXPECT_EQ(result.peakBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Overflows, testing::ValuesIn(kOverflows), caseName<OverflowCase>);

// The same checks as the host makes, at the width of a 32-bit size_t.
TEST(CheckedSize, ThirtyTwoBitProductsAndSums) {
  using standin::detail::checkedAdd;
  using standin::detail::checkedMul;
  uint32_t out = 7;
  EXPECT_TRUE(checkedMul<uint32_t>(65535, 65537, out));
  EXPECT_EQ(out, UINT32_MAX);
  EXPECT_FALSE(checkedMul<uint32_t>(65536, 65536, out));
  EXPECT_FALSE(checkedMul<uint32_t>(UINT32_MAX, 2, out));
  EXPECT_TRUE(checkedMul<uint32_t>(0, UINT32_MAX, out));
  EXPECT_EQ(out, 0u);
  EXPECT_TRUE(checkedMul<uint32_t>(UINT32_MAX, 0, out));
  EXPECT_FALSE(checkedAdd<uint32_t>(UINT32_MAX - 15, 16, out));
  EXPECT_TRUE(checkedAdd<uint32_t>(UINT32_MAX - 16, 16, out));
  EXPECT_EQ(out, UINT32_MAX);
}

TEST(MemoryLimit, ThirtyTwoGibibytesUnderTheDefaultLimitIsACleanHostError) {
  resetSeen();
  const CallResult result = callPlugin(
      [](int, vxArray** outputs, int, const vxArray**) {
        void* block = vxMalloc(1000);
        outputs[0] = vxCreateDoubleMatrix_730(65536, 65536, 0);
        seen.reachedEnd = true;
        vxFree(block);
      },
      1, {});
  EXPECT_FALSE(seen.reachedEnd);
  EXPECT_TRUE(result.raised);
  EXPECT_TRUE(result.hostRaised);
  EXPECT_EQ(result.error.identifier, "standin:outOfMemory");
  EXPECT_TRUE(result.outputs.empty());
  EXPECT_EQ(result.blocksLeft, 1u);
  if (sizeof(size_t) == 8) {
    EXPECT_NE(result.error.message.find("34359738"), std::string::npos) << result.error.message;
    EXPECT_NE(result.error.message.find(std::to_string(standin::defaultMemoryLimit())), std::string::npos)
        << result.error.message;
  }
}

TEST(MemoryLimit, DefaultIsAtMostFourGibibytes) {
  EXPECT_GT(standin::defaultMemoryLimit(), 0u);
  EXPECT_LE(standin::defaultMemoryLimit(), uint64_t{4} << 30);
}

TEST(MemoryLimit, CountsBlocksAndArraysTogether) {
  CallOptions options;
  options.memoryLimit = 4096;
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        vxMalloc(2000);
        vxCreateDoubleMatrix_730(300, 1, 0);  // 2400 bytes of elements and a header
      },
      0, {}, options);
  EXPECT_TRUE(result.hostRaised);
  EXPECT_EQ(result.error.identifier, "standin:outOfMemory");
  EXPECT_NE(result.error.message.find("4096"), std::string::npos) << result.error.message;
  EXPECT_EQ(result.peakBytes, 2000u);
  EXPECT_EQ(result.blocksLeft, 1u);
}

TEST(MemoryLimit, FreedBytesCanBeAskedForAgain) {
  CallOptions options;
  options.memoryLimit = 1000;
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        for (int i = 0; i < 5; ++i) vxFree(vxMalloc(1000));
        vxArray* cells = vxCreateCellMatrix_730(1, 1);
        for (int i = 0; i < 20; ++i) vxSetCell_730(cells, 0, vxCreateString("a string that is replaced"));
      },
      0, {}, options);
  EXPECT_FALSE(result.raised) << result.error.message;
  EXPECT_EQ(result.arraysLeft, 1u);
  EXPECT_EQ(result.peakBytes, 1000u);
}

TEST(MemoryLimit, OneByteOverIsRefusedAndExactlyTheLimitIsNot) {
  CallOptions options;
  options.memoryLimit = 100;
  const CallResult exact =
      callPlugin([](int, vxArray**, int, const vxArray**) { vxFree(vxMalloc(100)); }, 0, {}, options);
  EXPECT_FALSE(exact.raised) << exact.error.message;
  const CallResult over =
      callPlugin([](int, vxArray**, int, const vxArray**) { vxFree(vxMalloc(101)); }, 0, {}, options);
  EXPECT_TRUE(over.hostRaised);
  EXPECT_EQ(over.blocksLeft, 0u);
}

// Strings are charged one by one, header and characters: the one that would go
// over the limit is refused, with the bytes held by those before it.
TEST(MemoryLimit, TheStringThatGoesOverIsRefusedAndNoneBefore) {
  CallOptions options;
  options.memoryLimit = 10 * 40;  // ten strings of 8 characters and a 32-byte header
  static int made;
  made = 0;
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        for (int i = 0; i < 11; ++i) {
          vxCreateString("eight ch");
          ++made;
        }
      },
      0, {}, options);
  EXPECT_TRUE(result.hostRaised);
  EXPECT_EQ(result.error.identifier, "standin:outOfMemory");
  EXPECT_EQ(made, 10);
  EXPECT_NE(result.error.message.find("vxCreateString of 40 bytes"), std::string::npos)
      << result.error.message;
  EXPECT_NE(result.error.message.find("(400 bytes already held)"), std::string::npos) << result.error.message;
  EXPECT_EQ(result.peakBytes, 400u);
  EXPECT_EQ(result.arraysLeft, 10u);
}

// The peak counts strings that go before the call ends: a 1 x 1 cell matrix (a
// 32-byte header, its cell and its teardown word), then two strings of 40 bytes,
// the first replaced by the second.
TEST(MemoryLimit, ThePeakCountsStringsThatWentBeforeTheEnd) {
  const CallResult result = callPlugin(
      [](int, vxArray**, int, const vxArray**) {
        vxArray* cells = vxCreateCellMatrix_730(1, 1);
        vxArray* first = vxCreateString("eight ch");
        vxArray* second = vxCreateString("eight ch");
        vxSetCell_730(cells, 0, first);
        vxSetCell_730(cells, 0, second);
      },
      0, {});
  EXPECT_FALSE(result.raised) << result.error.message;
  EXPECT_EQ(result.peakBytes, 32 + sizeof(vxArray*) + sizeof(size_t) + 2 * 40);
  EXPECT_EQ(result.arraysLeft, 1u);
}

TEST(MemoryLimit, InputsAndEarlierResultsAreNotCharged) {
  standin::ArrayPtr big = standin::makeDoubleMatrix(100, 100);
  CallOptions options;
  options.memoryLimit = 1000;
  CallResult first = callPlugin(
      [](int, vxArray** outputs, int, const vxArray**) { outputs[0] = vxCreateDoubleMatrix_730(10, 10, 0); },
      1, {big.get()}, options);
  ASSERT_FALSE(first.raised) << first.error.message;
  const CallResult second = callPlugin([](int, vxArray**, int, const vxArray**) { vxFree(vxMalloc(900)); }, 0,
                                       {first.outputs[0].get()}, options);
  EXPECT_FALSE(second.raised) << second.error.message;
  EXPECT_EQ(second.peakBytes, 900u);
}

#if !defined(_WIN32)
// Large pages are faulted in and cleared by helper threads, which a child of
// fork does not have: its host must do the work with its own, or alone, not
// wait for its parent's.
TEST(Blocks, AChildOfForkFillsLargeBlocksWithoutItsParentsThreads) {
  const auto largeBlocks = [](int, vxArray**, int, const vxArray**) {
    constexpr size_t kBytes = size_t{9} << 20;
    auto* block = static_cast<unsigned char*>(vxCalloc(kBytes, 1));
    seen.zeroed = block[0] == 0 && block[kBytes - 1] == 0;
    std::memset(block, 0xAB, kBytes);
    vxFree(block);
    vxFree(vxCalloc(kBytes + (size_t{4} << 20), 1));  // fresh pages, not the ones kept
  };
  resetSeen();
  callPlugin(largeBlocks, 0, {});  // the parent's helpers start here
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);  // a child that waits for helpers it does not have ends here
    resetSeen();
    const CallResult result = callPlugin(largeBlocks, 0, {});
    _exit(!result.raised && seen.zeroed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// A fork from a signal handler, at any moment of a call that takes a kept
// block back (cleared by the helpers in pieces): the child has none of the
// helpers, nor the pieces they had taken, so it must not wait for them, and
// must find the block zeroed all the same. The signal comes from a timer aimed
// at this thread, so that the child inherits no thread of the test's own.
// (The thread sanitizer cannot follow a fork from a signal handler.)
volatile sig_atomic_t forkedAs = 0;  // 0: not yet; 1: the parent; 2: the child
pid_t forkedChild = 0;

void forkOnSignal(int) {
  const int saved = errno;
  const pid_t pid = fork();
  if (pid == 0) alarm(10);  // a child that waits for helpers it does not have ends here
  if (pid > 0) forkedChild = pid;
  forkedAs = pid == 0 ? 2 : 1;
  errno = saved;
}

TEST(Blocks, AChildForkedWhileAKeptBlockIsClearedClearsItAlone) {
#if defined(STANDIN_TSAN)
  GTEST_SKIP() << "the thread sanitizer does not follow a fork from a signal handler";
#endif
  const auto keptBlock = [](int, vxArray**, int, const vxArray**) {
    constexpr size_t kBytes = size_t{32} << 20;
    auto* block = static_cast<unsigned char*>(vxCalloc(kBytes, 1));
    seen.zeroed = true;
    for (size_t i = 0; i < kBytes; i += 512)
      seen.zeroed = seen.zeroed && block[i] == 0 && block[i + 511] == 0;
    std::memset(block, 0xAB, kBytes);
    vxFree(block);
  };
  struct sigaction action {};
  action.sa_handler = forkOnSignal;
  action.sa_flags = SA_RESTART;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGUSR1;
  event._sigev_un._tid = gettid();
  timer_t timer{};
  ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
  resetSeen();
  callPlugin(keptBlock, 0, {});  // the block kept, and the helpers started
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    forkedAs = 0;
    itimerspec when{};
    when.it_value.tv_nsec = 1000 + round * 97000 % 4000000;
    ASSERT_EQ(timer_settime(timer, 0, &when, nullptr), 0);
    resetSeen();
    callPlugin(keptBlock, 0, {});
    while (forkedAs == 0) sched_yield();
    if (forkedAs == 2) _exit(seen.zeroed ? 0 : 1);
    EXPECT_TRUE(seen.zeroed);
    int status = 0;
    ASSERT_EQ(waitpid(forkedChild, &status, 0), forkedChild);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child found the block not zeroed";
  }
  timer_delete(timer);
  sigaction(SIGUSR1, &before, nullptr);
}
#endif

}  // namespace
