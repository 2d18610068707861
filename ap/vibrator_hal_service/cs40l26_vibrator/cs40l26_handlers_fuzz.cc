// The kernel's texts into the driver's listeners: the first byte picks
// "default/vibe_state" (even) or "default/error_log" (odd); the rest is split
// at NUL bytes into the texts of successive notifications. The vibe_state
// listener works on a driver state over the chip simulator, with an effect
// prepared and triggered every fourth notification so that its transitions
// reach clean-up and erase.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cs40l26_test_chip.h"
#include "cs40l26_vibrator/cs40l26.h"
#include "pathroot/pathroot.h"
#include "sys_utils/inputff.h"
#include "vibhal/tracing.h"

namespace {

using cs40l26_vibrator::ActiveEffect;
using cs40l26_vibrator::ActiveEffectState;
using cs40l26_vibrator::CS40L26;
using cs40l26_vibrator::CS40L26State;

struct Fixture {
  Fixture() : root("cs40l26_handlers_fuzz") {
    vibhal::tracing::SetLayers({});
    if (!chip.Start()) std::abort();
    auto ff = sys_utils::InputFFHandle::create(cs40l26_vibrator::kEventDeviceName,
                                               std::chrono::milliseconds(0));
    if (!ff.ok()) std::abort();
    state = std::make_unique<CS40L26State>(cs40l26_vibrator::CS40L26Synced{
        std::move(ff.value()),
        sys_utils::AlsaController::create(sys_utils::kHapticPcmDevice,
                                          sys_utils::HapticPcmConfig()),
        std::nullopt,
        {},
        cs40l26_vibrator::VibeState::Idle});
  }
  vek::pathroot::TempRoot root;
  cs40l26_test::ChipServer chip;
  std::unique_ptr<CS40L26State> state;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  if (size == 0) return 0;
  const bool dep = (data[0] & 1) != 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t start = 0;
  int count = 0;
  int runs = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\0', start);
    if (end == std::string::npos) end = rest.size();
    const std::string text = rest.substr(start, end - start);
    if (dep) {
      CS40L26::dep_log_handler(text);
    } else {
      if (count++ % 4 == 0) {
        std::lock_guard<std::mutex> hold(fixture.state->lock);
        auto& synced = fixture.state->synced;
        CS40L26::cleanup_effect(synced);
        synced.active_effect =
            ActiveEffect{0, ActiveEffectState::Triggered,
                         zandrel_vibrator::CompletionHandler([&runs] { ++runs; })};
      }
      CS40L26::vibe_state_handler(*fixture.state, text);
    }
    start = end + 1;
  }
  {
    std::lock_guard<std::mutex> hold(fixture.state->lock);
    CS40L26::cleanup_effect(fixture.state->synced);
    // The chip never had effect 0: its erase fails and would be retried
    // in every later input.
    fixture.state->synced.pending_erase.clear();
  }
  // Every handler set ran exactly once, in a transition or the clean-up.
  if (!dep && runs != (count + 3) / 4) std::abort();
  return 0;
}
