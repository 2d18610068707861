// The runtime's containers and ownership helpers.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "chre/util/array_queue.h"
#include "chre/util/atomic_spsc_queue.h"
#include "chre/util/buffer.h"
#include "chre/util/dynamic_vector.h"
#include "chre/util/fixed_size_blocking_queue.h"
#include "chre/util/fixed_size_vector.h"
#include "chre/util/optional.h"
#include "chre/util/priority_queue.h"
#include "chre/util/singleton.h"
#include "chre/util/unique_ptr.h"
#include "chre_test/firmware_doubles.h"
#include "gtest/gtest.h"

namespace {

// Counts live instances, to prove elements are destroyed exactly once.
struct Tracked {
  // One count for all instances. SetUp() sets it to zero, so each test starts afresh.
  static inline int live = 0;
  int value;
  explicit Tracked(int v = 0) : value(v) { ++live; }
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  // A moved-from object is still alive and still counted, so a container that moves an element
  // must also destroy the source or the count stays above zero.
  Tracked(Tracked&& other) : value(other.value) { ++live; }
  // Assignment neither creates nor ends an object, so the count is left alone.
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) = default;
  ~Tracked() { --live; }
  bool operator==(const Tracked& other) const { return value == other.value; }
};

class UtilTest : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::live = 0; }
  void TearDown() override {
    // A test that stops early at a failed ASSERT may leave allocations set to fail, so they are
    // allowed again here.
    chre_test::AllowMainHeap();
    // The test body's locals are gone by now, so anything but 0 means an element was leaked or
    // destroyed twice.
    EXPECT_EQ(Tracked::live, 0);
  }
};

using UtilDeathTest = UtilTest;

TEST_F(UtilTest, ArrayQueueOfOneKicksOutItsElement) {
  chre::ArrayQueue<Tracked, 1> queue;
  EXPECT_TRUE(queue.push(Tracked(1)));
  // A plain push into a full queue is refused and leaves the old element, while kick_push() below
  // drops the oldest to make room.
  EXPECT_FALSE(queue.push(Tracked(2)));
  EXPECT_EQ(queue.front().value, 1);
  queue.kick_push(Tracked(3));
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.front().value, 3);
  EXPECT_EQ(queue.back().value, 3);
}

TEST_F(UtilTest, ArrayQueueIndexesOldestFirstAfterWrapping) {
  int storage[4];
  chre::ArrayQueueExt<int> external(storage, 4);
  chre::ArrayQueue<Tracked, 4> queue;
  for (int i = 0; i < 4; ++i) {
    queue.push(Tracked(i));
    external.push(i);
  }
  // Popping 0 and 1 frees two of the four places for 4 and 5, so the queue holds 2, 3, 4, 5 and
  // index i gives i + 2.
  queue.pop();
  queue.pop();
  queue.push(Tracked(4));
  queue.push(Tracked(5));
  // The external queue is full with 0 to 3, so this drops the 0 and leaves 1 to 4.
  external.kick_push(4);
  ASSERT_EQ(queue.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(queue[i].value, static_cast<int>(i) + 2);
  EXPECT_EQ(external[0], 1);
  EXPECT_EQ(external[3], 4);
  queue.pop_back();
  EXPECT_EQ(queue.back().value, 4);
  queue.clear();
  EXPECT_TRUE(queue.empty());
  // Both pops on an empty queue must simply return, without destroying an element that is not
  // there; the live count would show it.
  queue.pop();  // nothing to pop
  queue.pop_back();
}

TEST_F(UtilTest, FixedSizeVectorEraseKeepsOrder) {
  chre::FixedSizeVector<Tracked, 3> vector;
  vector.emplace_back(1);
  vector.emplace_back(2);
  vector.emplace_back(3);
  EXPECT_TRUE(vector.full());
  vector.erase(0);
  ASSERT_EQ(vector.size(), 2u);
  EXPECT_EQ(vector[0].value, 2);
  EXPECT_EQ(vector[1].value, 3);
  // Growing fills the new place with a default Tracked, whose value is 0.
  vector.resize(3);
  EXPECT_EQ(vector.back().value, 0);
  // Shrinking from 3 to 1 destroys the two elements at the end, which leaves one live.
  vector.resize(1);
  EXPECT_EQ(Tracked::live, 1);
}

TEST_F(UtilTest, DynamicVectorDoublesAndSurvivesAFailedGrowth) {
  chre::DynamicVector<Tracked> vector;
  std::vector<size_t> capacities;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(vector.emplace_back(i));
    capacities.push_back(vector.capacity());
  }
  // Capacity grows only when the vector is full: pushes 1, 2, 3 and 5 take it to 1, 2, 4 and 8,
  // and push 4 still fits.
  EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8}));
  while (vector.size() < 8) vector.emplace_back(static_cast<int>(vector.size()));

  // The vector is full at 8 of 8, so the next push has to allocate, and that allocation now fails.
  // Size, capacity and values must all come through unchanged.
  chre_test::FailMainHeapAfter(0);
  EXPECT_FALSE(vector.push_back(Tracked(99)));
  EXPECT_FALSE(vector.reserve(100));
  chre_test::AllowMainHeap();
  ASSERT_EQ(vector.size(), 8u);
  EXPECT_EQ(vector.capacity(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(vector[i].value, static_cast<int>(i));

  // Growing while pushing one of its own elements.
  ASSERT_TRUE(vector.push_back(vector[3]));
  EXPECT_EQ(vector.back().value, 3);
  vector.erase(0);
  EXPECT_EQ(vector[0].value, 1);
  // After the erase the values run 1, 2, 3, 4, 5, 6, 7, 3, which puts 5 at index 4. A value that
  // is not found gives size().
  EXPECT_EQ(vector.find(Tracked(5)), 4u);
  EXPECT_EQ(vector.find(Tracked(42)), vector.size());
  vector.swap(0, 1);
  EXPECT_EQ(vector[0].value, 2);
}

TEST_F(UtilTest, DynamicVectorOfPlainValuesGrowsByteWise) {
  chre::DynamicVector<uint16_t> vector;
  for (uint16_t i = 0; i < 9; ++i) ASSERT_TRUE(vector.push_back(i));
  // Ten elements now, 0 to 8 and another 0. Erasing index 1 moves the rest down, so 2 follows the
  // first 0 and the last element is still 0.
  ASSERT_TRUE(vector.push_back(vector[0]));
  vector.erase(1);
  EXPECT_EQ(vector.size(), 9u);
  EXPECT_EQ(vector[1], 2);
  EXPECT_EQ(vector.back(), 0);
  chre::DynamicVector<uint16_t> moved(std::move(vector));
  EXPECT_EQ(moved.size(), 9u);
  // The move takes the contents along and must leave the source empty.
  EXPECT_TRUE(vector.empty());
}

TEST_F(UtilTest, PriorityQueueWithGreaterPutsTheSmallestOnTopInArrivalOrder) {
  struct Item {
    int key;
    int order;
    bool operator>(const Item& other) const { return key > other.key; }
  };
  // std::greater turns the order round, so the smallest key is on top. The order field records
  // arrival, to tell equal keys apart.
  chre::PriorityQueue<Item, std::greater<Item>> queue;
  const int keys[] = {5, 1, 3, 1, 4, 1, 2};
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(queue.push(Item{keys[i], i}));
  // Removing from the middle keeps the heap.
  for (size_t i = 0; i < queue.size(); ++i) {
    if (queue[i].key == 4) {
      // The loop walks the queue in its internal order, not sorted, and stops at once because a
      // removal may shift other elements.
      queue.remove(i);
      break;
    }
  }
  std::vector<int> popped_keys;
  std::vector<int> ones;
  while (!queue.empty()) {
    popped_keys.push_back(queue.top().key);
    if (queue.top().key == 1) ones.push_back(queue.top().order);
    queue.pop();
  }
  EXPECT_EQ(popped_keys, (std::vector<int>{1, 1, 1, 2, 3, 5}));
  // The three 1s were pushed at positions 1, 3 and 5, so the first one out must carry order 1.
  EXPECT_EQ(ones.front(), 1);  // the oldest of the equal keys first
}

TEST_F(UtilTest, UniquePtrOwnsExactlyOnce) {
  const size_t live = chre_test::MainHeapStats().live;
  {
    chre::UniquePtr<Tracked> a = chre::MakeUnique<Tracked>(7);
    ASSERT_FALSE(a.isNull());
    chre::UniquePtr<Tracked> b = std::move(a);
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(b->value, 7);
    // Replaces the owned object: the 7 is destroyed and the 8 created, so one instance is live.
    b.emplace(8);
    EXPECT_EQ(Tracked::live, 1);
    // Gives up ownership without destroying the object; c takes over the raw pointer and its
    // reset() ends it.
    Tracked* raw = b.release();
    chre::UniquePtr<Tracked> c(raw);
    c.reset();
    EXPECT_TRUE(c.isNull());
    auto zero = chre::MakeUniqueZeroFill<int>();
    EXPECT_EQ(*zero, 0);
    auto array = chre::MakeUniqueArray<char[]>(16);
    array[15] = 'x';
    chre_test::FailMainHeapAfter(0);
    // When the allocation fails, the result is null and no Tracked is constructed.
    EXPECT_TRUE(chre::MakeUnique<Tracked>(1).isNull());
    chre_test::AllowMainHeap();
  }
  // Compared after the block, when every owner has gone, so any allocation not given back would
  // show up.
  EXPECT_EQ(chre_test::MainHeapStats().live, live);
}

TEST_F(UtilDeathTest, ResettingAUniquePtrToItsOwnObjectIsFatal) {
  auto a = chre::MakeUnique<Tracked>(1);
  // Resetting to its own object would delete it and then keep a dangling pointer, so the check
  // stops the program. That happens in the child process, and a still owns its object here.
  EXPECT_DEATH(a.reset(a.get()), "object == nullptr \\|\\| mObject != object");
  a.reset();
}

TEST_F(UtilTest, SingletonKeepsTheFirstObject) {
  using Single = chre::Singleton<std::string>;
  Single::init("first");
  // A second init() while an object exists has no effect. Only after deinit() can a new one be
  // made, as with the third below.
  Single::init("second");
  EXPECT_EQ(*Single::get(), "first");
  Single::deinit();
  EXPECT_FALSE(Single::isInitialized());
  Single::init("third");
  EXPECT_EQ(*Single::get(), "third");
  Single::deinit();
}

TEST_F(UtilTest, OptionalAssignmentCopiesValueAndFlag) {
  chre::Optional<Tracked> a(Tracked(3));
  chre::Optional<Tracked> empty;
  EXPECT_TRUE(a.has_value());
  chre::Optional<Tracked> b;
  b = a;
  EXPECT_EQ(b->value, 3);
  // Assigning an empty optional must destroy the value held, not just clear the flag; the live
  // count in TearDown() covers this.
  b = empty;
  EXPECT_FALSE(b.has_value());
  a = std::move(empty);
  EXPECT_FALSE(a.has_value());
}

TEST_F(UtilTest, BufferWrapsOrOwnsACopy) {
  const size_t live = chre_test::MainHeapStats().live;
  uint16_t data[3] = {1, 2, 3};
  {
    chre::Buffer<uint16_t> buffer;
    // Wrapping refers to the caller's array and copies nothing, whereas copy_array() allocates, so
    // the data pointer changes.
    buffer.wrap(data, 3);
    EXPECT_EQ(buffer.data(), data);
    ASSERT_TRUE(buffer.copy_array(data, 3));
    EXPECT_NE(buffer.data(), data);
    EXPECT_EQ(buffer.size(), 3u);
    EXPECT_EQ(buffer.data()[2], 3);
    // Copying nothing is a success even from a null pointer, and it leaves the buffer empty.
    EXPECT_TRUE(buffer.copy_array(nullptr, 0));
    EXPECT_EQ(buffer.size(), 0u);
    chre_test::FailMainHeapAfter(0);
    // A failed allocation is reported as false, and the buffer stays empty instead of claiming 3
    // elements.
    EXPECT_FALSE(buffer.copy_array(data, 3));
    chre_test::AllowMainHeap();
    EXPECT_EQ(buffer.size(), 0u);
    // Leaves the buffer owning memory at the end of the block, so that its destructor has
    // something to free before the check below.
    ASSERT_TRUE(buffer.copy_array(data, 2));
  }
  EXPECT_EQ(chre_test::MainHeapStats().live, live);
}

TEST_F(UtilTest, AtomicSpscQueueHandsElementsAcrossThreadsInOrder) {
  // A capacity of 3 against 20000 elements forces the positions round the storage thousands of
  // times.
  chre::AtomicSpscQueue<uint32_t, 3> queue;
  constexpr uint32_t kCount = 20000;
  std::thread consumer([&] {
    uint32_t expected = 0;
    while (expected < kCount) {
      // Only this thread removes elements, so once the size is not zero the front stays there
      // until the pop below.
      if (queue.size() == 0) {
        std::this_thread::yield();
        continue;
      }
      EXPECT_EQ(queue.consumer().front(), expected);
      queue.consumer().pop();
      ++expected;
    }
  });
  for (uint32_t i = 0; i < kCount;) {
    // Likewise, only this thread adds elements, so room seen here cannot vanish before the push. i
    // moves on only when an element went in.
    if (queue.size() < queue.capacity()) {
      queue.producer().push(i++);
    } else {
      std::this_thread::yield();
    }
  }
  consumer.join();
  EXPECT_EQ(queue.size(), 0u);
}

TEST_F(UtilTest, BlockingQueuePopWaitsForAPush) {
  chre::FixedSizeBlockingQueue<int, 2> queue;
  // Starts at -1, so a 5 can only have come from the pop. The test holds whether the consumer gets
  // to its pop before or after the push.
  std::atomic<int> popped{-1};
  std::thread consumer([&] { popped = queue.pop(); });
  EXPECT_TRUE(queue.push(5));
  consumer.join();
  EXPECT_EQ(popped.load(), 5);
  EXPECT_TRUE(queue.push(1));
  EXPECT_TRUE(queue.push(2));
  EXPECT_FALSE(queue.push(3));
  EXPECT_TRUE(queue.full());
  EXPECT_EQ(queue.pop(), 1);
}

// The room a producer checks against a stale copy of the consumer's position:
// after many laps of the ring the queue still holds exactly its capacity.
TEST_F(UtilTest, BlockingQueueHoldsItsCapacityAfterManyLaps) {
  chre::FixedSizeBlockingQueue<int, 5> queue;  // a ring of 8
  int next_in = 0;
  int next_out = 0;
  for (int lap = 0; lap < 7; ++lap) {
    while (queue.push(next_in)) ++next_in;
    // The inner loop pushes until it is refused, so the size must be back at 5 however far the
    // positions have moved.
    EXPECT_EQ(queue.size(), 5u);
    EXPECT_TRUE(queue.full());
    // Take a different number each lap so that the positions drift.
    for (int i = 0; i <= lap % 5; ++i) EXPECT_EQ(queue.pop(), next_out++);
    // The laps take 1, 2, 3, 4, 5, 1 and 2 elements, 18 in all, which carries the positions more
    // than twice round the ring of 8.
    EXPECT_EQ(queue.size(), static_cast<size_t>(next_in - next_out));
  }
  while (!queue.empty()) EXPECT_EQ(queue.pop(), next_out++);
  EXPECT_EQ(next_out, next_in);
}

// The high-water mark counts what was held at once, whichever pops came in
// between, and a refused push does not raise it.
TEST_F(UtilTest, BlockingQueueKeepsTheMostItHeld) {
  chre::FixedSizeBlockingQueue<int, 6> queue;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.push(i));
  EXPECT_EQ(queue.mostHeld(), 3u);
  EXPECT_EQ(queue.pop(), 0);
  EXPECT_EQ(queue.pop(), 1);
  // One element is left after the two pops, so this push and the two after it bring the queue to
  // 2, 3 and 4. Only the last goes beyond the earlier mark of 3.
  ASSERT_TRUE(queue.push(3));
  EXPECT_EQ(queue.mostHeld(), 3u);  // two held, then one more: three
  ASSERT_TRUE(queue.push(4));
  EXPECT_EQ(queue.mostHeld(), 3u);
  ASSERT_TRUE(queue.push(5));
  EXPECT_EQ(queue.mostHeld(), 4u);
  while (!queue.empty()) (void)queue.pop();
  // Starts from an empty queue and fills all 6 places, so the mark rises to 6 and the refused
  // seventh leaves it there.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(queue.push(i));
  EXPECT_FALSE(queue.push(6));
  EXPECT_EQ(queue.mostHeld(), 6u);
}

// Several producers at once: every element arrives exactly once, each
// producer's in its order, and a full queue refuses rather than overfills.
TEST_F(UtilTest, BlockingQueueTakesFromManyProducers) {
  constexpr int kProducers = 4;
  constexpr int kEach = 20000;
  chre::FixedSizeBlockingQueue<int, 7, 64> queue;
  std::atomic<bool> overfilled{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach;) {
        // Read while other threads push and pop, so this checks that the size stays within the
        // capacity at any moment, not just at the end.
        if (queue.size() > queue.capacity()) overfilled = true;
        // The value carries both producer and position: 45000 is element 5000 of producer 2. A
        // refused push is tried again with the same i, so nothing is skipped.
        if (queue.push(p * kEach + i)) {
          ++i;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  std::vector<int> next(kProducers, 0);
  // Pops exactly as many elements as are pushed; pop() waits when the queue is empty, so one lost
  // element would hang the test here.
  for (int n = 0; n < kProducers * kEach; ++n) {
    const int value = queue.pop();
    const int p = value / kEach;
    // Expecting the next position from each producer catches a duplicate, a gap and a swap alike.
    ASSERT_EQ(value % kEach, next[p]++) << "producer " << p;
  }
  for (std::thread& t : producers) t.join();
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(overfilled.load());
  EXPECT_LE(queue.mostHeld(), queue.capacity());
}

TEST_F(UtilDeathTest, ContainerPreconditionsAreFatal) {
  // The child runs this test again from the top in a new process, and the containers here keep
  // their state after each expected death.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  chre::FixedSizeVector<int, 1> vector;
  vector.push_back(1);
  EXPECT_DEATH(vector.push_back(2), "!full\\(\\)");
  // Index 1 equals the size, the smallest index that is out of range.
  EXPECT_DEATH(vector[1], "index < mSize");
  chre::ArrayQueue<int, 2> queue;
  EXPECT_DEATH(queue.front(), "mSize > 0");
  chre::DynamicVector<int> dynamic;
  EXPECT_DEATH(dynamic.erase(0), "index < mSize");
}

}  // namespace
