// The end of a test program under wine waits for the threads that are still
// starting (support/thread_start.h): a thread counts as starting until the
// loader has attached it, and GoogleTest's own watcher thread is seen too.
#include "support/thread_start.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

namespace {

using testthreads::startingThreads;
using testthreads::waitForStartingThreads;

DWORD WINAPI waitForEvent(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

class ThreadStart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testthreads::underWine()) GTEST_SKIP() << "only wine is waited for";
    ASSERT_TRUE(waitForStartingThreads(5000)) << startingThreads() << " threads starting before the test";
  }
};

// Held suspended, a new thread has not attached: it counts until it runs.
TEST_F(ThreadStart, AThreadCountsAsStartingUntilItHasAttached) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, waitForEvent, event, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(startingThreads(), 1u);
  EXPECT_FALSE(waitForStartingThreads(50));
  ResumeThread(thread);
  EXPECT_TRUE(waitForStartingThreads(5000));
  EXPECT_EQ(startingThreads(), 0u);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(event);
  EXPECT_TRUE(waitForStartingThreads(5000)) << "an ended thread still counted";
}

// GoogleTest starts a thread at the first trace of a thread new to it; the
// wait sees it through to its start.
TEST_F(ThreadStart, GoogleTestsWatcherThreadIsWaitedFor) {
  std::thread([] { SCOPED_TRACE("the first trace of this thread"); }).join();
  EXPECT_TRUE(waitForStartingThreads(5000));
  EXPECT_EQ(startingThreads(), 0u);
}

}  // namespace
