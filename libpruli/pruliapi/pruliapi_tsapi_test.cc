// The thread-safe wrappers: the lock, the event scope and handle conversion.
#include <cstring>
#include <thread>

#include "pruliapi/api_test_util.h"
#include "pruliapi/tsapi.h"

namespace {

// Exercises the ts wrappers, which take the engine lock, open the event scope if none is open,
// make the call and undo both. Most tests run them on a separate thread through OnHostThread, the
// nested case on the test thread inside the fixture's own scope. Handles returned by the wrappers
// belong to the caller, so tests compare Used() before and after to find any left over.
constexpr char kFace[] =
    "<svg id='top'><g id='x'><rect id='r' fill='#ff0000'/></g><rect id='last'/></svg>";

class TsApiTest : public pruliapi_testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    events.ctx = ctx;
    Face(kFace);
  }
  // Runs the work on another thread, as a host thread outside event
  // processing: the test thread gives up the engine lock meanwhile.
  template <typename Work>
  void OnHostThread(Work work) {
    // With the flag cleared the wrappers have to open a scope themselves. It is not set again
    // afterwards, so tests can check that it stayed clear.
    events.flags &= ~static_cast<uint32_t>(kEventInEvent);
    // Must come before the join: the worker waits for this lock while the test thread waits for
    // the worker, and holding on to it would block both for good.
    ASSERT_EQ(glueUnlockMultithreadingMutex(ctx), 0);
    std::thread thread(work);
    thread.join();
    // Taken back because the fixture expects the test thread to hold it.
    ASSERT_EQ(glueLockMultithreadingMutex(ctx), 0);
  }
};

TEST_F(TsApiTest, HostThreadCallsOpenAndCloseTheScopeAndOwnTheirHandles) {
  const int before = Used();
  uint32_t first = 0, second = 0;
  int set = -1, deleted = -1;
  char fill[32] = {};
  uint32_t in_event_after = 1;
  OnHostThread([&] {
    first = tsGetElementById(view, 0, "r", "*");
    second = tsGetElementById(view, 0, "r", "*");
    set = tsSetElementAttributeValue(view, first, "fill", "#00ff00");
    // Both handles outlive the calls that made them.
    tsGetElementAttributeValue(view, second, "fill", fill, sizeof(fill));
    // Read between two wrapper calls, when no scope should be open.
    in_event_after = events.flags & kEventInEvent;
    deleted = tsDeleteElementHandle(view, first) + tsDeleteElementHandle(view, second);
  });
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second) << "each call takes a handle of its own";
  EXPECT_EQ(set, 0);
  // The colour was set through the first handle and read through the second, so both name the same
  // element. #00ff00 comes back under its name.
  EXPECT_STREQ(fill, "lime");
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(in_event_after, 0u) << "the wrapper that opened the scope closed it";
  EXPECT_EQ(Used(), before) << Lines();
  EXPECT_FALSE(Logged("Invalid call from outside")) << Lines();
}

TEST_F(TsApiTest, ConcurrentHostThreadsSerialiseOnTheLock) {
  const int before = Used();
  int failures = 0;
  OnHostThread([&] {
    std::thread threads[4];
    // Each thread counts in its own slot, and the sum is taken after the joins, so the counters
    // need no lock.
    int failed[4] = {};
    for (int t = 0; t < 4; ++t) {
      // `t` is captured by value, since the loop goes on changing it while the threads run.
      threads[t] = std::thread([&, t] {
        static constexpr const char* kFills[] = {"red", "blue", "lime", "black"};
        for (int round = 0; round < 50; ++round) {
          uint32_t element = tsGetElementById(view, 0, "r", "*");
          // 4 threads run 50 rounds each, 200 in all. The chain stops at the first failure, so a
          // failed lookup never passes handle 0 to the other calls.
          if (element == 0 || tsSetElementAttributeValue(view, element, "fill", kFills[t]) != 0 ||
              tsDeleteElementHandle(view, element) != 0) {
            ++failed[t];
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int count : failed) failures += count;
  });
  EXPECT_EQ(failures, 0) << Lines();
  EXPECT_EQ(Used(), before);
  EXPECT_EQ(events.flags & kEventInEvent, 0u);
}

TEST_F(TsApiTest, NotFoundGivesZeroAndTakesNoHandle) {
  const int before = Used();
  // Both start at 1 so that the zeros below must come from the calls.
  uint32_t missing = 1, child = 1;
  OnHostThread([&] {
    missing = tsGetElementById(view, 0, "nowhere", "*");
    uint32_t last = tsGetElementById(view, 0, "last", "*");
    child = tsGetFirstChildElement(view, last, "*");
    // The lookup of "last" is the one that took a handle; without this delete the count would be
    // off by one.
    tsDeleteElementHandle(view, last);
  });
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(child, 0u);
  EXPECT_EQ(Used(), before);
}

TEST_F(TsApiTest, SpecialHandlesAndFurtherPersistentHandles) {
  // The pseudo-elements come back as the same number and are not deleted afterwards, unlike the
  // copy of a real element below.
  EXPECT_EQ(tsCreateElementHandle(view, PRULI_SYSTEM_ELEMENT),
            static_cast<uint32_t>(PRULI_SYSTEM_ELEMENT));
  EXPECT_EQ(tsCreateElementHandle(view, PRULI_APPLICATION_ELEMENT),
            static_cast<uint32_t>(PRULI_APPLICATION_ELEMENT));
  uint32_t mine = tsGetElementById(view, 0, "x", "*");
  uint32_t copy = tsCreateElementHandle(view, mine);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, mine);
  EXPECT_EQ(tsDeleteElementHandle(view, mine), 0);
  // Read after the first handle is gone, so the copy must keep the element reachable by itself.
  EXPECT_STREQ(tsGetElementId(view, copy), "x") << "independent of the first";
  EXPECT_EQ(tsDeleteElementHandle(view, copy), 0);
}

TEST_F(TsApiTest, NestedCallLeavesTheScopeOpen) {
  // The fixture is inside event processing, as a handler would be.
  uint32_t parent = tsGetParentElement(view, Id("r"), "*");
  EXPECT_STREQ(tsGetElementId(view, parent), "x");
  // The wrappers found the scope already open, so they must leave it to the handler that opened
  // it.
  EXPECT_NE(events.flags & kEventInEvent, 0u);
  EXPECT_EQ(glueGetMultithreadingMutexCount(ctx), 1) << "the fixture's own lock only";
  EXPECT_EQ(tsDeleteElementHandle(view, parent), 0);
}

// The failure value follows the return type: kPruliInvalid for a status, 0 for a handle or a
// yes/no answer, null for a pointer, and a plain return for a void call.
TEST_F(TsApiTest, NullViewFailsByResultKindWithoutCallingThrough) {
  EXPECT_EQ(tsResetView(nullptr), kPruliInvalid);
  EXPECT_EQ(tsSetElementAttributeValue(nullptr, 3, "fill", "red"), kPruliInvalid);
  EXPECT_EQ(tsGetElementById(nullptr, 0, "r", "*"), 0u);
  EXPECT_EQ(tsGetViewId(nullptr), nullptr);
  EXPECT_EQ(tsIsPointerEvent(nullptr, 6), 0);
  tsFreeMemory(nullptr, nullptr);
  // A zeroed view is not null but has no context, and must be refused in the same way.
  svgml orphan{};
  EXPECT_EQ(tsUnloadView(&orphan), kPruliInvalid);
  // The count is still the fixture's one, so no failed call left a lock behind.
  EXPECT_EQ(glueGetMultithreadingMutexCount(ctx), 1);
}

}  // namespace
