// Diagnostics requests from the application processor into the render
// session manager's diagnostics: one input is one request, against a
// manager holding a testing session (id 7, selected) and a brightness
// session (id 9), with the testing renderer's handler; what the testing
// session sends comes back into its queue (short messages, while there is
// room), so that later requests find messages to pop and echo. Every request
// must get an answer. Seeds: render_session_diagnostics_fuzz_seeds.
#include <array>
#include <cstddef>
#include <cstdint>

#include "display_offload/render_session_manager/render_session_manager_diagnostics.h"
#include "display_offload/render_session_manager/testing_render_session.h"
#include "display_offload/render_session_manager/testing_render_session_diagnostics.h"
#include "pw_allocator/first_fit.h"

namespace rsm = display_offload::render_session_manager;

namespace {

class NoFailure final : public rsm::platform::FailureHandler {
 public:
  void onFailure(int, std::string_view) override {}
};

// Sends a testing session's messages back to it.
class Loopback final : public rsm::platform::MessageSender {
 public:
  void sendMessage(rsm::OwnedBuffer header, size_t, rsm::OwnedBuffer payload, size_t) override {
    constexpr size_t kLongest = 256;
    if (session == nullptr || session->getReceivedMessageQueue().full() ||
        header.size() + payload.size() > kLongest) {
      return;
    }
    (void)session->receiveMessage(rsm::MessageContext(std::move(header), std::move(payload)));
  }
  rsm::testing::TestingRenderSession* session = nullptr;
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
      rsm::Owned<Loopback> sender = rsm::New<Loopback>(allocator);
      Loopback* loopback = sender.get();
      params.message_sender = rsm::Owned<rsm::platform::MessageSender>(
          sender.release(), rsm::AllocatorDeleter{&allocator});
      (void)manager.requestRenderSession(std::move(params));
      loopback->session =
          static_cast<rsm::testing::TestingRenderSession*>(manager.getRenderSession(7).get());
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
  std::array<std::byte, 64 * 1024> heap{};
  pw::allocator::FirstFitAllocator allocator{pw::ByteSpan(heap)};
  rsm::testing::TestingRenderSessionFactory testing{allocator};
  rsm::brightness::BrightnessRenderSessionFactory brightness{allocator};
  rsm::RenderSessionManager manager;
  std::shared_ptr<NoFailure> failure = std::make_shared<NoFailure>();
  rsm::diagnostics::DiagnosticTestingRenderSession testing_handler{allocator};
  rsm::diagnostics::RenderSessionManagerDiagnostics diagnostics{
      allocator,
      manager,
      {rsm::diagnostics::RenderSessionManagerDiagnostics::HandlerEntry{rsm::RendererType::kTesting,
                                                                       &testing_handler},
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
