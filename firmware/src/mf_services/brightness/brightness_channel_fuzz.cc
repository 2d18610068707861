// Messages on the "brightness" channel into the brightness service's reader
// and, for what it posts, its dispatch (over port doubles). The input is one
// whole message.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pw_sync/interrupt_spin_lock.h"
#include "test_clock.h"
#include "testing_ports.h"
#include "vek/mf_services/brightness/brightness_service.h"

namespace {

using namespace vek::mf_services;

// Accepts each send and each listener without keeping anything; the fuzz input enters through the
// direct DoOnMessage call instead.
class Link final : public ap::PellakTransport {
 public:
  pw::Status SendMessage(uint8_t, const uint8_t*, uint32_t) override { return pw::OkStatus(); }
  pw::Status AddMessageListener(ap::MessageService, MessageListener*) override {
    return pw::OkStatus();
  }
};

class Router final : public msgframework::VirtualRouter {
 public:
  pw::Status DoPost(ServiceId destination, ServiceId source, msgframework::Message* message) override {
    // Keeps only what the service posts to itself, since those messages come back to its own
    // Dispatch. The limit of 64 ends the loop below even if each dispatched message posts another
    // one.
    if (destination == source && posts.size() < 64) posts.push_back(*message);
    return pw::OkStatus();
  }
  const char* GetServiceName(ServiceId) const override { return "fuzz"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }
  std::vector<msgframework::Message> posts;

 private:
  pw::sync::InterruptSpinLock lock_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initializer starts the clock once per process, although the fuzzer calls this
  // function for each input.
  static const bool clock_started = (brightness::testing::StartVirtualSteadyClock(), true);
  (void)clock_started;
  brightness::testing::FakeLightPort light;
  brightness::testing::FakeLightPort monitor;
  brightness::testing::FakeTiltPort tilt;
  brightness::testing::FakeTiltToWake ttw;
  Link link;
  Router router;
  // Service, ports and router are new for each input, so their state does not carry over from one
  // run to the next.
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
  // A refused message is a normal result for arbitrary bytes, so the status is ignored.
  service.DoOnMessage(24, data, static_cast<uint32_t>(size)).IgnoreError();
  // The size is read again on each pass because Dispatch can append to posts. The message is
  // copied for the same reason: a push_back may move the vector's storage and leave a reference
  // dangling.
  for (size_t i = 0; i < router.posts.size(); ++i) {
    const msgframework::Message message = router.posts[i];
    service.Dispatch(&message);
  }
  return 0;
}
