// Fuzz target: the nighttime SpO2 nanoapp's requests from the health
// service on arbitrary bytes. Decoding never fails hard, a decoded request
// carries only a signal the health service may send, and the bytes then
// drive a state machine whose state stays a known one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "spo2/request.h"
#include "spo2/state_machine.h"

namespace {

class NullMachinery final : public chre::spo2::SpO2Machinery {
 public:
  void StartAccelSensor() override {}
  void StopAccelSensor() override {}
  void StartPpgSensors() override {}
  void StopPpgSensors() override {}
  void EngineStateChange(bool) override {}
  void EngineResetTransientState() override {}
  uint32_t SetTimer(uint64_t, const void*) override { return 1; }
  bool CancelTimer(uint32_t) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using chre::spo2::Signal;
  const auto request = chre::spo2::DecodeSpO2HostRequest(std::span<const uint8_t>(data, size));
  if (!request || request->kind != chre::spo2::SpO2Request::Kind::kSignal) return 0;
  switch (request->signal) {
    case Signal::kEnable:
    case Signal::kDisable:
    case Signal::kExerciseStarted:
    case Signal::kExerciseStopped:
      break;
    default:
      std::abort();
  }
  NullMachinery machinery;
  chre::spo2::SpO2StateMachine machine(machinery);
  machine.Init(chre::spo2::State::kDisabled);
  machine.ProcessSignal(request->signal);
  if (static_cast<uint8_t>(machine.state()) > static_cast<uint8_t>(chre::spo2::State::kCoolDown)) {
    std::abort();
  }
  return 0;
}
