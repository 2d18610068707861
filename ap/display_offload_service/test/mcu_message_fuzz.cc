// Packets from the MCU into the service object: records of a 2-byte length
// (little endian) and that many bytes, each handed to the render link's
// handler and to the display-control link's handler in turn. Sessions 1 to 4
// are requested first so that answers find them, and the display-control
// requests are made so that their answers find callbacks.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h"
#include "fuzz_service.h"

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
  offload::testing::FuzzedService fuzzed;
  if (!fuzzed.Initialize()) return 0;
  auto& service = fuzzed.service;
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
  offload::testing::ForEachRecord(data, size, [&](std::span<const std::byte> packet) {
    fuzzed.render.handler->HandleMessage(packet);
    fuzzed.display.handler->HandleMessage(packet);
  });
  if (callback->session_) callback->session_->close();
  return 0;
}
