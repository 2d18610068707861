// Framebuffer read-back answers from the MCU into the service object:
// records of a 2-byte length (little endian) and that many bytes, each
// handed to the display-control link's handler as one packet (headers and
// chunks, plain or run-length encoded). A read-back is requested at the
// start and again whenever the previous one has been answered.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnGetFramebufferCallback.h"
#include "fuzz_service.h"

namespace {

namespace offload = vendor::norvale_hathwick::displayoffload3;
namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;

class CountingCallback : public aidl_do::BnGetFramebufferCallback {
 public:
  ndk::ScopedAStatus onGetFramebufferResponse(
      aidl_do::IGetFramebufferCallback::Response,
      const aidl::android::hardware::HardwareBuffer&) override {
    ++answers;
    return ndk::ScopedAStatus::ok();
  }
  int answers = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  offload::testing::FuzzedService fuzzed;
  if (!fuzzed.Initialize()) return 0;
  auto& service = fuzzed.service;
  auto callback = ndk::SharedRefBase::make<CountingCallback>();
  service->getFramebuffer(callback);
  int answered = 0;
  offload::testing::ForEachRecord(data, size, [&](std::span<const std::byte> packet) {
    fuzzed.display.handler->HandleMessage(packet);
    if (callback->answers != answered) {
      answered = callback->answers;
      service->getFramebuffer(callback);
    }
  });
  return 0;
}
