// The GPU wrapper over the kit stand-in and the HAL simulator, the kit's
// memory hooks, the allocators with statistics and the text libraries'
// memory hooks.

#include <cstring>
#include <vector>

#include <ft2build.h>
#include FT_SYSTEM_H

#include "am_sim/trng.h"
#include "gtest/gtest.h"
#include "nemagfx_sim/record.h"
#include "pw_allocator/first_fit.h"
#include "pw_log/host_sink.h"
#include "vek/graphics/allocator_with_stats.h"
#include "vek/graphics/apollo5/apollo5_gpu.h"
#include "vek/graphics/apollo5/nema_graphic_buffer.h"
#include "vek/graphics/apollo5/nema_heap.h"
#include "vek/graphics/text_allocators.h"

namespace vek::graphics {
namespace {

// Over a first-fit heap; remembers the size of every request.
class RecordingAllocator final : public pw::Allocator {
 public:
  // heap_ is declared before inner_, so the vector has its storage by the time inner_ takes a span
  // over it. Swapping the two declarations would hand the heap a span read from an unbuilt vector.
  explicit RecordingAllocator(size_t bytes)
      : heap_(bytes), inner_(pw::ByteSpan(heap_.data(), heap_.size())) {}
  std::vector<size_t> requests;
  size_t frees = 0;

 private:
  // The size is noted before the heap is asked, so a refused request is recorded too. It is the
  // size the caller passed, without the heap's own block overhead, which is why tests can compare
  // exact numbers.
  void* DoAllocate(Layout layout) override {
    requests.push_back(layout.size());
    return inner_.Allocate(layout);
  }
  void DoDeallocate(void* ptr) override {
    ++frees;
    inner_.Deallocate(ptr);
  }
  // Forwarded because the layout of a block is known to the inner heap alone; this class keeps
  // sizes but no pointers.
  pw::Result<Layout> DoGetAllocatedLayout(const void* ptr) const override {
    return inner_.GetAllocatedLayout(ptr);
  }
  std::vector<std::byte> heap_;
  pw::allocator::FirstFitAllocator inner_;
};

// The command-list heap has 256 bytes and one list of 100 bytes takes 160 of them, so a second
// list cannot fit (2 x 160 = 320) and has to fall through to the general allocator.
TEST(NemaHeapTest, CommandListsTakeTheirOwnAllocatorThenTheGeneralOne) {
  RecordingAllocator general(64 * 1024);
  RecordingAllocator command_lists(256);
  // The order in the braces matters: general allocator first, command-list allocator second. The
  // hooks are process-wide and point at these two locals until they are set again.
  apollo5::nema_heap_init({&general, &command_lists});

  void* first = nema_heap_malloc(NEMA_MEM_POOL_CL, 100);
  ASSERT_NE(first, nullptr);
  // 160 is 100 rounded up to 128, plus 32 more. The one-byte request further down fits the same
  // sum: 32 + 32 = 64.
  EXPECT_EQ(command_lists.requests, (std::vector<size_t>{160}));
  EXPECT_TRUE(general.requests.empty());
  // The caller's pointer, not just the underlying block, has to be a multiple of 32.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 32, 0u);

  // The command-list allocator is full: the next list comes from the
  // general one and goes back there.
  void* second = nema_heap_malloc(NEMA_MEM_POOL_CL, 100);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(general.requests, (std::vector<size_t>{160}));
  // The kit frees by pointer alone, so the hook has to find the owning allocator itself. The two
  // counters show that each block went back to where it came from.
  nema_heap_free(second);
  EXPECT_EQ(general.frees, 1u);
  EXPECT_EQ(command_lists.frees, 0u);
  nema_heap_free(first);
  EXPECT_EQ(command_lists.frees, 1u);

  // A request for zero bytes yields null, not a block of bookkeeping alone.
  EXPECT_EQ(nema_heap_malloc(NEMA_MEM_POOL_ASSETS, 0), nullptr);
  void* asset = nema_heap_malloc(NEMA_MEM_POOL_FB, 1);
  EXPECT_EQ(general.requests.back(), 64u);
  nema_heap_free(asset);
  // The hooks outlive this function, so they are detached before the two local allocators are
  // destroyed.
  apollo5::nema_heap_init({});
}

// A kit call's numeric arguments.
std::vector<double> Args(const nemagfx_sim::Call& call) {
  // The length comes from the recorded call, so comparing with an expected list also fails when a
  // call has too many or too few arguments.
  return std::vector<double>(call.args, call.args + call.argCount);
}

// Member order matters: gpu_ is built from the addresses of the allocators, info_ and the stencil
// bytes. It is declared last so that they exist before it and are destroyed after it.
class GpuTest : public ::testing::Test {
 protected:
  // The simulator's record is global; without the reset, the exact call and submission counts
  // below would include those of earlier tests.
  void SetUp() override { nemagfx_sim::Reset(); }
  void TearDown() override { apollo5::nema_heap_init({}); }

  // One mebibyte is a limit the tests rely on: the 2 MiB buffer and the 16,000,000-byte conversion
  // are refused because they exceed it.
  RecordingAllocator general_{1024 * 1024};
  RecordingAllocator command_lists_{64 * 1024};
  mf_services::display::StaticFramebufferInfo info_{30, 18, 1};
  std::vector<uint32_t> pixels_ = std::vector<uint32_t>(30 * 18);
  // 32 x 20 is the 30 x 18 frame with each side rounded up to a multiple of four.
  std::vector<uint8_t> stencil_ = std::vector<uint8_t>(32 * 20);
  apollo5::Apollo5Gpu gpu_{
      {&general_, &command_lists_},
      nullptr,
      info_,
      0,
      nema_buffer_t{stencil_.data(), reinterpret_cast<uintptr_t>(stencil_.data()),
                    static_cast<int32_t>(stencil_.size()), 0}};
};

// A repeated Setup is a no-op while the wrapper is set up. Teardown clears that state, so the next
// Setup initialises the kit again and the counter, which runs on across teardowns, reaches 2.
TEST_F(GpuTest, SetupInitialisesOnceAndLeavesTheGpuOff) {
  gpu_.Setup();
  gpu_.Setup();
  EXPECT_EQ(gpu_.initializations(), 1u);
  EXPECT_EQ(nemagfx_sim::CountNamed("nema_init"), 1u);
  // Setup needs no lasting power: the domain is off again afterwards and comes on when a
  // framebuffer becomes active.
  EXPECT_FALSE(am_sim::PeriphPowered(apollo5::kGpuPowerDomain));
  EXPECT_NE(gpu_.graphics_context(), nullptr);
  gpu_.Teardown();
  EXPECT_FALSE(gpu_.set_up());
  gpu_.Setup();
  EXPECT_EQ(gpu_.initializations(), 2u);
}

TEST_F(GpuTest, AFramebufferPowersTheGpuAndItsSubmissionLocksThePixels) {
  gpu_.Setup();
  pw::sync::Mutex pixel_lock;
  mf_services::display::Framebuffer framebuffer(pixels_.data(), &info_);
  // The mutex is handed over here but not taken. The wrapper keeps using it until the framebuffer
  // is cleared, so it must outlive that call.
  gpu_.SetActiveFramebuffer(&framebuffer, &pixel_lock);
  EXPECT_TRUE(gpu_.enabled());
  EXPECT_TRUE(am_sim::PeriphPowered(apollo5::kGpuPowerDomain));
  ASSERT_NE(gpu_.GetSkSurface(), nullptr);
  EXPECT_FALSE(gpu_.framebuffer_locked());
  // Enabling again changes nothing.
  const size_t reinits = nemagfx_sim::CountNamed("nema_reinit");
  EXPECT_TRUE(gpu_.Enable());
  EXPECT_EQ(nemagfx_sim::CountNamed("nema_reinit"), reinits);

  // Submitting is the step that takes the pixel lock, since from then on the GPU may write the
  // pixels.
  gpu_.ExecuteSync();
  EXPECT_TRUE(gpu_.framebuffer_locked());
  EXPECT_FALSE(pixel_lock.try_lock());

  gpu_.SetActiveFramebuffer(nullptr, nullptr);
  EXPECT_FALSE(gpu_.framebuffer_locked());
  // Success here means the test now holds the mutex, hence the unlock that follows.
  EXPECT_TRUE(pixel_lock.try_lock());
  pixel_lock.unlock();
  EXPECT_FALSE(gpu_.enabled());
  EXPECT_FALSE(am_sim::PeriphPowered(apollo5::kGpuPowerDomain));
  EXPECT_EQ(gpu_.GetSkSurface(), nullptr);
}

// Powering down must not hang on releasing a lock: no work was submitted and no mutex was even
// given.
TEST_F(GpuTest, ClearingAFramebufferThatWasNeverLockedStillPowersDown) {
  gpu_.Setup();
  mf_services::display::Framebuffer framebuffer(pixels_.data(), &info_);
  gpu_.SetActiveFramebuffer(&framebuffer, nullptr);
  gpu_.SetActiveFramebuffer(nullptr, nullptr);
  EXPECT_FALSE(gpu_.enabled());
  EXPECT_FALSE(am_sim::PeriphPowered(apollo5::kGpuPowerDomain));
}

// A GPU buffer is taken once, from the kit's pool 2, and freed with its
// object.
TEST_F(GpuTest, AGraphicBufferIsTakenOnceFromPoolTwo) {
  // gpu_ is not set up in this test, so the kit's heap hooks are attached by hand. TearDown
  // detaches them.
  apollo5::nema_heap_init({&general_, &command_lists_});
  {
    apollo5::NemaGraphicBuffer buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    ASSERT_EQ(buffer.Allocate(300), pw::OkStatus());
    const auto creates = nemagfx_sim::CallsNamed("nema_buffer_create_pool");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(Args(creates[0]), (std::vector<double>{2, 300}));
    EXPECT_NE(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 300u);
    void* data = buffer.Data();
    // A second Allocate is refused before it touches anything: the pointer is unchanged and no
    // memory was freed.
    EXPECT_EQ(buffer.Allocate(10), pw::Status::AlreadyExists());
    EXPECT_EQ(buffer.Data(), data);
    EXPECT_EQ(general_.frees, 0u);
  }
  EXPECT_EQ(general_.frees, 1u) << "destroying the object frees its kit buffer";

  apollo5::NemaGraphicBuffer too_large;
  // 2 MiB cannot come from the 1 MiB general heap. The object must stay empty on failure,
  // otherwise the retry with 64 bytes would be answered with AlreadyExists.
  EXPECT_EQ(too_large.Allocate(2 * 1024 * 1024), pw::Status::ResourceExhausted());
  EXPECT_EQ(too_large.Data(), nullptr);
  EXPECT_EQ(too_large.Size(), 0u);
  EXPECT_EQ(too_large.Allocate(64), pw::OkStatus()) << "a failed allocation holds nothing";
}

// A framebuffer region copied by the GPU into a buffer of its own.
TEST_F(GpuTest, AFrameRegionIsCopiedIntoANewBufferWithTheGpuPoweredForTheCall) {
  gpu_.Setup();
  for (uint32_t y = 0; y < info_.height; ++y) {
    // Each pixel holds its own row and column, so a copy taken from the wrong place cannot match:
    // column 6 of row 2 is 0x020640.
    for (uint32_t x = 0; x < info_.width; ++x)
      pixels_[y * info_.width + x] = (y << 16) | (x << 8) | 0x40;
  }
  mf_services::display::Framebuffer framebuffer(pixels_.data(), &info_);
  pw::sync::Mutex pixel_lock;
  // Drops the calls Setup made, so that index 0 in the checks below is the conversion's own call.
  nemagfx_sim::ClearCalls();
  auto converted =
      gpu_.ConvertFrameColorType(framebuffer, &pixel_lock, {5, 3, 0, 0}, {0, 0, 8, 4}, 1);
  ASSERT_TRUE(converted.ok()) << converted.status().str();
  mf_services::display::GraphicBuffer& buffer = **converted;
  ASSERT_EQ(buffer.Size(), 8u * 4u * 4u);
  const auto* copy = static_cast<const uint32_t*>(buffer.Data());
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      // The top byte is masked off and only the 24 colour bits are compared. Copy pixel (0,0) is
      // matched with source index 3 * 30 + 5 = 95.
      EXPECT_EQ(copy[y * 8 + x] & 0xFFFFFF, pixels_[(y + 3) * info_.width + x + 5] & 0xFFFFFF)
          << x << "," << y;
    }
  }
  EXPECT_EQ(nemagfx_sim::Submissions(), 1);
  EXPECT_EQ(nemagfx_sim::CallsNamed("nema_bind_src_tex")[0].args[1], 30)
      << "the framebuffer's row width";
  EXPECT_EQ(nemagfx_sim::CallsNamed("nema_bind_dst_tex")[0].args[4], -1) << "the kit's own stride";
  EXPECT_EQ(Args(nemagfx_sim::CallsNamed("nema_set_blend")[0]), (std::vector<double>{1, 0, 1, -1}));
  // The destination rectangle comes first, then the source origin: 8 x 4 pixels at (0,0), read
  // from (5,3).
  EXPECT_EQ(Args(nemagfx_sim::CallsNamed("nema_blit_subrect")[0]),
            (std::vector<double>{0, 0, 8, 4, 5, 3}));
  EXPECT_EQ(nemagfx_sim::CountNamed("nema_cl_destroy"), 1u);
  // The GPU was off before the call, so the conversion that powered it up also has to power it
  // down.
  EXPECT_FALSE(gpu_.enabled());
  EXPECT_FALSE(am_sim::PeriphPowered(apollo5::kGpuPowerDomain));
  EXPECT_TRUE(pixel_lock.try_lock()) << "the pixels are released after the blit";
  pixel_lock.unlock();

  const size_t frees = general_.frees;
  // Assigning a status destroys the held buffer at once, while the heap hooks are still attached.
  converted = pw::Status::Cancelled();
  EXPECT_EQ(general_.frees, frees + 2) << "the buffer's memory and its object go back";
}

TEST_F(GpuTest, AConversionThatCannotBeMadeIsRefusedAndLeavesThePowerAsItWas) {
  gpu_.Setup();
  mf_services::display::Framebuffer framebuffer(pixels_.data(), &info_);
  pw::log_host::ScopedCapture log;
  // The last argument picks the output format: 1 gives four bytes per pixel, 2 gives three, and 3
  // is refused before the power is touched.
  EXPECT_EQ(gpu_.ConvertFrameColorType(framebuffer, nullptr, {}, {0, 0, 8, 4}, 3).status(),
            pw::Status::InvalidArgument());
  EXPECT_FALSE(am_sim::PeriphPowered(apollo5::kGpuPowerDomain));
  // 2000 x 2000 x 4 bytes: more than the kit's heap.
  EXPECT_EQ(gpu_.ConvertFrameColorType(framebuffer, nullptr, {}, {0, 0, 2000, 2000}, 1).status(),
            pw::Status::ResourceExhausted());
  EXPECT_TRUE(log.Contains("Allocate nema buffer failed."));
  // The buffer is allocated before any work is submitted, so a failure has nothing to wait for and
  // leaves the GPU off.
  EXPECT_FALSE(gpu_.enabled());
  EXPECT_EQ(nemagfx_sim::Submissions(), 0);

  // The framebuffer being drawn, already locked by the GPU: converted
  // without waiting for its own lock, and the GPU stays on for the frame.
  pw::sync::Mutex pixel_lock;
  gpu_.SetActiveFramebuffer(&framebuffer, &pixel_lock);
  gpu_.ExecuteSync();
  ASSERT_TRUE(gpu_.framebuffer_locked());
  // The GPU already holds pixel_lock, so taking it again here would block for good. The size is 4
  // x 4 x 3 = 48 bytes.
  auto converted = gpu_.ConvertFrameColorType(framebuffer, &pixel_lock, {}, {0, 0, 4, 4}, 2);
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ((*converted)->Size(), 4u * 4u * 3u);
  EXPECT_TRUE(gpu_.enabled());
  EXPECT_TRUE(gpu_.framebuffer_locked());
  EXPECT_FALSE(pixel_lock.try_lock());
  // Releases pixel_lock before that local is destroyed; gpu_ belongs to the fixture and lives
  // longer.
  gpu_.SetActiveFramebuffer(nullptr, nullptr);
}

TEST(AllocatorWithStatsTest, TheChainLogsEveryAllocatorThatHeldMemory) {
  std::vector<std::byte> heap(8 * 1024);
  pw::allocator::FirstFitAllocator base(pw::ByteSpan(heap.data(), heap.size()));
  AllocatorWithStats renderer("renderer", base, heap.size());
  // Allocators nest: memory asked of glyphs is taken from renderer, which takes it from base, so
  // one block counts in both.
  AllocatorWithStats glyphs("glyphs", renderer, 1024);
  AllocatorWithStats idle("idle", renderer, 1024);
  void* a = glyphs.Allocate(pw::allocator::Layout(64, 8));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(glyphs.capacity(), 1024u);
  // At least 64, not exactly, because the heap below may round a block up.
  EXPECT_GE(renderer.allocated_bytes(), 64u);
  EXPECT_EQ(glyphs.next(), nullptr);
  // A new allocator is linked in right behind its parent, so the newest comes first: renderer,
  // idle, glyphs, end.
  EXPECT_EQ(renderer.next(), &idle);
  pw::log_host::ScopedCapture log;
  // The walk passes all three but counts two, since idle never held memory and gets no log entry.
  EXPECT_EQ(renderer.LogHeapStats(), 2u);
  EXPECT_TRUE(log.Contains("\"glyphs\": { \"count\": 1,"));
  EXPECT_FALSE(log.Contains("\"idle\""));
  glyphs.Deallocate(a);
}

TEST(TextAllocatorsTest, FreeTypeTakesItsMemoryFromTheRecordsAllocator) {
  RecordingAllocator allocator(4096);
  FreeTypeAllocators freetype{&allocator};
  FT_MemoryRec_* memory = SetFreeTypeAllocator(freetype);
  EXPECT_EQ(memory->alloc(memory, 0), nullptr);
  void* block = memory->alloc(memory, 10);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "0123456789", 10);
  // The hook is told both the old size, 10, and the new one, 100; the old ten bytes must survive
  // the move.
  block = memory->realloc(memory, 10, 100, block);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "0123456789", 10), 0);
  memory->free(memory, block);
  // The first recorded request is 10, which shows that the zero-byte call never reached the
  // allocator and that no header is added to a block.
  EXPECT_EQ(allocator.requests.front(), 10u);
}

TEST(TextAllocatorsTest, HarfBuzzHooksUseTheirAllocatorAndZeroCalloc) {
  RecordingAllocator allocator(4096);
  HarfBuzzAllocators harfbuzz{&allocator};
  SetHarfBuzzAllocator(harfbuzz);
  EXPECT_EQ(hb_malloc_impl(0), nullptr);
  auto* zeroed = static_cast<uint8_t*>(hb_calloc_impl(4, 8));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(zeroed[i], 0);
  zeroed = static_cast<uint8_t*>(hb_realloc_impl(zeroed, 64));
  ASSERT_NE(zeroed, nullptr);
  hb_free_impl(zeroed);
  // One free is the old block that the growing realloc left behind, the other is the final free.
  EXPECT_EQ(allocator.frees, 2u);
}

TEST(TextAllocatorsDeathTest, ACallocWhoseSizeOverflowsStops) {
  // In this style the child process runs the test again from its start, so the allocator is
  // installed there as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RecordingAllocator allocator(4096);
  HarfBuzzAllocators harfbuzz{&allocator};
  SetHarfBuzzAllocator(harfbuzz);
  // 0x10000 x 0x10000 is 2 to the power 32, which wraps to 0 in 32 bits. Going on would return a
  // block far smaller than the caller believes it has.
  EXPECT_DEATH(hb_calloc_impl(0x10000, 0x10000), "Check failed: .*CheckedMul");
}

}  // namespace
}  // namespace vek::graphics
