#pragma once

// An IMU model on the simulated IOM, its time from the virtual clock: an
// alarm at every sample slot produces it; line changes are driven onto the
// pads from the alarm, outside the bus, with the polarity the chip's
// registers select. Shared by the host image's IMU models (the model type
// gives AdvanceTo, Transfer, NextEventTime, SetLine and PlayScript).
//
// Scripted motion: when VEK_SIM_IMU_SCRIPT names a file (a path under the
// simulation root), the chip looks for it every 100 ms of simulated time;
// once found, the file is read, removed, and its script plays from that
// moment.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "am_sim/gpio.h"
#include "am_sim/iom.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "sim_devices/sim_i2c_chip.h"
#include "sim_devices/sim_lsm6dsv256x.h"

namespace vek::device::palvine::host {

template <typename Model>
class ImuOnIom final : public am_sim::SpiTargetModel {
 public:
  // Whether `pin` (1 or 2) is active low, from the chip's registers.
  using ActiveLow = bool (*)(const Model& model, int pin);
  static constexpr uint64_t kScriptPollNs = 100'000'000;

  // `alarm_for_script`: the alarm also wakes for the next script poll while
  // the chip has nothing to produce.
  ImuOnIom(Model& model, ActiveLow active_low, bool alarm_for_script)
      : model_(model), active_low_(active_low), alarm_for_script_(alarm_for_script) {
    if (const char* script = std::getenv("VEK_SIM_IMU_SCRIPT"); script != nullptr && *script) {
      script_path_ = script;
    }
    alarm_ = hostsim::VirtualClock::Get().CreateAlarm([this] { OnAlarm(); });
    model_.SetLine([this](int pin, bool asserted, uint64_t) {
      std::lock_guard lock(mutex_);
      pending_.emplace_back(pin, asserted);
    });
  }

  void SetPins(const SimImuPins& pins) { pins_ = pins; }

  void Transfer(const uint8_t* tx, uint8_t* rx, uint32_t size, bool end) override {
    if (!in_session_) model_.AdvanceTo(SimTicksToNs(hostsim::VirtualClock::Get().Now()));
    in_session_ = !end;
    model_.Transfer(tx, rx, size, end);
    if (end) Rearm();
  }

 private:
  // Starts the script file's signal when the file has appeared.
  void PollScript(uint64_t now_ns) {
    if (script_path_.empty() || now_ns < next_poll_ns_) return;
    next_poll_ns_ = now_ns + kScriptPollNs;
    const std::string path = vek::pathroot::Resolve(script_path_);
    std::ifstream file(path);
    if (!file) return;
    const auto rows = Lsm6dsv256xModel::ParseScript(file);
    file.close();
    std::remove(path.c_str());
    if (!rows.has_value()) {
      std::fprintf(stderr, "IMU script %s: not a script, ignored\n", script_path_.c_str());
      return;
    }
    std::fprintf(stderr, "IMU script %s: %zu rows, %.3f s, playing\n", script_path_.c_str(),
                 rows->size(), rows->back().t_s);
    model_.PlayScript(*rows, now_ns);
  }

  void OnAlarm() {
    const uint64_t now_ns = SimTicksToNs(hostsim::VirtualClock::Get().Now());
    // The samples due so far come from what played before: a new script
    // plays from now on, and samples before its start would take the
    // traces, a jump in the motion.
    model_.AdvanceTo(now_ns);
    PollScript(now_ns);
    std::vector<std::pair<int, bool>> lines;
    {
      std::lock_guard lock(mutex_);
      lines.swap(pending_);
    }
    for (const auto& [pin, asserted] : lines) {
      am_sim::GpioDrive(pin == 1 ? pins_.int1 : pins_.int2, asserted != active_low_(model_, pin));
    }
    Rearm();
  }

  void Rearm() {
    auto& clock = hostsim::VirtualClock::Get();
    bool pending = false;
    {
      std::lock_guard lock(mutex_);
      pending = !pending_.empty();
    }
    std::optional<uint64_t> next = model_.NextEventTime();
    if (alarm_for_script_ && !script_path_.empty()) {
      const uint64_t poll = std::max(next_poll_ns_, SimTicksToNs(clock.Now()));
      next = next.has_value() ? std::min(*next, poll) : poll;
    }
    if (!pending && !next.has_value()) return;
    const uint64_t at = pending ? clock.Now() : SimNsToTicksUp(*next);
    clock.SetAlarm(alarm_, std::max(clock.Now(), at));
  }

  Model& model_;
  const ActiveLow active_low_;
  const bool alarm_for_script_;
  SimImuPins pins_{};
  std::string script_path_;
  uint64_t next_poll_ns_ = 0;
  bool in_session_ = false;
  hostsim::VirtualClock::AlarmId alarm_;
  std::mutex mutex_;
  std::vector<std::pair<int, bool>> pending_;
};

// Resets `model` and puts `chip` (its adapter) on the IMU's IOM, both
// lines released: they rest high, the drivers select active-low
// interrupts.
template <typename Model>
void AttachImuOnIom(ImuOnIom<Model>& chip, Model& model, const SimImuPins& pins) {
  model.PowerOnReset();
  chip.SetPins(pins);
  am_sim::GpioDrive(pins.int1, true);
  am_sim::GpioDrive(pins.int2, true);
  am_sim::IomAttachSpiModel(kSimImuIom, &chip);
}

}  // namespace vek::device::palvine::host
