// The image's render target: a testing session's marker drawn through the
// GPU wrapper (the host's GPU kit) into a 3-byte framebuffer, with the
// framebuffer lock held from the GPU's submission until the frame is done.

#include "vek/device/palvine/gpu_render_target.h"

#include <cstdint>
#include <vector>

#include "display_offload/render_session_manager/render_session_manager.h"
#include "display_offload/render_session_manager/testing_render_session.h"
#include "gtest/gtest.h"
#include "nemagfx_sim/record.h"
#include "pw_allocator/first_fit.h"
#include "vek/graphics/apollo5/nema_heap.h"
#include "vek/mf_services/display/framebuffer.h"
#include "vek/mf_services/display/v3/framebuffer_lock.h"

namespace vek::device::palvine::system {
namespace {

namespace rsm = display_offload::render_session_manager;

constexpr uint32_t kSize = 200;
constexpr uint8_t kColorRgb24 = 2;

class GpuRenderTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nemagfx_sim::Reset();
    gpu_.Setup();
    ASSERT_TRUE(manager_.addRenderSessionFactory(testing_).ok());
  }
  void TearDown() override { graphics::apollo5::nema_heap_init({}); }

  // The picture element at (x, y) as 0xRRGGBB.
  uint32_t At(uint32_t x, uint32_t y) const {
    const uint8_t* p = &pixels_[(y * kSize + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }

  std::vector<std::byte> heap_ = std::vector<std::byte>(1024 * 1024);
  pw::allocator::FirstFitAllocator allocator_{pw::ByteSpan(heap_.data(), heap_.size())};
  std::vector<std::byte> list_heap_ = std::vector<std::byte>(128 * 1024);
  pw::allocator::FirstFitAllocator lists_{pw::ByteSpan(list_heap_.data(), list_heap_.size())};
  mf_services::display::StaticFramebufferInfo info_{kSize, kSize, kColorRgb24};
  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(kSize * kSize * 3);
  std::vector<uint8_t> stencil_ = std::vector<uint8_t>(kSize * kSize);
  graphics::apollo5::Apollo5Gpu gpu_{
      {&allocator_, &lists_},
      nullptr,
      info_,
      0x4000,
      nema_buffer_t{stencil_.data(), reinterpret_cast<uintptr_t>(stencil_.data()),
                    static_cast<int32_t>(stencil_.size()), 0}};
  mf_services::display::MutexFramebufferLock lock_;
  GpuRenderTarget target_{gpu_, lock_.mutex()};
  rsm::testing::TestingRenderSessionFactory testing_{allocator_};
  rsm::RenderSessionManager manager_;
};

TEST_F(GpuRenderTargetTest, ATestingSessionsMarkerLandsInTheFramebufferUnderItsLock) {
  rsm::RenderSessionParams params;
  params.renderer_type = rsm::RendererType::kTesting;
  params.id = 4;
  params.z_order = 4;
  params.bounds = {0, 0, static_cast<int>(kSize), static_cast<int>(kSize)};
  std::shared_ptr<rsm::RenderSession> session =
      manager_.requestRenderSession(std::move(params)).session;
  ASSERT_NE(session, nullptr);

  mf_services::display::Framebuffer framebuffer(pixels_.data(), &info_);
  lumet::SkCanvas* canvas = target_.Activate(&framebuffer);
  ASSERT_NE(canvas, nullptr);
  EXPECT_TRUE(gpu_.enabled());
  // Nothing submitted yet: the panel may still read the pixels.
  ASSERT_TRUE(lock_.TryLock());
  lock_.Unlock();

  session->render(*canvas);
  target_.ExecuteSync();
  EXPECT_FALSE(lock_.TryLock());  // the GPU holds the pixels
  EXPECT_EQ(At(140, 140), 0x00FFFFu);
  EXPECT_EQ(At(189, 189), 0x00FFFFu);
  EXPECT_EQ(At(139, 150), 0u);
  EXPECT_EQ(At(150, 190), 0u);
  size_t cyan = 0;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) cyan += At(x, y) == 0x00FFFFu ? 1 : 0;
  }
  EXPECT_EQ(cyan, 50u * 50u);

  target_.Deactivate();
  EXPECT_FALSE(gpu_.enabled());
  ASSERT_TRUE(lock_.TryLock());
  lock_.Unlock();
}

TEST_F(GpuRenderTargetTest, NoFramebufferIsNoCanvas) {
  EXPECT_EQ(target_.Activate(nullptr), nullptr);
  EXPECT_FALSE(gpu_.enabled());
}

}  // namespace
}  // namespace vek::device::palvine::system
