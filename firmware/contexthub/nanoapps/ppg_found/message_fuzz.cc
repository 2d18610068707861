// Fuzz target: the messages the PPG-foundation nanoapp takes from outside.
// The first byte picks the route (even: a command-line utility request body,
// odd: the health service's OEM configuration 8), the rest is the message.
// Whatever the bytes, the nanoapp keeps a valid state and one of its two
// configurations, with or without a replaced collection length.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ppg_found/app_manager.h"

// The runtime calls the nanoapp makes besides the ones of the fuzz runtime.
extern "C" {
bool chrexSetVudRegistryProp(const char*, const char*, const char*) { return true; }
bool chreSensorFindDefault(uint8_t, uint32_t* handle) {
  *handle = 1;
  return true;
}
bool chreSensorConfigure(uint32_t, enum chreSensorConfigureMode, uint64_t, uint64_t) {
  return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace chre::ppg_found;
  if (size < 1) return 0;
  static AppManager manager([](pw::span<std::byte> out) {
    for (std::byte& b : out) b = std::byte{0};
  });
  const pw::ConstByteSpan body(reinterpret_cast<const std::byte*>(data + 1), size - 1);
  if ((data[0] & 1) == 0) {
    manager.HandleUtilityEvent(body);
  } else {
    manager.OnOemCustomConfiguration(kPpgFoundationConfigId, body);
  }
  const StateMachine::Config& config = manager.state_machine().config();
  if (config.probability != kStandardStateMachineConfig.probability &&
      config.probability != kTidalStateMachineConfig.probability) {
    std::abort();
  }
  if (config.collection_length_s <= 0) std::abort();
  if (static_cast<uint8_t>(manager.state_machine().state()) > 4) std::abort();
  return 0;
}
