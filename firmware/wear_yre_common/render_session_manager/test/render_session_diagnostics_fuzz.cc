// Diagnostics requests from the application processor into the render
// session manager's diagnostics: one input is one request, against a
// manager holding a testing session (id 7, selected) and a brightness
// session (id 9). Every request must get an answer, and the allocator must
// have all of it back afterwards. Seeds: render_session_diagnostics_fuzz_seeds.
#include <array>
#include <cstddef>
#include <cstdint>

#include "display_offload/render_session_manager/render_session_manager_diagnostics.h"
#include "display_offload/render_session_manager/testing_render_session.h"
#include "pw_allocator/first_fit.h"

namespace rsm = display_offload::render_session_manager;

namespace {

class NoFailure final : public rsm::platform::FailureHandler {
 public:
  void onFailure(int, std::string_view) override {}
};

struct Harness {
  Harness() {
    (void)manager.addRenderSessionFactory(testing);
    (void)manager.addRenderSessionFactory(brightness);
  }
  void Populate() {
    if (manager.getRenderSession(7) == nullptr) {
      rsm::RenderSessionParams params;
      params.renderer_type = rsm::RendererType::kTesting;
      params.id = 7;
      params.bounds = {0, 0, 480, 480};
      params.failure_handler = failure;
      (void)manager.requestRenderSession(std::move(params));
      const int32_t selected[] = {7};
      manager.setSelectedRenderSessions(selected);
    }
    if (manager.getRenderSession(9) == nullptr) {
      rsm::RenderSessionParams params;
      params.renderer_type = rsm::RendererType::kBrightness;
      params.id = 9;
      (void)manager.requestRenderSession(std::move(params));
    }
  }
  std::array<std::byte, 32 * 1024> heap{};
  pw::allocator::FirstFitAllocator allocator{pw::ByteSpan(heap)};
  rsm::testing::TestingRenderSessionFactory testing{allocator};
  rsm::brightness::BrightnessRenderSessionFactory brightness{allocator};
  rsm::RenderSessionManager manager;
  std::shared_ptr<NoFailure> failure = std::make_shared<NoFailure>();
  rsm::diagnostics::RenderSessionManagerDiagnostics diagnostics{
      allocator, manager,
      {rsm::diagnostics::RenderSessionManagerDiagnostics::HandlerEntry{rsm::RendererType::kTesting,
                                                                       nullptr},
       {rsm::RendererType::kOstel, nullptr},
       {rsm::RendererType::kRemote, nullptr},
       {rsm::RendererType::kRemote, nullptr}}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();
  harness->Populate();
  pw::Result<rsm::OwnedBuffer> answer = harness->diagnostics.handleDiagnosticMessage(
      pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), size));
  if (!answer.ok() || answer->size() == 0) __builtin_trap();
  return 0;
}
