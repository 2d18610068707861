/*
 * Exercises the fixed-capacity containers, the intrusive list, the inline callables and the
 * byte-order helpers through their public interfaces. Lifetime checks rest on one shared instance
 * counter: a test zeroes it, works in an inner scope, and expects zero again once that scope has
 * destroyed its containers. The Values overloads flatten a container so that contents and order
 * are compared in one step. Death tests match the text of the failed check, so rewording a checked
 * expression in a container breaks them.
 */
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_bytes/endian.h"
#include "pw_containers/inline_deque.h"
#include "pw_containers/inline_queue.h"
#include "pw_containers/intrusive_list.h"
#include "pw_containers/vector.h"
#include "pw_function/function.h"

namespace {

// Counts live instances, to catch leaked or doubly destroyed elements.
struct Tracked {
  static inline int live = 0;
  int value;
  explicit Tracked(int v = 0) : value(v) { ++live; }
  // Copies and moves both count up, because a moved-from object still exists until its own
  // destructor runs. Assignment creates nothing and leaves the count alone.
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  Tracked(Tracked&& other) noexcept : value(other.value) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) = default;
  ~Tracked() { --live; }
  bool operator==(const Tracked& other) const { return value == other.value; }
};

std::vector<int> Values(const pw::Vector<Tracked>& v) {
  std::vector<int> out;
  for (const auto& t : v) out.push_back(t.value);
  return out;
}

TEST(Vector, InsertEraseAndResizeKeepElementsAlive) {
  Tracked::live = 0;
  {
    pw::Vector<Tracked, 6> v;
    for (int i : {1, 2, 4}) v.emplace_back(i);
    v.insert(v.begin() + 2, Tracked(3));
    v.insert(v.begin(), Tracked(0));
    EXPECT_EQ(Values(v), (std::vector<int>{0, 1, 2, 3, 4}));
    // The half-open range covers indexes 1 and 2, so the values 1 and 2 go and 3 and 4 close the
    // gap.
    v.erase(v.begin() + 1, v.begin() + 3);
    EXPECT_EQ(Values(v), (std::vector<int>{0, 3, 4}));
    v.resize(5, Tracked(9));
    EXPECT_EQ(Values(v), (std::vector<int>{0, 3, 4, 9, 9}));
    // Shrinking must destroy the three tail elements; v is the only holder here, so exactly two
    // stay alive.
    v.resize(2);
    EXPECT_EQ(Tracked::live, 2);

    // Any capacity is reachable through the capacity-free type.
    pw::Vector<Tracked>& generic = v;
    EXPECT_EQ(generic.capacity(), 6u);
    // The two elements fit a capacity of 3, and the assignment back shows that source and
    // destination capacities may differ.
    pw::Vector<Tracked, 3> copy(v);
    generic = copy;
    EXPECT_EQ(Values(v), (std::vector<int>{0, 3}));
    EXPECT_TRUE(copy == v);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(Vector, ByteVectorFromAnIteratorPair) {
  const std::array<std::byte, 3> bytes = {std::byte{1}, std::byte{2}, std::byte{3}};
  pw::Vector<std::byte, 255> v(bytes.begin(), bytes.end());
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v.max_size(), 255u);
  EXPECT_EQ(v.back(), std::byte{3});
}

TEST(VectorDeathTest, GoingPastTheCapacityIsFatal) {
  pw::Vector<int, 2> v = {1, 2};
  EXPECT_TRUE(v.full());
  // The statement dies in a child process, so v still holds its two elements for the checks that
  // follow.
  EXPECT_DEATH(v.push_back(3), "Check failed: size_ < capacity_");
  EXPECT_DEATH(v.resize(3), "Check failed: new_size <= capacity_");
  EXPECT_DEATH(v.insert(v.begin(), 0), "Check failed: size_ < capacity_");
  EXPECT_DEATH((void)v.at(2), "Check failed: index < size_");
  pw::Vector<int, 2> empty;
  EXPECT_DEATH(empty.pop_back(), "Check failed: size_ > 0");
  // The outer parentheses keep the commas from splitting the macro argument.
  EXPECT_DEATH((pw::Vector<int, 1>{1, 2}), "Check failed: size_ < capacity_");
}

// The links live in the Item base, so a list refers to nodes that the tests own instead of copying
// them.
struct Node : public pw::IntrusiveList<Node>::Item {
  explicit Node(int v) : value(v) {}
  int value;
};

std::vector<int> Values(const pw::IntrusiveList<Node>& list) {
  std::vector<int> out;
  for (const Node& n : list) out.push_back(n.value);
  return out;
}

TEST(IntrusiveList, KeepsInsertionOrderAndItemsUnlinkThemselves) {
  Node a(1), c(3);
  pw::IntrusiveList<Node> list;
  list.push_back(a);
  auto d = std::make_unique<Node>(4);
  list.push_back(*d);
  list.push_back(c);
  {
    Node b(2);
    list.insert_after(list.begin(), b);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 4, 3}));
  }
  // b went away and took itself out.
  EXPECT_EQ(Values(list), (std::vector<int>{1, 4, 3}));
  // Destroys a node from the middle of the list; its neighbours 1 and 3 must end up joined.
  d.reset();
  EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.back().value, 3);

  EXPECT_TRUE(list.remove(a));
  // The second removal finds a already unlinked and reports false instead of failing.
  EXPECT_FALSE(list.remove(a));
  // A removed item may join another list.
  pw::IntrusiveList<Node> other;
  other.push_front(a);
  EXPECT_EQ(Values(other), std::vector<int>{1});
  list.pop_front();
  EXPECT_TRUE(list.empty());
  // Releases a, which could not rejoin the first list while still linked here.
  other.clear();
  list.push_back(a);
  EXPECT_EQ(list.size(), 1u);
}

TEST(IntrusiveList, SortedInsertionWithTheIteratorBeforeTheFirstLaterItem) {
  // How a deadline-ordered list is kept: equal keys stay in arming order.
  std::vector<std::unique_ptr<Node>> nodes;
  // Declared after nodes, so it is destroyed first, while the items it links still exist.
  pw::IntrusiveList<Node> list;
  for (int v : {30, 10, 20, 10}) {
    nodes.push_back(std::make_unique<Node>(v));
    // Starting before the first element makes insertion work for an empty list and for a new
    // smallest key.
    auto previous = list.before_begin();
    // The <= steps past equal keys, so a later one lands behind them. The list grows as 30; 10 30;
    // 10 20 30; then the second 10 stops at 20 and goes in after the first 10.
    for (auto it = list.begin(); it != list.end() && it->value <= v; ++it) previous = it;
    list.insert_after(previous, *nodes.back());
  }
  EXPECT_EQ(Values(list), (std::vector<int>{10, 10, 20, 30}));
  // Compares addresses, since the values alone could not tell the two tens apart.
  EXPECT_EQ(&*list.begin(), nodes[1].get());
  // Erases the second 10 and yields the iterator to its follower.
  auto after = list.erase_after(list.begin());
  EXPECT_EQ(after->value, 20);
}

TEST(IntrusiveListDeathTest, AnItemIsInOneListAtATime) {
  Node n(1);
  pw::IntrusiveList<Node> first, second;
  first.push_back(n);
  // The check text is a regular expression, so its parentheses are escaped.
  EXPECT_DEATH(second.push_back(n), "Check failed: link->unlisted\\(\\)");
  EXPECT_DEATH(first.push_back(n), "Check failed: link->unlisted\\(\\)");
}

TEST(InlineQueue, OverwriteDropsTheOldest) {
  pw::InlineQueue<int, 3> queue;
  // The pushes of 4 and 5 find the queue full and drop 1 and 2.
  for (int i = 1; i <= 5; ++i) queue.push_overwrite(i);
  EXPECT_TRUE(queue.full());
  EXPECT_EQ(queue.front(), 3);
  EXPECT_EQ(queue[2], 5);
  std::vector<int> seen(queue.begin(), queue.end());
  EXPECT_EQ(seen, (std::vector<int>{3, 4, 5}));
  queue.pop();
  // A plain push needs a free slot, which the pop of 3 has just made.
  queue.push(6);
  seen.assign(queue.begin(), queue.end());
  EXPECT_EQ(seen, (std::vector<int>{4, 5, 6}));

  // The capacity-free type refers to any capacity.
  pw::InlineQueue<int>& generic = queue;
  EXPECT_EQ(generic.capacity(), 3u);
  EXPECT_EQ(sizeof(pw::InlineQueue<int, 3>::size_type), 2u);
}

TEST(InlineDeque, WrapsAroundBothEnds) {
  Tracked::live = 0;
  {
    pw::InlineDeque<Tracked, 4> deque;
    // The contents go 2; 1 2; 0 1 2; 0 1 2 3, which fills all four slots. Popping 0 then makes
    // room for 4 at the back.
    deque.emplace_back(2);
    deque.emplace_front(1);
    deque.emplace_front(0);
    deque.emplace_back(3);
    deque.pop_front();
    deque.emplace_back(4);
    std::vector<int> seen;
    for (const auto& t : deque) seen.push_back(t.value);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(deque.back().value, 4);
    deque.pop_back();
    EXPECT_EQ(Tracked::live, 3);
    pw::InlineDeque<Tracked, 4> copy(deque);
    EXPECT_EQ(copy[0].value, 1);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(InlineDequeDeathTest, FullAndEmptyAreFatal) {
  pw::InlineQueue<int, 1> queue;
  queue.push(1);
  EXPECT_DEATH(queue.push(2), "Check failed: !full\\(\\)");
  EXPECT_DEATH((void)queue[1], "Check failed: index < count_");
  pw::InlineDeque<int, 2> deque;
  EXPECT_DEATH(deque.pop_front(), "Check failed: !empty\\(\\)");
}

TEST(Function, HoldsCallablesInlineAndMovesThem) {
  int calls = 0;
  pw::Function<int(int)> add = [&calls](int v) {
    ++calls;
    return v + 1;
  };
  EXPECT_EQ(add(1), 2);
  pw::Function<int(int)> moved = std::move(add);
  // Moving clears the source's operations pointer, which is what the bool conversion tests.
  EXPECT_FALSE(add);
  EXPECT_EQ(moved(5), 6);
  EXPECT_EQ(calls, 2);

  // Move-only captures, and a larger inline size for bigger captures.
  auto owned = std::make_unique<int>(7);
  // The two captures exceed the default one-pointer storage of pw::Function. calls is captured by
  // reference and is 2 by now, so the result is 7 + 2.
  fit::function<int(), 4 * sizeof(void*)> f = [p = std::move(owned), &calls] { return *p + calls; };
  EXPECT_EQ(f(), 9);

  int (*plain)(int) = nullptr;
  // A null function pointer is not stored, so the function is empty rather than holding a target
  // that cannot be called.
  pw::Function<int(int)> from_null = plain;
  EXPECT_TRUE(from_null == nullptr);
}

TEST(Function, CallbackRunsOnceAndReleasesItsCapture) {
  auto shared = std::make_shared<int>(3);
  pw::Callback<int(), sizeof(std::shared_ptr<int>)> callback = [shared] { return *shared; };
  EXPECT_EQ(shared.use_count(), 2);
  // The call saves its result, then destroys the stored lambda, so the use count drops while
  // callback itself is still in scope.
  EXPECT_EQ(callback(), 3);
  EXPECT_FALSE(callback);
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(FunctionDeathTest, CallingAnEmptyFunctionIsFatal) {
  pw::Function<void()> empty;
  EXPECT_DEATH(empty(), "Check failed: ops_ != nullptr");
}

TEST(Endian, ConvertsAndReadsInEitherOrder) {
  struct Case {
    std::endian order;
    std::array<std::byte, 4> bytes;
  };
  const Case cases[] = {
      {std::endian::little, {std::byte{0x78}, std::byte{0x56}, std::byte{0x34}, std::byte{0x12}}},
      {std::endian::big, {std::byte{0x12}, std::byte{0x34}, std::byte{0x56}, std::byte{0x78}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pw::bytes::CopyInOrder(c.order, uint32_t{0x12345678}), c.bytes);
    EXPECT_EQ(pw::bytes::ReadInOrder<uint32_t>(c.order, pw::ConstByteSpan(c.bytes)), 0x12345678u);
  }
  // On a little-endian host the conversion swaps the bytes, so the expected number depends on the
  // host.
  EXPECT_EQ(pw::bytes::ConvertOrderTo(std::endian::big, uint16_t{0x0102}),
            std::endian::native == std::endian::big ? 0x0102 : 0x0201);
  // Low byte first, the bytes form 0xFFFE, which is -2 as a signed 16-bit value.
  EXPECT_EQ(pw::bytes::ReadInOrder<int16_t>(std::endian::little, "\xfe\xff"), -2);
}

}  // namespace
