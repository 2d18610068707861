/*
 * Feeds the MCU's time manager with pairs of the two clocks' times. The outer loop of
 * `RunTimeSync` opens the channel, and its inner loop polls readiness there, calling
 * `TimeSync::Sync` on the change to ready and then on a schedule. `Sync` measures several round
 * trips, keeps the shortest, compares its MCU time with the last point sent and sends the new
 * pair. That last point is the state carried between calls; it goes away with the channel or
 * through `Forget`.
 */
#include "sensors_hal/time_sync.h"

#include <android/log.h>
#include <time.h>

#include <memory>
#include <thread>

#include "vud/vud_msg.h"

namespace vek::sensors_hal {
namespace {

constexpr char kTag[] = "vek_sensors_hal";

#define HAL_LOG(priority, ...) __android_log_print(ANDROID_LOG_##priority, kTag, __VA_ARGS__)

using Clock = std::chrono::steady_clock;

// Sleeps for `duration` unless `stop` is set first (checked every 100 ms).
void SleepUnlessStopped(std::chrono::milliseconds duration, const std::atomic<bool>& stop) {
  const Clock::time_point until = Clock::now() + duration;
  while (!stop.load() && Clock::now() < until) {
    // The last nap is cut to what remains, so 250 ms is slept as 100, 100 and about 50; a
    // remainder already negative makes `sleep_for` return at once.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(100), until - Clock::now()));
  }
}

void LogResult(const char* when, const TimeSync::Result& result) {
  switch (result.outcome) {
    case TimeSync::Outcome::kSynced:
    case TimeSync::Outcome::kMcuRestarted:
      HAL_LOG(INFO, "Time sync (%s, %s): android_ns %llu mcu_ns %llu round trip %llu us", when,
              OutcomeName(result.outcome), static_cast<unsigned long long>(result.android_ns),
              static_cast<unsigned long long>(result.core_ns),
              static_cast<unsigned long long>(result.round_trip_ns / 1000));
      return;
    case TimeSync::Outcome::kUnchanged:
      HAL_LOG(WARN, "Time sync (%s): the MCU's time has not moved since mcu_ns %llu", when,
              static_cast<unsigned long long>(result.core_ns));
      return;
    case TimeSync::Outcome::kFailed:
      HAL_LOG(WARN, "Time sync (%s) failed: %s", when, ErrName(result.err).c_str());
      return;
  }
}

}  // namespace

uint64_t BootTimeNs() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  // Widening before the multiplication keeps it in 64 bits whatever the width of `time_t`: 5 s and
  // 7 ns give 5000000007, which 32 bits cannot hold.
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

const char* OutcomeName(TimeSync::Outcome outcome) {
  switch (outcome) {
    case TimeSync::Outcome::kSynced:
      return "synced";
    case TimeSync::Outcome::kMcuRestarted:
      return "first point after an MCU restart";
    case TimeSync::Outcome::kUnchanged:
      return "unchanged";
    case TimeSync::Outcome::kFailed:
      return "failed";
  }
  return "?";
}

TimeSync::TimeSync(vud_client::ChannelClient& channel, std::function<uint64_t()> android_time_ns,
                   std::chrono::milliseconds timeout)
    : channel_(channel), android_time_ns_(std::move(android_time_ns)), timeout_(timeout) {}

TimeSync::Result TimeSync::Sync() {
  Result result;
  int32_t server = 0;
  result.err = channel_.GetServer(*vud_client::FindKnownServer("Time Services"), &server, timeout_);
  if (result.err != vud::kErrNone) return result;

  bool have_best = false;
  vud_client::ChannelClient::TimeAsk best;
  for (int i = 0; i < kAsksPerSync; ++i) {
    vud_client::ChannelClient::TimeAsk ask;
    const vud::VudErr err = channel_.AskTime(server, android_time_ns_, &ask, timeout_);
    if (err != vud::kErrNone) {
      result.err = err;
      continue;
    }
    if (ask.answered_ns < ask.asked_ns) continue;  // the AP's clock read went back
    // The MCU read its time somewhere inside the ask, so the midpoint is off by at most half the
    // round trip, and the shortest ask bounds the error best.
    if (!have_best || ask.answered_ns - ask.asked_ns < best.answered_ns - best.asked_ns) {
      best = ask;
      have_best = true;
    }
  }
  if (!have_best) {
    if (result.err == vud::kErrNone) result.err = vud::kErrInvalidValue;
    return result;
  }
  result.err = vud::kErrNone;
  result.round_trip_ns = best.answered_ns - best.asked_ns;
  // Asked at 1000 and answered at 1600 gives a round trip of 600 and a point at 1300.
  result.android_ns = best.asked_ns + result.round_trip_ns / 2;
  result.core_ns = best.core_ns;

  Outcome outcome = Outcome::kSynced;
  if (have_last_ && best.core_ns == last_core_ns_) {
    result.outcome = Outcome::kUnchanged;
    result.android_ns = last_android_ns_;
    return result;
  }
  if (have_last_ && best.core_ns < last_core_ns_) outcome = Outcome::kMcuRestarted;

  result.err = channel_.SendSyncPoint(server, result.android_ns, result.core_ns, timeout_);
  // The last point is stored only after a successful send, so after a failure the next call still
  // compares with the last one that went through.
  if (result.err != vud::kErrNone) return result;
  have_last_ = true;
  last_core_ns_ = result.core_ns;
  last_android_ns_ = result.android_ns;
  result.outcome = outcome;
  return result;
}

void RunTimeSync(const RunOptions& options, const std::atomic<bool>& stop) {
  bool waiting_logged = false;
  while (!stop.load()) {
    std::string error;
    std::unique_ptr<vud_client::ChannelClient> channel =
        vud_client::ChannelClient::Open(options.node, &error);
    if (channel == nullptr) {
      if (!waiting_logged) HAL_LOG(INFO, "Waiting for the sensor channel: %s", error.c_str());
      waiting_logged = true;
      SleepUnlessStopped(options.probe_interval, stop);
      continue;
    }
    HAL_LOG(INFO, "Sensor channel %s open", options.node.c_str());
    waiting_logged = false;
    // An answer within the probe interval, or the framework is not there.
    const std::chrono::milliseconds timeout =
        std::max(options.probe_interval, std::chrono::milliseconds(1000));
    // Made anew for each opened channel, so the first point after a reopening has no earlier point
    // to be compared with.
    TimeSync sync(*channel, &BootTimeNs, timeout);
    bool ready = false;
    bool not_ready_logged = false;
    Clock::time_point next_sync{};
    while (!stop.load() && !channel->hung_up() && !channel->disconnected()) {
      bool initialized = false;
      const vud::VudErr err = channel->SensorListStatus(&initialized, timeout);
      if (err != vud::kErrNone || !initialized) {
        if (ready) {
          // The MCU is restarting (or its framework stopped): its next
          // model starts from nothing.
          HAL_LOG(WARN, "The sensor framework is %s: waiting for it to be ready again",
                  err != vud::kErrNone ? ("not answering, " + ErrName(err)).c_str() : "not ready");
          // With the last point forgotten, the next one is sent whatever its MCU time, and reports
          // `kSynced` rather than `kMcuRestarted`.
          sync.Forget();
          ready = false;
        } else if (!not_ready_logged) {
          HAL_LOG(INFO, "Waiting for the sensor framework to be ready");
          not_ready_logged = true;
        }
      } else if (!ready) {
        ready = true;
        not_ready_logged = false;
        const TimeSync::Result result = sync.Sync();
        LogResult("framework ready", result);
        // A failed first point is tried again after one probe interval, 1 s by default, instead of
        // 10 s; `ready` stays set, so the retry goes through the interval branch below.
        next_sync = Clock::now() +
                    (result.outcome == TimeSync::Outcome::kFailed
                         ? std::chrono::duration_cast<Clock::duration>(options.probe_interval)
                         : kResyncInterval);
      } else if (Clock::now() >= next_sync) {
        const TimeSync::Result result = sync.Sync();
        if (result.outcome != TimeSync::Outcome::kSynced) LogResult("interval", result);
        // Stepping from the planned time keeps lateness from adding up: due at 20 s and run at
        // 20.7 s, the next is due at 30 s. If that time has already passed too, the schedule
        // restarts from now rather than running several syncs to catch up.
        next_sync += kResyncInterval;
        if (next_sync < Clock::now()) next_sync = Clock::now() + kResyncInterval;
      }
      SleepUnlessStopped(options.probe_interval, stop);
    }
    if (!stop.load()) {
      HAL_LOG(WARN, "The sensor channel %s closed: opening it again", options.node.c_str());
    }
  }
}

}  // namespace vek::sensors_hal
