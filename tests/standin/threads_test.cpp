// Calls on several threads at once: each call has its own serial, limit,
// console, raise and leak counts, and the arrays that calls hand over may be
// destroyed on any other thread while further calls run.
#include <gtest/gtest.h>

#if !defined(_WIN32)  // the Windows host calls on one thread

#include <barrier>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_state.h"
#include "standin/host.h"

namespace {

using standin::ArrayPtr;
using standin::CallOptions;
using standin::CallResult;
using standin::detail::kArrayHeaderBytes;

constexpr int kThreads = 8;
constexpr int kRounds = 12;
constexpr size_t kHandedStrings = 3000;  // more than one slab's worth over the rounds

// What each thread's plug-in does, by the thread's number modulo four.
enum Kind : int { LeavesThings, Raises, GoesOverItsLimit, HandsOver };

// Every call of a round waits here, inside the plug-in, until all of them are
// inside: the calls overlap for certain. Captureless fake plug-ins reach it
// as a global; a raise leaves their frames without unwinding them.
std::barrier<>* inside = nullptr;

int threadOf(const vxArray* const* inputs) { return static_cast<int>(vxGetPr(inputs[0])[0]); }

std::string textOf(int thread, size_t i) {
  return "thread " + std::to_string(thread) + " text " + std::to_string(i);
}

// Blocks of 100 bytes, one more for each thread, and strings one more than
// that, none handed over; and a line of console text.
void leaveThings(int, vxArray**, int, const vxArray** inputs) {
  const int thread = threadOf(inputs);
  for (int i = 0; i <= thread; ++i) vxMalloc(100);
  for (int i = 0; i <= thread + 1; ++i) vxCreateString("left");
  vokPrintf("thread %d was here\n", thread);
  inside->arrive_and_wait();
}

void raiseOwnError(int, vxArray**, int, const vxArray** inputs) {
  const int thread = threadOf(inputs);
  vxCreateString("made before the raise");
  vxMalloc(64);
  char identifier[32];
  std::snprintf(identifier, sizeof identifier, "threads:thread%d", thread);
  inside->arrive_and_wait();
  vokErrMsgIdAndTxt(identifier, "this thread's own error");
}

// Within its limit until the barrier, then one block too many.
void goOverLimit(int, vxArray**, int, const vxArray** inputs) {
  const int thread = threadOf(inputs);
  vxMalloc(1000 * static_cast<size_t>(thread));
  inside->arrive_and_wait();
  vxMalloc(100000);
}

// A cell matrix of this thread's strings, handed over, and a string left
// behind: the call's end searches the thread's slabs while another thread
// tears down what the calls before handed over, from the same slabs.
void handOver(int, vxArray** outputs, int, const vxArray** inputs) {
  const int thread = threadOf(inputs);
  vxArray* cells = vxCreateCellMatrix_730(kHandedStrings, 1);
  char text[64];
  for (size_t i = 0; i < kHandedStrings; ++i) {
    std::snprintf(text, sizeof text, "thread %d text %zu", thread, i);
    vxSetCell_730(cells, i, vxCreateString(text));
  }
  outputs[0] = cells;
  vxCreateString("left behind");
  inside->arrive_and_wait();
}

// Destroys what it is given on its own thread, after reading it back, while
// the calls go on.
class Dropper {
 public:
  Dropper() : thread_([this] { run(); }) {}
  ~Dropper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }
  void give(ArrayPtr array, int maker) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(Item{std::move(array), maker});
    }
    ready_.notify_one();
  }
  size_t wrongTexts() const { return wrong_; }

 private:
  struct Item {
    ArrayPtr array;
    int maker;
  };
  void run() {
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      for (size_t i = 0; i < kHandedStrings; ++i) {
        if (standin::charText(standin::cellAt(item.array.get(), i)) != textOf(item.maker, i)) ++wrong_;
      }
      item.array.reset();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> queue_;
  bool closed_ = false;
  size_t wrong_ = 0;  // read after the thread is joined
  std::thread thread_;
};

TEST(Threads, CallsAtOnceKeepTheirOwnAccountsAndHandedArraysGoFromAnyThread) {
  const size_t arraysBefore = standin::liveArrayCount();
  const size_t blocksBefore = standin::liveBlockCount();
  std::barrier<> barrier(kThreads);
  inside = &barrier;
  std::vector<std::vector<CallResult>> outcomes(kThreads);  // by thread
  {
    Dropper dropper;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, &outcomes, &dropper] {
        ArrayPtr number = standin::makeDoubleMatrix(1, 1);
        vxGetPr(number.get())[0] = t;
        CallOptions options;
        options.memoryLimit = t % 4 == GoesOverItsLimit ? 20000 + 1000 * static_cast<uint64_t>(t) : 0;
        const standin::PluginEntry entries[] = {leaveThings, raiseOwnError, goOverLimit, handOver};
        for (int round = 0; round < kRounds; ++round) {
          CallResult result = standin::callPlugin(entries[t % 4], 1, {number.get()}, options);
          if (t % 4 == HandsOver && !result.raised && result.outputs.size() == 1)
            dropper.give(std::move(result.outputs[0]), t);
          outcomes[static_cast<size_t>(t)].push_back(std::move(result));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(dropper.wrongTexts(), 0u);
  }
  inside = nullptr;

  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    for (const CallResult& result : outcomes[static_cast<size_t>(t)]) {
      const auto own = static_cast<size_t>(t);
      switch (t % 4) {
        case LeavesThings:
          EXPECT_FALSE(result.raised) << result.error.message;
          EXPECT_EQ(result.blocksLeft, own + 1);
          EXPECT_EQ(result.arraysLeft, own + 2);
          EXPECT_EQ(result.console, "thread " + std::to_string(t) + " was here\n");
          EXPECT_EQ(result.peakBytes, (own + 1) * 100 + (own + 2) * (kArrayHeaderBytes + 4));
          break;
        case Raises:
          EXPECT_TRUE(result.raised);
          EXPECT_FALSE(result.hostRaised);
          EXPECT_EQ(result.error.identifier, "threads:thread" + std::to_string(t));
          EXPECT_EQ(result.blocksLeft, 1u);
          EXPECT_EQ(result.arraysLeft, 1u);
          EXPECT_EQ(result.console, "");
          break;
        case GoesOverItsLimit:
          EXPECT_TRUE(result.hostRaised);
          EXPECT_EQ(result.error.identifier, "standin:outOfMemory");
          EXPECT_NE(result.error.message.find("limit of " + std::to_string(20000 + 1000 * t) + " bytes (" +
                                              std::to_string(1000 * t) + " bytes already held)"),
                    std::string::npos)
              << result.error.message;
          EXPECT_EQ(result.blocksLeft, 1u);
          EXPECT_EQ(result.peakBytes, 1000 * own);
          break;
        case HandsOver:
          EXPECT_FALSE(result.raised) << result.error.message;
          EXPECT_EQ(result.blocksLeft, 0u);
          EXPECT_EQ(result.arraysLeft, 1u);
          break;
      }
      EXPECT_EQ(result.badFrees, 0u);
    }
  }
  outcomes.clear();
  EXPECT_EQ(standin::liveArrayCount(), arraysBefore);
  EXPECT_EQ(standin::liveBlockCount(), blocksBefore);
}

// The arrays that a thread made outside a call, and its results, outlive it:
// another thread reads and destroys them after the thread has ended.
TEST(Threads, ArraysOutliveTheThreadThatMadeThem) {
  const size_t arraysBefore = standin::liveArrayCount();
  std::vector<ArrayPtr> made;
  std::thread maker([&made] {
    for (int i = 0; i < 100; ++i) made.push_back(standin::makeCharRow("made on another thread"));
    CallResult result = standin::callPlugin(
        [](int, vxArray** outputs, int, const vxArray**) { outputs[0] = vxCreateString("handed over"); }, 1,
        {});
    if (result.outputs.size() == 1) made.push_back(std::move(result.outputs[0]));
  });
  maker.join();
  ASSERT_EQ(made.size(), 101u);
  EXPECT_EQ(standin::charText(made[0].get()), "made on another thread");
  EXPECT_EQ(standin::charText(made[100].get()), "handed over");
  EXPECT_EQ(standin::liveArrayCount(), arraysBefore + 101);
  made.clear();
  EXPECT_EQ(standin::liveArrayCount(), arraysBefore);
}

}  // namespace

#endif
