// Packets from the MCU into the service object: records of a 2-byte length
// (little endian) and that many bytes, each handed to the render link's
// handler and to the display-control link's handler in turn. Sessions 1 to 4
// are requested first so that answers find them, and the display-control
// requests are made so that their answers find callbacks.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h"
#include "display_offload_service/display_offload.h"
#include "fake_transport.h"

namespace {

namespace offload = vendor::norvale_hathwick::displayoffload3;
namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;

class IgnoringCallback : public aidl_do::BnRenderSessionRequestCallback {
 public:
  ndk::ScopedAStatus onOpened(const aidl_do::RenderSessionProperties&,
                              const std::shared_ptr<aidl_do::IRenderSession>& session) override {
    session_ = session;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onOpenFailed(const std::string&, bool) override {
    return ndk::ScopedAStatus::ok();
  }
  std::shared_ptr<aidl_do::IRenderSession> session_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  offload::testing::FakeTransport::State display;
  offload::testing::FakeTransport::State render;
  auto service = ndk::SharedRefBase::make<offload::DisplayOffload>(
      std::make_unique<offload::testing::FakeTransport>(display),
      std::make_unique<offload::testing::FakeTransport>(render));
  // The panel's select file is a sink here: the answer to END_DISPLAY_CONTROL
  // must be able to hand the panel back.
  if (!service->Initialize("/dev/null")) return 0;
  auto callback = ndk::SharedRefBase::make<IgnoringCallback>();
  for (int32_t id = 1; id <= 4; ++id) {
    aidl_do::IDisplayOffload::RenderSessionParams params;
    params.sessionId = id;
    service->requestRenderSession(params, callback);
  }
  service->beginLowPowerDisplayControl(nullptr, {});
  service->endLowPowerDisplayControl(nullptr);
  service->beginLowPowerDisplayUpdates(nullptr);
  service->endLowPowerDisplayUpdates(nullptr);
  size_t offset = 0;
  while (offset + 2 <= size) {
    const size_t length = static_cast<size_t>(data[offset]) | (static_cast<size_t>(data[offset + 1]) << 8);
    offset += 2;
    if (length > size - offset) break;
    const std::span<const std::byte> packet(reinterpret_cast<const std::byte*>(data + offset), length);
    render.handler->HandleMessage(packet);
    display.handler->HandleMessage(packet);
    offset += length;
  }
  if (callback->session_) callback->session_->close();
  return 0;
}
