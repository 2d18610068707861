/*
 * Runs the block allocators and their wrappers on small in-memory regions and checks placement,
 * merging, contents and counters. Returned pointers are turned into region offsets, and the block
 * chain is walked; a chain that is back to one block shows that the memory was returned and
 * merged. Wrappers are stacked on first-fit allocators, so a region is declared before the
 * allocator that carves it, and that one before its wrapper.
 */
#include <array>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "pw_allocator/bucket_allocator.h"
#include "pw_allocator/fallback_allocator.h"
#include "pw_allocator/first_fit.h"
#include "pw_allocator/synchronized_allocator.h"
#include "pw_allocator/tracking_allocator.h"
#include "pw_allocator/unique_ptr.h"
#include "pw_sync/mutex.h"

namespace pw::allocator {
namespace {

// A block costs this much on top of its usable bytes, so the expected offsets and sizes below add
// it.
constexpr size_t kH = Block::kHeaderSize;

// Usable bytes of a block for a request of `size` bytes.
constexpr size_t Inner(size_t size) {
  // Rounds up as the allocator does: with 16-byte block alignment 60 becomes 64, 100 becomes 112
  // and 200 becomes 208.
  return (size + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
}

template <size_t kSize>
struct Region {
  // The alignment keeps Init from trimming the start of the array, so offset 0 is the first
  // block's header and the block sizes add up to kSize.
  alignas(64) std::array<std::byte, kSize> bytes{};
  ByteSpan span() { return ByteSpan(bytes.data(), bytes.size()); }
  size_t OffsetOf(const void* ptr) const {
    return static_cast<size_t>(static_cast<const std::byte*>(ptr) - bytes.data());
  }
};

std::vector<BlockInfo> Blocks(const BlockAllocator& allocator) {
  std::vector<BlockInfo> blocks;
  // A failed walk is reported without ending the test, and the blocks visited until then are still
  // returned.
  EXPECT_EQ(allocator.WalkBlocks([&](const BlockInfo& info) { blocks.push_back(info); }),
            OkStatus());
  return blocks;
}

TEST(FirstFitAllocator, SmallRequestsFromTheEndLargeFromTheStart) {
  struct Case {
    size_t threshold;
    size_t size;
    bool from_end;
  };
  // The comparison with the threshold is strict: 255 goes to the end and 256 to the start. A
  // threshold of 0 turns placement at the end off, so even 8 bytes go to the start.
  for (const Case& c : {Case{256, 64, true}, Case{256, 255, true}, Case{256, 256, false},
                        Case{256, 1000, false}, Case{0, 8, false}}) {
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " size " << c.size);
    Region<4096> region;
    FirstFitAllocator allocator(region.span(), c.threshold);
    void* ptr = allocator.Allocate(Layout(c.size));
    ASSERT_NE(ptr, nullptr);
    if (c.from_end) {
      // The rounded space must end exactly at the region's end: 255 bytes take 256, so the pointer
      // is at offset 4096 - 256 = 3840.
      EXPECT_EQ(region.OffsetOf(ptr) + Inner(c.size), region.bytes.size());
    } else {
      EXPECT_EQ(region.OffsetOf(ptr), kH);
    }
  }
}

// An object made by an allocator goes back to it when its owner ends, also
// when owned through its base class.
TEST(UniquePtr, DestroysAndFreesThroughTheBaseAndMoves) {
  struct Base {
    virtual ~Base() = default;
  };
  struct Derived : Base {
    explicit Derived(int* count) : destroyed(count) {}
    ~Derived() override { ++*destroyed; }
    int* destroyed;
    uint64_t payload[16] = {};
  };
  Region<1024> region;
  FirstFitAllocator allocator(region.span());
  int destroyed = 0;
  void* where = nullptr;
  {
    pw::UniquePtr<Derived> made = allocator.MakeUnique<Derived>(&destroyed);
    ASSERT_TRUE(made);
    where = made.get();
    EXPECT_EQ(made.deallocator(), &allocator);
    // Moving to a base-class owner must empty the source, or both owners would destroy the object
    // when the scope ends.
    pw::UniquePtr<Base> owner(std::move(made));
    EXPECT_FALSE(made);
    pw::UniquePtr<Base> second;
    second = std::move(owner);
    // Neither move may run the destructor; it runs once, when the scope closes and the last owner
    // ends.
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  // Its memory is free again: the same request lands in the same place.
  void* again = allocator.Allocate(Layout::Of<Derived>());
  EXPECT_EQ(again, where);
  allocator.Deallocate(again);

  // The payload alone takes 16 * 8 = 128 bytes, so the object cannot fit a region of 64.
  Region<64> small;
  FirstFitAllocator tight(small.span());
  EXPECT_FALSE(tight.MakeUnique<Derived>(&destroyed)) << "no memory: an empty pointer";
}

TEST(FirstFitAllocator, SmallRequestsTakeTheHighestHoleThatFits) {
  Region<4096> region;
  FirstFitAllocator allocator(region.span(), 256);
  void* large1 = allocator.Allocate(Layout(512));
  void* large2 = allocator.Allocate(Layout(512));
  void* large3 = allocator.Allocate(Layout(512));
  // One kH is the tail's own header. The other is left over, and as it is less than the smallest
  // block it stays inside the tail, so no free block remains and the holes made below are the only
  // free space.
  void* tail = allocator.Allocate(Layout(4096 - 3 * (512 + kH) - 2 * kH));  // the rest
  ASSERT_NE(tail, nullptr);
  allocator.Deallocate(large1);
  allocator.Deallocate(large3);
  // The hole of large3 is the highest one: a small request goes to its end.
  void* small = allocator.Allocate(Layout(32));
  // The 32 usable bytes end where those of large3 ended, and the front of that hole stays free.
  EXPECT_EQ(region.OffsetOf(small) + 32, region.OffsetOf(large3) + 512);
  // A large request takes the lowest hole.
  EXPECT_EQ(allocator.Allocate(Layout(400)), large1);
  (void)large2;
}

TEST(BlockAllocator, FreedBlocksMergeWithFreeNeighbours) {
  Region<1024> region;
  FirstFitAllocator allocator(region.span());
  void* a = allocator.Allocate(Layout(64));
  void* b = allocator.Allocate(Layout(64));
  void* c = allocator.Allocate(Layout(64));
  // The blocks lie in the order a, b, c, rest, so b separates the two frees that follow.
  ASSERT_EQ(Blocks(allocator).size(), 4u);  // three used and the free rest
  allocator.Deallocate(a);
  allocator.Deallocate(c);  // merges with the free rest
  // The block of a has no block before it and a used one behind it, so it stays a hole of its own.
  EXPECT_EQ(Blocks(allocator).size(), 3u);
  allocator.Deallocate(b);  // merges with both neighbours
  const auto blocks = Blocks(allocator);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_FALSE(blocks[0].used);
  // The headers of the merged blocks became free space again, so the single block spans the whole
  // region.
  EXPECT_EQ(blocks[0].outer_size, 1024u);
}

TEST(BlockAllocator, AlignedRequestsAtBothEnds) {
  // A threshold of 0 places both requests low, while 4096 exceeds both sizes and places them high,
  // so both ways of aligning are covered.
  for (size_t threshold : {0u, 4096u}) {
    Region<4096> region;
    FirstFitAllocator allocator(region.span(), threshold);
    void* first = allocator.Allocate(Layout(8));
    // An alignment of 256 is coarser than that of a block, so the allocator may have to leave a
    // gap in front, which must be a valid free block.
    void* aligned = allocator.Allocate(Layout(100, 256));
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
    std::memset(aligned, 0xAB, 100);
    allocator.Deallocate(first);
    allocator.Deallocate(aligned);
    // Any gap left for the alignment has to merge back as well, or more than one block would
    // remain.
    EXPECT_EQ(Blocks(allocator).size(), 1u);
  }
}

TEST(BlockAllocator, RefusesWhatDoesNotFit) {
  Region<256> region;
  FirstFitAllocator allocator(region.span());
  EXPECT_EQ(allocator.Allocate(Layout(0)), nullptr);
  EXPECT_EQ(allocator.Allocate(Layout(8, 3)), nullptr);  // not a power of two
  EXPECT_EQ(allocator.Allocate(Layout(256)), nullptr);   // the header needs room too
  // This takes the whole region as one block, which leaves nothing for even the single byte asked
  // for next.
  EXPECT_NE(allocator.Allocate(Layout(256 - kH)), nullptr);
  EXPECT_EQ(allocator.Allocate(Layout(1)), nullptr);
}

TEST(BlockAllocator, ResizeInPlaceAndReallocateCopies) {
  Region<1024> region;
  FirstFitAllocator allocator(region.span());
  auto* a = static_cast<uint8_t*>(allocator.Allocate(Layout(64)));
  for (int i = 0; i < 64; ++i) a[i] = static_cast<uint8_t>(i);
  // Growth takes over the free block behind and gives back what is not needed, so the usable size
  // becomes 200 rounded up and not the whole rest.
  EXPECT_TRUE(allocator.Resize(a, 200));  // grows into the free rest
  EXPECT_EQ(allocator.GetAllocatedLayout(a).value().size(), Inner(200));
  // The cut-off tail joins the free space, which is why the next request lands directly behind the
  // 32 bytes.
  EXPECT_TRUE(allocator.Resize(a, 32));
  void* b = allocator.Allocate(Layout(64));  // right behind a
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(allocator.Resize(a, 64));  // b is in the way
  // Growth in place is blocked by b, so this has to allocate a new block, copy and free the old
  // one.
  auto* moved = static_cast<uint8_t*>(allocator.Reallocate(a, Layout(100)));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  // Only 32 bytes are compared because the earlier shrink made that the old size, and the copy
  // takes the lesser of 32 and 100.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(moved[i], i);
  auto* smaller = static_cast<uint8_t*>(allocator.Reallocate(moved, Layout(16)));
  EXPECT_EQ(smaller, moved);                                     // shrinks in place
  EXPECT_EQ(allocator.Reallocate(smaller, Layout(0)), nullptr);  // frees
  EXPECT_EQ(allocator.Reallocate(b, Layout(4096)), nullptr);     // too large: b is kept
  // Both the attempt in place and the new allocation failed before anything was copied or freed,
  // so b still has its size.
  EXPECT_EQ(allocator.GetAllocatedLayout(b).value().size(), 64u);
}

TEST(BlockAllocator, WalkReportsOverwrittenHeaders) {
  Region<1024> region;
  FirstFitAllocator allocator(region.span());
  auto* a = static_cast<std::byte*>(allocator.Allocate(Layout(64)));
  ASSERT_NE(allocator.Allocate(Layout(64)), nullptr);
  // The header of a itself is untouched. The walk stops there already, because the size that the
  // next header records for a no longer matches.
  std::memset(a, 0x5A, 64 + kH);  // runs over the next block's header
  EXPECT_EQ(allocator.WalkBlocks([](const BlockInfo&) {}), Status::DataLoss());
}

TEST(BlockAllocatorDeathTest, BadFreesAreFatal) {
  Region<1024> region;
  FirstFitAllocator allocator(region.span());
  auto* a = static_cast<std::byte*>(allocator.Allocate(Layout(64)));
  // An offset of 8 is no multiple of a 16-byte block alignment, so the pointer is refused before a
  // header is read. The death test runs in a child process, so a stays allocated here.
  EXPECT_DEATH(allocator.Deallocate(a + 8), "Check failed: block != nullptr");
  int outside = 0;
  EXPECT_DEATH(allocator.Deallocate(&outside), "not an allocated block");
  allocator.Deallocate(a);
  // The first free cleared the used flag, and that is how the second one is noticed.
  EXPECT_DEATH(allocator.Deallocate(a), "not an allocated block");
}

TEST(BucketAllocator, SmallRequestsReuseSmallHoles) {
  Region<2048> region;
  BucketAllocator buckets(region.span());
  void* big_hole = buckets.Allocate(Layout(256));
  // The two kept blocks stay in use between the holes; without them the freed blocks would merge
  // with each other or with the free rest.
  void* keep1 = buckets.Allocate(Layout(16));
  void* small_hole = buckets.Allocate(Layout(32));
  void* keep2 = buckets.Allocate(Layout(16));
  buckets.Deallocate(big_hole);
  buckets.Deallocate(small_hole);
  // The lowest hole that fits is the big one; the bucket allocator takes the
  // small one.
  EXPECT_EQ(buckets.Allocate(Layout(24)), small_hole);
  // Only the big hole and the free rest can hold 200 bytes, and the hole has the lower address, so
  // it wins even if both share a bucket.
  EXPECT_EQ(buckets.Allocate(Layout(200)), big_hole);
  // A bucket's limit is inclusive: 32 is still in the first one and 33 opens the second. Sizes
  // beyond the limits share the last bucket.
  EXPECT_EQ(BucketAllocator::BucketOf(32), 0u);
  EXPECT_EQ(BucketAllocator::BucketOf(33), 1u);
  EXPECT_EQ(BucketAllocator::BucketOf(1 << 20), BucketAllocator::kNumBuckets - 1);
  (void)keep1;
  (void)keep2;
}

TEST(TrackingAllocator, CountsAndNames) {
  Region<1024> region;
  FirstFitAllocator blocks(region.span());
  TrackingAllocator parent("Parent Pool", blocks);
  // The child draws on the parent, so its requests show up in the counters of both.
  TrackingAllocator child("Child", parent);
  EXPECT_STREQ(parent.name(), "Parent Pool");
  ASSERT_NE(parent.metric_group().children(), nullptr);
  EXPECT_STREQ(parent.metric_group().children()->name(), "Child");

  void* a = child.Allocate(Layout(60));
  void* b = parent.Allocate(Layout(100));
  // Usable sizes are counted, not requested ones: with 16-byte alignment the child holds 64 and
  // the parent 64 + 112 = 176.
  EXPECT_EQ(child.allocated_bytes(), Inner(60));
  EXPECT_EQ(parent.allocated_bytes(), Inner(60) + Inner(100));
  EXPECT_EQ(parent.num_allocations(), 2u);
  EXPECT_EQ(child.Allocate(Layout(4096)), nullptr);
  EXPECT_EQ(child.num_failures(), 1u);
  // The request passed through the parent before it failed, so it is a failure at both levels.
  EXPECT_EQ(parent.num_failures(), 1u);

  a = child.Reallocate(a, Layout(200));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(child.allocated_bytes(), Inner(200));
  EXPECT_EQ(child.num_reallocations(), 1u);
  child.Deallocate(a);
  parent.Deallocate(b);
  EXPECT_EQ(child.allocated_bytes(), 0u);
  EXPECT_EQ(parent.allocated_bytes(), 0u);
  EXPECT_EQ(child.peak_allocated_bytes(), Inner(200));
  // The peak holds the new size of a next to b. Had the old copy been counted during the
  // reallocation, it would be higher by Inner(60).
  EXPECT_EQ(parent.peak_allocated_bytes(), Inner(200) + Inner(100));
  EXPECT_EQ(child.num_deallocations(), 1u);
  // One of the two is the child's free, which passes through the parent.
  EXPECT_EQ(parent.num_deallocations(), 2u);

  std::vector<std::string> names;
  for (const metric::Metric* m = parent.metric_group().metrics(); m != nullptr; m = m->next()) {
    names.push_back(m->name());
  }
  // The list must hold exactly this many metrics, so adding or removing one in the tracking
  // allocator means changing this number.
  EXPECT_EQ(names.size(), 6u);
}

TEST(FallbackAllocator, OverflowsToTheSecondaryAndFreesToTheOwner) {
  Region<256> small;
  Region<1024> large;
  FirstFitAllocator primary_blocks(small.span());
  FirstFitAllocator secondary_blocks(large.span());
  TrackingAllocator primary("primary", primary_blocks);
  TrackingAllocator secondary("secondary", secondary_blocks);
  FallbackAllocator fallback(primary, secondary);

  void* a = fallback.Allocate(Layout(128));
  // With 16-byte headers the first request takes 144 of the 256 bytes; the 112 left cannot hold
  // another 144.
  void* b = fallback.Allocate(Layout(128));  // no longer fits the primary
  EXPECT_EQ(primary.num_allocations(), 1u);
  EXPECT_EQ(secondary.num_allocations(), 1u);
  EXPECT_EQ(fallback.Query(b), OkStatus());
  // Freeing b first shows that the owner is found from the pointer and not from the order of
  // allocation.
  fallback.Deallocate(b);
  fallback.Deallocate(a);
  EXPECT_EQ(primary.num_deallocations(), 1u);
  EXPECT_EQ(secondary.num_deallocations(), 1u);
  EXPECT_EQ(primary.allocated_bytes() + secondary.allocated_bytes(), 0u);
}

TEST(SynchronizedAllocator, SharedBetweenThreads) {
  Region<16384> region;
  // Sizes run from 8 to 207, so a threshold of 64 makes the threads allocate at both ends of the
  // region.
  FirstFitAllocator blocks(region.span(), 64);
  SynchronizedAllocator<sync::Mutex, FirstFitAllocator> shared(blocks);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 500; ++i) {
        const size_t size = static_cast<size_t>(8 + (i * 37 + t * 11) % 200);
        auto* p = static_cast<uint8_t*>(shared.Allocate(Layout(size)));
        if (p == nullptr) continue;
        std::memset(p, t, size);
        // Each thread fills its block with its own number, so a block handed to two threads at
        // once can show up as a foreign byte. A failed ASSERT leaves only this thread's function.
        for (size_t k = 0; k < size; ++k) ASSERT_EQ(p[k], t);
        shared.Deallocate(p);
      }
    });
  }
  // The threads must have ended before the walk, or blocks still in use would spoil the count.
  for (auto& thread : threads) thread.join();
  auto borrowed = shared.Borrow();
  EXPECT_EQ(Blocks(*borrowed).size(), 1u);
}

}  // namespace
}  // namespace pw::allocator
