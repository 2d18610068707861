// Passes the algorithm's charger decisions on to a callback, holding or dropping alerts that come
// too often, and counts how long shown alerts took to be followed by the charger coming online.
// Algorithm events and replayed alerts share one path, which checks for the stopped state,
// duplicates, session limit, minimum delay, and hourly and daily limits in that order. A held
// alert is a single flag, retried when an acceleration or linear acceleration sample arrives.
// Sample timestamps and the wrapper's clock must therefore share one nanosecond time base.
// Telemetry works separately in steady ticks.
#define PW_LOG_MODULE_NAME "Mcd"

#include "vek/sensors/mcd/mcd_wrapper.h"

#include "pw_log/log.h"

namespace vek::sensors::mcd {
namespace {

// Bucket edges in ticks. k2s is compared with < and the rest with <=, so 65536 already falls in
// b2_30, while 0xEFFFF (983039) is the last value there and 983040 goes to b30_60.
constexpr uint64_t k2s = 65536;
constexpr uint64_t k30s = 0xEFFFF;
constexpr uint64_t k60s = 0x1DFFFF;
constexpr uint64_t k300s = 0x95FFFF;
constexpr uint64_t kOld = 300 * kSteadyTicksPerSecond;
constexpr uint32_t kAccelDropLogEvery = 126;
constexpr uint32_t kMagDropLogEvery = 501;

}  // namespace

// --- telemetry -----------------------------------------------------------------

void MisalignedChargerDetectionTelemetry::Bucket(uint64_t delta) {
  if (delta < k2s) {
    ++atom_.b0_2;
  } else if (delta <= k30s) {
    ++atom_.b2_30;
  } else if (delta <= k60s) {
    ++atom_.b30_60;
  } else if (delta <= k300s) {
    ++atom_.b60_300;
  } else {
    ++atom_.b300;
  }
}

// Relies on shown_times_ being oldest first, so it can stop at the first alert younger than kOld.
// Alerts removed here count as b300 without waiting for the charger.
void MisalignedChargerDetectionTelemetry::MoveOld(uint64_t now) {
  while (!shown_times_.empty() && now - shown_times_.front() >= kOld) {
    ++atom_.b300;
    shown_times_.pop_front();
  }
}

void MisalignedChargerDetectionTelemetry::OnEventShownToUser() {
  ++atom_.shown;
  const uint64_t now = Now();
  // Expired entries are counted before any is overwritten. If the queue is still full, the oldest
  // alert is discarded without a bucket, so the buckets can add up to less than shown.
  if (shown_times_.full()) MoveOld(now);
  if (shown_times_.full()) {
    PW_LOG_WARN("Overwriting timestamp");
    shown_times_.pop_front();
  }
  shown_times_.push_back(now);
}

void MisalignedChargerDetectionTelemetry::OnChargerOnline() {
  const uint64_t now = Now();
  // Every remembered alert is bucketed, not just the latest. Clearing the list afterwards keeps a
  // second call from counting them again.
  for (uint64_t t : shown_times_) Bucket(now - t);
  shown_times_.clear();
}

void MisalignedChargerDetectionTelemetry::Flush() {
  // Runs before the atom is sent so that expired alerts are part of it. Younger ones stay in
  // shown_times_ and may be bucketed in a later atom than the one that counted them as shown.
  MoveOld(Now());
  if (sink_.atom) sink_.atom(atom_);
  atom_ = {};
}

void MisalignedChargerDetectionTelemetry::LogAtom(const Atom& a) {
  PW_LOG_INFO("detected: %d shown: %d 0_2: %d 2_30: %d 30_60: %d 60_300: %d 300: %d",
              static_cast<int>(a.detected), static_cast<int>(a.shown), static_cast<int>(a.b0_2),
              static_cast<int>(a.b2_30), static_cast<int>(a.b30_60), static_cast<int>(a.b60_300),
              static_cast<int>(a.b300));
}

// --- wrapper -------------------------------------------------------------------

MisalignedChargerDetectionWrapper::MisalignedChargerDetectionWrapper(McdAlgoBase& algo,
                                                                     const Config& config,
                                                                     ResultCallback callback,
                                                                     Clock clock)
    : algo_(algo), config_(config), callback_(std::move(callback)), clock_(std::move(clock)) {
  // The lambda captures this, so the wrapper must stay alive and in place for as long as the
  // algorithm can deliver events. Without a clock, events carry time 0.
  algo_.SetCallback([this](MisalignedChargerEvent e) {
    OnMisalignedChargerEventCallback(clock_ ? clock_() : 0, e);
  });
}

void MisalignedChargerDetectionWrapper::Start() {
  if (started_) {
    PW_LOG_INFO("MCD wrapper already started.");
    return;
  }
  PW_LOG_INFO("Starting MCD algo %d.%d", algo_.GetMajorVersion(), algo_.GetMinorVersion());
  // Forgetting the last published event lets the first event of a session through even if it
  // repeats the previous session's. The hourly and daily histories and next_event_ns_ are kept, so
  // restarting does not get round those limits.
  algo_.Reset();
  last_published_.reset();
  event_pending_ = false;
  session_events_ = 0;
  logged_session_ = false;
  started_ = true;
}

void MisalignedChargerDetectionWrapper::Stop() {
  if (!started_) {
    PW_LOG_INFO("MCD wrapper already stopped.");
    return;
  }
  PW_LOG_INFO("Stopping MCD algo.");
  // A held alert is not replayed while stopped, since samples return before HandlePendingEvent,
  // and the next Start discards it.
  started_ = false;
}

void MisalignedChargerDetectionWrapper::SetDebugMode(bool mode) {
  if (mode == debug_) {
    PW_LOG_INFO("Got request to set debug mode to %d, but already set to it.", mode);
    return;
  }
  PW_LOG_INFO("Setting debug mode to %d", mode);
  debug_ = mode;
  algo_.SetDebug(mode);
}

void MisalignedChargerDetectionWrapper::OnMagBiasChanged() {
  // While an alert is the last thing published, the algorithm keeps its state. With nothing
  // published yet, the reset goes ahead.
  const bool reset =
      !(last_published_.has_value() && *last_published_ == MisalignedChargerEvent::kDetected);
  PW_LOG_INFO("Received mag bias change, reset algo %d", reset);
  if (reset) algo_.Reset();
}

void MisalignedChargerDetectionWrapper::ProcessAccelerationSample(uint64_t t, float x, float y,
                                                                  float z) {
  if (!started_) {
    // Logs the first drop and then one in every 126; linear acceleration samples share the same
    // counter.
    if (accel_drops_++ % kAccelDropLogEvery == 0)
      PW_LOG_DEBUG("Received accel sample while stopped.");
    return;
  }
  // Runs before the algorithm sees the sample, so a due alert is published ahead of any event this
  // sample triggers.
  HandlePendingEvent(t);
  algo_.ProcessAccelerationSample(t, x, y, z);
}

void MisalignedChargerDetectionWrapper::ProcessLinearAccelerationSample(uint64_t t, float x,
                                                                        float y, float z) {
  if (!started_) {
    if (accel_drops_++ % kAccelDropLogEvery == 0)
      PW_LOG_DEBUG("Received accel sample while stopped.");
    return;
  }
  HandlePendingEvent(t);
  algo_.ProcessLinearAccelerationSample(t, x, y, z);
}

void MisalignedChargerDetectionWrapper::ProcessMagnetometerSample(uint64_t t, float x, float y,
                                                                  float z) {
  if (!started_) {
    if (mag_drops_++ % kMagDropLogEvery == 0) PW_LOG_DEBUG("Received mag sample while stopped.");
    return;
  }
  // Magnetometer samples never release a held alert; only the two acceleration paths do.
  algo_.ProcessMagnetometerSample(t, x, y, z);
}

// A cheap early check for each sample. Once past it, the alert goes through the full event path
// again and may be held once more, and if published it carries the sample's time.
void MisalignedChargerDetectionWrapper::HandlePendingEvent(uint64_t t) {
  if (!event_pending_) return;
  if (next_event_ns_.has_value() && t < *next_event_ns_) return;
  if (hour_blocked_until_.has_value() && t < *hour_blocked_until_) return;
  OnMisalignedChargerEventCallback(t, MisalignedChargerEvent::kDetected);
}

// Sliding window in which the capacity of the queue is the limit. With ten alerts at minutes 0 to
// 9, the hour is blocked until minute 60; a second after that only the first entry has expired,
// which makes room for one alert. It records nothing itself: Record does that once all checks have
// passed.
template <size_t N>
bool MisalignedChargerDetectionWrapper::CheckLimit(pw::InlineDeque<uint64_t, N>& times,
                                                   std::optional<uint64_t>& blocked_until,
                                                   uint64_t period_ns, uint64_t t) {
  if (blocked_until.has_value() && t < *blocked_until) return false;
  if (!times.full()) return true;
  if (t < period_ns) {
    PW_LOG_WARN("timestamp_ns less period, returning to avoid underflow");
    return false;
  }
  bool popped = false;
  while (!times.empty() && times.front() <= t - period_ns) {
    times.pop_front();
    popped = true;
  }
  if (popped) {
    blocked_until.reset();
  } else {
    PW_LOG_DEBUG("no elements to pop");
  }
  return true;
}

bool MisalignedChargerDetectionWrapper::CheckHourLimitAndUpdateState(uint64_t t) {
  return CheckLimit(hour_times_, hour_blocked_until_, kHourNs, t);
}

bool MisalignedChargerDetectionWrapper::CheckDayLimitAndUpdateState(uint64_t t) {
  return CheckLimit(day_times_, day_blocked_until_, kDayNs, t);
}

template <size_t N>
void MisalignedChargerDetectionWrapper::Record(pw::InlineDeque<uint64_t, N>& times,
                                               std::optional<uint64_t>& blocked_until,
                                               uint64_t period_ns, uint64_t t) {
  // When full, the oldest entry makes way, so the queue holds the newest N times even if its limit
  // is disabled. Filling the last slot sets the block until the oldest entry leaves the period.
  if (times.full()) times.pop_front();
  times.push_back(t);
  if (times.full()) blocked_until = times.front() + period_ns;
}

void MisalignedChargerDetectionWrapper::OnMisalignedChargerEventCallback(
    uint64_t t, MisalignedChargerEvent event) {
  if (!started_) {
    PW_LOG_INFO("Got MCD event %d while stopped, ignoring.", static_cast<int>(event));
    return;
  }
  if (last_published_.has_value() && *last_published_ == event) {
    // This matters when an alert is held after a published kNotDetected: the new kNotDetected is a
    // duplicate, yet it must cancel the held alert, or an alert that no longer applies would be
    // replayed.
    if (event == MisalignedChargerEvent::kNotDetected) event_pending_ = false;
    PW_LOG_DEBUG("Dropping duplicate %d mcd event.", static_cast<int>(event));
    return;
  }
  if (event == MisalignedChargerEvent::kDetected) {
    // Counted ahead of the limits, so alerts dropped by the session maximum still appear in
    // detected.
    if (config_.telemetry != nullptr) config_.telemetry->OnEventDetected();
    if (config_.max_events_per_session.has_value() &&
        session_events_ >= *config_.max_events_per_session) {
      if (!logged_session_) {
        PW_LOG_INFO("Dropped event because already published %zu events this session.",
                    static_cast<size_t>(session_events_));
      }
      logged_session_ = true;
      return;
    }
    if (next_event_ns_.has_value() && t < *next_event_ns_) {
      event_pending_ = true;
      if (!logged_delay_)
        PW_LOG_INFO("Delaying publishing of event because of min delay between events");
      logged_delay_ = true;
      return;
    }
    if (config_.hourly_limit_enabled && !CheckHourLimitAndUpdateState(t)) {
      if (!logged_hour_) PW_LOG_INFO("Delaying publishing of event because of hourly rate limit");
      logged_hour_ = true;
      event_pending_ = true;
      return;
    }
    if (config_.daily_limit_enabled && !CheckDayLimitAndUpdateState(t)) {
      if (!logged_day_) PW_LOG_INFO("Delaying publishing of event because of day rate limit");
      logged_day_ = true;
      event_pending_ = true;
      return;
    }
    event_pending_ = false;
    ++session_events_;
    if (config_.min_delay_ticks.has_value()) {
      // Multiplying first keeps fractions of a second that dividing first would lose. The product
      // must fit in 64 bits, which allows about 18 billion ticks.
      next_event_ns_ = t + *config_.min_delay_ticks * 1'000'000'000ull / kSteadyTicksPerSecond;
    }
    // Recorded only for alerts that are published, and whether or not the limits are enabled.
    Record(hour_times_, hour_blocked_until_, kHourNs, t);
    Record(day_times_, day_blocked_until_, kDayNs, t);
  } else {
    // The clearing event is never rate limited, and it cancels any held alert.
    event_pending_ = false;
  }
  if (callback_) callback_(t, event);
  // Updated after the callback returns, so code running inside the callback still sees the
  // previous event here.
  last_published_ = event;
}

}  // namespace vek::sensors::mcd
