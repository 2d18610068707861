// Display-control datagrams from the application processor into the
// display message queue: one input is one datagram. Every post it makes is
// checked against the messages the queue may post. Seeds:
// display_control_datagram_fuzz_seeds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pw_sync/interrupt_spin_lock.h"
#include "vek/mf_services/display/v3/display_message_queue.h"

namespace msgframework = vek::msgframework;
namespace display = vek::mf_services::display::v3;
namespace display_messages = vek::msgframework::messages::display;
namespace brightness_messages = vek::msgframework::messages::brightness;

namespace {

// Turns each post into a pass or a trap. A trap ends the process, so the fuzzer keeps the input
// that led to it.
class CheckingRouter final : public msgframework::VirtualRouter {
 public:
  pw::Status DoPost(uint8_t destination, uint8_t, msgframework::Message* message) override {
    const uint16_t type = message->Type();
    // Both checks are inclusive ranges, so they rely on the numeric order of the message types.
    const bool to_display =
        type >= display_messages::kTakeControl && type <= display_messages::kDisplayControlDatagram;
    const bool to_brightness = type >= brightness_messages::kDisplayBrightnessConfigFromDOv3 &&
                               type <= brightness_messages::kDisplayRampConfigFromDOv3;
    // The range must match the destination: kTakeControl posted to the brightness service traps,
    // as does anything for a third service.
    if (destination == display::kDisplayServiceId
            ? !to_display
            : destination != display::kBrightnessServiceId || !to_brightness) {
      __builtin_trap();
    }
    // The count has to fit the arrays of 20 entries: 20 passes, 21 traps.
    if (type == brightness_messages::kDisplayBrightnessConfigFromDOv3 &&
        message->PayloadAs<display::BrightnessConfig>().aod_lux_count >
            display::kMaxBrightnessPoints) {
      __builtin_trap();
    }
    return pw::OkStatus();
  }
  const char* GetServiceName(uint8_t) const override { return "fuzz"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }

 private:
  pw::sync::InterruptSpinLock lock_;
};

// Exists to give the sender a service to post as; the router delivers nothing, so Dispatch stays
// empty.
class Owner final : public msgframework::Service {
 public:
  Owner() : Service(display::kDisplayServiceId, "Display") {}
  void Dispatch(const msgframework::Message*) override {}
  void Setup() override {}
  void Teardown() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static objects outlive one input; the queue's only field is its sender pointer, so no datagram
  // affects the next.
  static CheckingRouter router;
  static Owner owner;
  static msgframework::Sender sender(&owner);
  static display::DisplayMessageQueue queue;
  owner.SetRouter(&router);
  queue.SetSender(&sender);
  // The queue takes a mutable span but the fuzzer's bytes are const, hence a copy, sized exactly
  // to the input.
  std::vector<std::byte> datagram(reinterpret_cast<const std::byte*>(data),
                                  reinterpret_cast<const std::byte*>(data) + size);
  queue.ProcessReceivedMessage(datagram).IgnoreError();
  return 0;
}
