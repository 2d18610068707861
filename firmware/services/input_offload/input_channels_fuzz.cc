// Messages on the arbitration (35), side-button (34) and touch (25)
// channels into their services' readers and, for what they post, their
// dispatch, over driver doubles. The first byte picks the channel; the rest
// is one message.

#include <cstddef>
#include <cstdint>

#include "test_clock.h"
#include "testing_input_devices.h"
#include "testing_service.h"
#include "vek/mf_services/input_offload/rsb_touch_arbitration_service.h"
#include "vek/mf_services/rsb/rsb_service.h"
#include "vek/mf_services/touch/touch_service.h"

using namespace vek::mf_services;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool clock_started = (brightness::testing::StartVirtualSteadyClock(), true);
  (void)clock_started;
  if (size < 1) return 0;
  testing::RecordingApLink link;
  testing::RecordingRouter router;
  router.limit = 64;
  input_testing::FakeBus bus;
  input_testing::FakeRsbDriver rsb_driver;
  input_testing::FakeTouchDevice touch_device;
  const touch::TouchService::Config config;
  input_offload::RsbTouchArbitrationService arbitration(link, bus);
  rsb::Rsb side_button(link, rsb_driver, nullptr);
  touch::TouchServiceOffload touch_service(config, link, touch_device, true);
  msgframework::Service* services[] = {&arbitration, &side_button, &touch_service};
  for (msgframework::Service* service : services) {
    service->SetRouter(&router);
    service->Setup();
  }
  const uint8_t* message = data + 1;
  const uint32_t length = static_cast<uint32_t>(size - 1);
  switch (data[0] % 3) {
    case 0:
      arbitration.DoOnMessage(35, message, length).IgnoreError();
      break;
    case 1:
      side_button.DoOnMessage(34, message, length).IgnoreError();
      break;
    default:
      touch_service.DoOnMessage(25, message, length).IgnoreError();
      break;
  }
  // Every post reaches its service (the arbitration's go to the others).
  for (size_t i = 0; i < router.posts.size(); ++i) {
    const testing::RecordingRouter::Post post = router.posts[i];
    for (msgframework::Service* service : services) {
      if (service->Id() == post.destination) service->Dispatch(&post.message);
    }
  }
  return 0;
}
