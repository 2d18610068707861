// Framebuffer read-back answers from the MCU into the service object:
// records of a 2-byte length (little endian) and that many bytes, each
// handed to the display-control link's handler as one packet (headers and
// chunks, plain or run-length encoded). A read-back is requested at the
// start and again whenever the previous one has been answered.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnGetFramebufferCallback.h"
#include "display_offload_service/display_offload.h"
#include "fake_transport.h"

namespace {

namespace offload = vendor::norvale_hathwick::displayoffload3;
namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;

class CountingCallback : public aidl_do::BnGetFramebufferCallback {
 public:
  ndk::ScopedAStatus onGetFramebufferResponse(aidl_do::IGetFramebufferCallback::Response,
                                              const aidl::android::hardware::HardwareBuffer&) override {
    ++answers;
    return ndk::ScopedAStatus::ok();
  }
  int answers = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  offload::testing::FakeTransport::State display;
  offload::testing::FakeTransport::State render;
  auto service = ndk::SharedRefBase::make<offload::DisplayOffload>(
      std::make_unique<offload::testing::FakeTransport>(display),
      std::make_unique<offload::testing::FakeTransport>(render));
  // The panel's select file is a sink: other display-control answers (an
  // END_DISPLAY_CONTROL_RESPONSE hands the panel back) must find it.
  if (!service->Initialize("/dev/null")) return 0;
  auto callback = ndk::SharedRefBase::make<CountingCallback>();
  service->getFramebuffer(callback);
  int answered = 0;
  size_t offset = 0;
  while (offset + 2 <= size) {
    const size_t length = static_cast<size_t>(data[offset]) | (static_cast<size_t>(data[offset + 1]) << 8);
    offset += 2;
    if (length > size - offset) break;
    display.handler->HandleMessage(
        std::span<const std::byte>(reinterpret_cast<const std::byte*>(data + offset), length));
    offset += length;
    if (callback->answers != answered) {
      answered = callback->answers;
      service->getFramebuffer(callback);
    }
  }
  return 0;
}
