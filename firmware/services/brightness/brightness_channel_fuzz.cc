// Messages on the "brightness" channel into the brightness service's reader
// and, for what it posts, its dispatch (over port doubles). The input is one
// whole message.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "test_clock.h"
#include "testing_ports.h"
#include "testing_service.h"
#include "vek/mf_services/brightness/brightness_service.h"

namespace {

using namespace vek::mf_services;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool clock_started = (brightness::testing::StartVirtualSteadyClock(), true);
  (void)clock_started;
  brightness::testing::FakeLightPort light;
  brightness::testing::FakeLightPort monitor;
  brightness::testing::FakeTiltPort tilt;
  brightness::testing::FakeTiltToWake ttw;
  testing::RecordingApLink link;
  testing::RecordingRouter router;
  router.limit = 64;
  brightness::BrightnessService service(link, {light, monitor, tilt, ttw}, {1023, 1023});
  service.SetRouter(&router);
  service.Setup();
  // Taken over first, so that a configuration reaches the display requests.
  using Status = brightness::BrightnessService::DisplayStatus;
  const msgframework::Message take(
      brightness::msg::kMcuTakeDisplayControl,
      msgframework::Message::Payload(
          new msgframework::Message::TypedPayload<Status>(Status{3, 3, 60, 200, 50})));
  service.Dispatch(&take);
  service.DoOnMessage(24, data, static_cast<uint32_t>(size)).IgnoreError();
  size_t next = 0;
  router.Pump(service, next);
  return 0;
}
