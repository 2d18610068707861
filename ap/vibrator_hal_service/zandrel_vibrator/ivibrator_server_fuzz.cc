// Call sequences through the vibrator server's Binder stub, on a chip that
// keeps its prepared effects' completions. The input is a list of calls:
// one selector byte (0 to 29: the method at that index; 30: the chip ends
// its oldest effect; 31: the chip's next operations fail or succeed), one
// byte with the number of argument words, then the words (little-endian);
// a word 0x21424B43 ("CKB!") is written as a callback binder. Every reply
// must carry a status of 0, -3, -5, -7 or -8.

#include <aidl/android/hardware/vibrator/BnVibratorCallback.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "zandrel_vibrator/ivibrator_server.h"

namespace {

using namespace zandrel_vibrator;

constexpr int32_t kCallbackWord = 0x21424B43;

class Callback : public hal::BnVibratorCallback {
 public:
  ndk::ScopedAStatus onComplete() override { return ndk::ScopedAStatus::ok(); }
};

struct ChipState {
  std::deque<CompletionHandler> pending;
  bool failing = false;
};

// Runs every handler it was given exactly once: on cancel, on the next
// prepare, or when the fuzzer ends the effect.
class FuzzChip : public ChipVibrator {
 public:
  explicit FuzzChip(std::shared_ptr<ChipState> state) : state_(std::move(state)) {}
  vibhal::Result<int32_t> prepare(const ZandrelVibratorEffect&, CompletionHandler done) override {
    RunPending();
    if (state_->failing) return vibhal::Error("prepare failed");
    state_->pending.push_back(std::move(done));
    return 20;
  }
  vibhal::Status trigger() override { return Outcome("trigger failed"); }
  vibhal::Status cancel() override {
    vibhal::Status outcome = Outcome("cancel failed");
    if (outcome.ok()) RunPending();
    return outcome;
  }
  vibhal::Status set_external_control(bool) override { return Outcome("external control failed"); }
  vibhal::Status live_amplitude_update(float) override { return Outcome("amplitude failed"); }

 private:
  vibhal::Status Outcome(const char* failure) {
    if (state_->failing) return vibhal::Error(failure);
    return {};
  }
  void RunPending() {
    while (!state_->pending.empty()) {
      CompletionHandler handler = std::move(state_->pending.front());
      state_->pending.pop_front();
      handler.Run();
    }
  }
  std::shared_ptr<ChipState> state_;
};

ChipProperties Properties() {
  ChipProperties properties;
  properties.q_factor = 10.0f;
  properties.primitive_durations = {{hal::CompositePrimitive::CLICK, 10},
                                    {hal::CompositePrimitive::NOOP, 0}};
  properties.supported_effects = {hal::Effect::CLICK, hal::Effect::THUD};
  properties.supported_expressive_primitives = {ExpressivePrimitiveEffect::MSPIN};
  properties.frequency_to_acceleration_map = {
      {.frequencyHz = 50.0f, .maxOutputAccelerationGs = 1.0f},
      {.frequencyHz = 250.0f, .maxOutputAccelerationGs = 2.0f}};
  properties.composition_delay_max_ms = 1000;
  properties.composition_size_max = 8;
  properties.pwle_v2_composition_size_max = 8;
  properties.pwle_v2_primitive_duration_max_ms = 1000;
  return properties;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto chip_state = std::make_shared<ChipState>();
  auto core = std::make_shared<ZandrelVibrator<FuzzChip>>(Properties(), FuzzChip(chip_state));
  auto server = ndk::SharedRefBase::make<IVibratorServer<FuzzChip>>(core);
  ndk::SpAIBinder binder = server->asBinder();
  auto callback = ndk::SharedRefBase::make<Callback>();
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t selector = data[at] % 32;
    const size_t words = data[at + 1];
    at += 2;
    if (selector == 30) {
      if (!chip_state->pending.empty()) {
        CompletionHandler handler = std::move(chip_state->pending.front());
        chip_state->pending.pop_front();
        handler.Run();
      }
      continue;
    }
    if (selector == 31) {
      chip_state->failing = !chip_state->failing;
      continue;
    }
    AParcel* in = nullptr;
    if (AIBinder_prepareTransaction(binder.get(), &in) != STATUS_OK) return 0;
    for (size_t i = 0; i < words && at < size; ++i, at += 4) {
      int32_t word = 0;
      std::memcpy(&word, data + at, size - at < 4 ? size - at : 4);
      if (word == kCallbackWord) {
        AParcel_writeStrongBinder(in, callback->asBinder().get());
      } else {
        AParcel_writeInt32(in, word);
      }
    }
    AParcel* out = nullptr;
    binder_status_t status =
        AIBinder_transact(binder.get(), FIRST_CALL_TRANSACTION + selector, &in, &out, 0);
    if (status == STATUS_OK && out != nullptr) {
      AParcel_setDataPosition(out, 0);
      AStatus* reply = nullptr;
      if (AParcel_readStatusHeader(out, &reply) == STATUS_OK) {
        const binder_exception_t code = AStatus_getExceptionCode(reply);
        if (code != EX_NONE && code != EX_ILLEGAL_ARGUMENT && code != EX_ILLEGAL_STATE &&
            code != EX_UNSUPPORTED_OPERATION && code != EX_SERVICE_SPECIFIC) {
          std::abort();
        }
      }
      AStatus_delete(reply);
    }
    AParcel_delete(out);
  }
  // The chip ends what still plays before the vibrator goes.
  while (!chip_state->pending.empty()) {
    CompletionHandler handler = std::move(chip_state->pending.front());
    chip_state->pending.pop_front();
    handler.Run();
  }
  return 0;
}
