#pragma once

// The application processor's side of the sensor framework's time sync, as
// the sensors HAL (the framework's client on the application processor)
// does it: it pairs the MCU's time, asked of the framework's "Time
// Services", with the application processor's boot clock (elapsed realtime)
// and gives the pair to the MCU's time manager as a sync point.
//
// `TimeSync` chooses and sends one sync point; `RunTimeSync` is the
// program's schedule: a point once the framework is ready (its sensor list
// is complete), again every `kResyncInterval`, and anew after every MCU
// restart.
//
// Threads: one caller at a time; the calls block on the channel's answers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "vud/vud_err.h"
#include "vud_client/channel_client.h"

namespace vek::sensors_hal {

// The MCU's model of the offset between the two clocks follows their drift
// for at most 10 s after its newest sync point (its slope is per 10^10 ns
// and applies to at most that much elapsed time), so a point every 10 s
// keeps it following.
inline constexpr std::chrono::seconds kResyncInterval{10};
// Each sync point is the best of this many asks of the MCU's time.
inline constexpr int kAsksPerSync = 3;

// The application processor's boot clock in nanoseconds (CLOCK_BOOTTIME).
uint64_t BootTimeNs();

class TimeSync {
 public:
  enum class Outcome {
    kSynced,        // a sync point was sent
    kMcuRestarted,  // the MCU's time went back: a point was sent, the first
                    // of the MCU's new boot
    kUnchanged,     // the MCU answered the time of the last point: nothing
                    // sent (its model ignores a zero-interval sync)
    kFailed,        // no point: see `err`
  };
  struct Result {
    Outcome outcome = Outcome::kFailed;
    vud::VudErr err = vud::kErrNone;
    uint64_t android_ns = 0;  // the point sent (or the one kept)
    uint64_t core_ns = 0;
    uint64_t round_trip_ns = 0;  // of the ask the point came from
  };

  // `android_time_ns` reads the application processor's clock.
  TimeSync(vud_client::ChannelClient& channel, std::function<uint64_t()> android_time_ns,
           std::chrono::milliseconds timeout = vud_client::ChannelClient::kDefaultTimeout);

  // One sync point: of `kAsksPerSync` asks of the MCU's time, the one with
  // the shortest round trip, its AP time taken halfway through the ask (an
  // ask during which the AP's clock read went back is not used).
  Result Sync();

  // The MCU restarted: the next point is the first of its new boot.
  void Forget() { have_last_ = false; }

 private:
  vud_client::ChannelClient& channel_;
  std::function<uint64_t()> android_time_ns_;
  std::chrono::milliseconds timeout_;
  bool have_last_ = false;
  uint64_t last_core_ns_ = 0;
  uint64_t last_android_ns_ = 0;
};

const char* OutcomeName(TimeSync::Outcome outcome);
using vud_client::ErrName;

struct RunOptions {
  std::string node = "/dev/pellak_vud14";          // the channel node (system path)
  std::chrono::milliseconds probe_interval{1000};  // how often readiness is asked
};

// Runs the schedule until `stop` is set: opens the channel (again when the
// link driver closes it or the MCU drops it), waits for the framework's
// sensor list to be complete, syncs, resyncs every `kResyncInterval`, and
// when the framework stops answering or is not ready any more (an MCU
// restart) waits for it and syncs again at once. Logs each step.
void RunTimeSync(const RunOptions& options, const std::atomic<bool>& stop);

}  // namespace vek::sensors_hal
