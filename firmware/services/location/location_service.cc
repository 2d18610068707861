// Merges two GNSS engines, local and offload, into one location stream for a consumer. Engine
// callbacks, timers and the mode setting post messages; Dispatch() handles them, feeds the shared
// store and steps one multiplexer for locations and one for measurements. The multiplexers act
// back through ClientAdapter, which subscribes engines, runs timers and picks the source whose
// locations reach the consumer. Measurements end in the store as statistics. Separate mutexes
// guard the engine flags, the latest events, and the store with its timings. Setup() installs the
// engine handlers, so no engine data flows before it has run.
#define PW_LOG_MODULE_NAME "LOCSVC"

#include "vek/mf_services/location/location_service.h"

#include <mutex>
#include <utility>

#include "pw_log/log.h"

namespace vek::mf_services::location {
namespace {

using gnss::LocationMessageType;
using gnss::LocationMultiplexer;
using Signal = LocationMultiplexer::Signal;
using State = LocationMultiplexer::State;

// The GPS epoch in Unix time less 18 leap seconds.
constexpr int64_t kGpsToUtcOffsetNs = 315964782LL * 1000000000LL;

// value / unit rounded to nearest, ties to even.
int64_t RoundHalfEven(int64_t value, int64_t unit) {
  int64_t quotient = value / unit;
  int64_t remainder = value % unit;
  // C++ division truncates toward zero, so a negative value is moved to floor division first. For
  // -1500 / 1000 the pair (-1, -500) becomes (-2, 500), a tie on an even quotient, which stays -2.
  if (remainder < 0) {
    remainder += unit;
    --quotient;
  }
  // With unit 1000, 2500 gives quotient 2 and remainder 500, an even tie that stays 2, while 1500
  // gives quotient 1 and goes up to 2.
  if (2 * remainder > unit || (2 * remainder == unit && (quotient & 1) != 0)) ++quotient;
  return quotient;
}

// For log text only. 32768 ticks give 1000 ms; the multiplication comes first so that short
// intervals keep their precision, and the rest is cut off, so 33 ticks give 1 and 32 give 0.
unsigned ToMs(gnss::Ticks ticks) { return static_cast<unsigned>(ticks.count() * 125 / 4096); }

bool IsOffloading(State state) {
  return state == State::kOffload || state == State::kOffloadMonitoring;
}

}  // namespace

// Wires the members together without starting anything: handlers, the mode listener and the
// telemetry timer wait for Setup(). Each timer callback just posts a message, so the multiplexers
// are stepped from Dispatch() and not from the timer's context.
LocationService::LocationService(gnss::LocationProvider& local_location,
                                 gnss::MeasurementProvider& local_measurement,
                                 gnss::LocationProvider& offload_location,
                                 gnss::MeasurementProvider& offload_measurement,
                                 rpc_services::settings::ReadOnlySetting<long long> mode_setting,
                                 TelemetryCallback&& telemetry, gnss::ClockFunction clock)
    : msgframework::Service(kServiceId, kName),
      location_state_timer_([this](chrono::SteadyClock::time_point) {
        Post(LocationMessageType::kLocationEventLocationStateTimerExpired);
      }),
      measurement_state_timer_([this](chrono::SteadyClock::time_point) {
        Post(LocationMessageType::kLocationEventMeasurementStateTimerExpired);
      }),
      location_offload_stream_timer_([this](chrono::SteadyClock::time_point) {
        Post(LocationMessageType::kLocationLocationLinkTimerExpired);
      }),
      measurement_offload_stream_timer_([this](chrono::SteadyClock::time_point) {
        Post(LocationMessageType::kLocationMeasurementLinkTimerExpired);
      }),
      local_location_(local_location),
      local_measurement_(local_measurement),
      offload_location_(offload_location),
      offload_measurement_(offload_measurement),
      store_(config_),
      local_timing_(clock, "Local"),
      offload_timing_(clock, "Offload"),
      location_adapter_(*this, /*location=*/true),
      measurement_adapter_(*this, /*location=*/false),
      location_mux_(location_adapter_, config_, clock),
      measurement_mux_(measurement_adapter_, config_, clock),
      mode_setting_(mode_setting),
      mode_listener_(*this),
      telemetry_(std::move(telemetry)),
      telemetry_timer_([this](chrono::SteadyClock::time_point) {
        Post(LocationMessageType::kLocationTelemetryTimerExpired);
        // The timer is re-armed from its own callback, which makes the telemetry periodic. This
        // happens whether or not the post succeeded, so one lost message does not end the cycle.
        telemetry_timer_.InvokeAfter(kTelemetryPeriod);
      }),
      location_provider_(*this),
      measurement_provider_(*this) {}

// The setting holds a reference to mode_listener_, a member of this object, so it has to be
// dropped before the members are destroyed.
LocationService::~LocationService() { mode_setting_.UnregisterListener(mode_listener_); }

// The bridge from other threads to Dispatch(). The message carries its type and no data; handlers
// read the data from the members that were filled before the post. A failed post is logged and the
// message is lost, without the caller being told.
void LocationService::Post(LocationMessageType type) {
  // The null test comes first so that PostPrivate() is not tried while the service has no router.
  if (Router() == nullptr || !PostPrivate(msgframework::Message(gnss::ToUint(type))).ok()) {
    PW_LOG_ERROR("Post failed: %s", gnss::MessageTypeToString(gnss::ToUint(type)));
  }
}

void LocationService::ModeListener::OnSettingChanged(long long value) {
  // The value is a raw number from the settings store, so one outside the known modes falls to the
  // default and posts nothing. The five message types lead to the same two steps in Dispatch():
  // the message says that the mode changed, and the mode itself is read through GetRuntimeMode().
  switch (static_cast<gnss::RuntimeMode>(value)) {
    case gnss::RuntimeMode::kLocal:
      service_.Post(LocationMessageType::kLocationOperatingModeLocal);
      return;
    case gnss::RuntimeMode::kOffload:
      service_.Post(LocationMessageType::kLocationOperatingModeOffload);
      return;
    case gnss::RuntimeMode::kSmart:
      service_.Post(LocationMessageType::kLocationOperatingModeSmart);
      return;
    case gnss::RuntimeMode::kComprehensive:
      service_.Post(LocationMessageType::kLocationOperatingModeComprehensive);
      return;
    case gnss::RuntimeMode::kDisabled:
      service_.Post(LocationMessageType::kLocationOperatingModeDisabled);
      return;
    default:
      return;
  }
}

void LocationService::Setup() {
  PW_LOG_INFO("Location Service started");
  // Handled as Reset(false), which empties the store and the timings but leaves the engine flags
  // alone.
  Post(LocationMessageType::kLocationResetData);
  mode_setting_.RegisterListener(mode_listener_);
  // Both offload streams share OnOffloadStatus(), told apart by the bool. The lambdas capture
  // this, so the service has to outlive any callback from the providers.
  offload_location_.SetHandlers(
      [this](gnss::Subscription s) { OnOffloadStatus(s, /*location=*/true); },
      [this](chreGnssLocationEvent* event) { OnOffloadLocation(event); });
  offload_measurement_.SetHandlers(
      [this](gnss::Subscription s) { OnOffloadStatus(s, /*location=*/false); },
      [this](gnss::ChreGnssDataEventWrapper event) { OnOffloadData(event); });
  local_location_.SetHandlers([this](gnss::Subscription s) { OnLocalLocationStatus(s); },
                              [this](chreGnssLocationEvent* event) { OnLocalLocation(event); });
  local_measurement_.SetHandlers(
      [this](gnss::Subscription s) { OnLocalMeasurementStatus(s); },
      [this](gnss::ChreGnssDataEventWrapper event) { OnLocalData(event); });
  location_mux_.ResetState();
  measurement_mux_.ResetState();
  PW_LOG_INFO("Starting telemetry timer, interval: %llu ms",
              static_cast<unsigned long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(kTelemetryPeriod).count()));
  telemetry_timer_.InvokeAfter(kTelemetryPeriod);
}

// Consumer side.

void LocationService::ConsumerLocationProvider::SetHandlers(SubscriptionHandler&& status,
                                                            DataHandler&& data) {
  // Until handlers are set here, location events go straight back to their engine and a
  // subscription report ends as a warning in the log.
  service_.location_status_handler_ = std::move(status);
  service_.location_handler_ = std::move(data);
}

void LocationService::ConsumerLocationProvider::DoUpdateSubscription(
    gnss::Subscription subscription, gnss::Ticks interval) {
  service_.DoUpdateLocationSubscription(subscription, interval);
}

void LocationService::ConsumerMeasurementProvider::SetHandlers(SubscriptionHandler&& status,
                                                               DataHandler&& data) {
  service_.measurement_status_handler_ = std::move(status);
  service_.measurement_handler_ = std::move(data);
}

void LocationService::ConsumerMeasurementProvider::DoUpdateSubscription(
    gnss::Subscription subscription, gnss::Ticks interval) {
  service_.DoUpdateMeasurementSubscription(subscription, interval);
}

// Measurement events never reach the consumer, so none comes back.
void LocationService::ConsumerMeasurementProvider::Release(gnss::ChreGnssDataEventWrapper) {}

// Takes a consumer's request and turns it into messages for both multiplexers, since a location
// subscription also runs the measurement stream. The status handler is called before returning, on
// the caller's thread; it acknowledges the request and does not wait for an engine to confirm.
void LocationService::DoUpdateLocationSubscription(gnss::Subscription subscription,
                                                   gnss::Ticks interval) {
  PW_LOG_INFO("DoUpdateLocationSubscription: interval: %u ms", ToMs(interval));
  const bool was_subscribed = location_subscribed_;
  location_subscribed_ = subscription == gnss::Subscription::kOn;
  if (location_subscribed_) {
    location_interval_ = interval;
    // Without a measurement subscription of its own the measurement stream follows the location
    // interval. If the consumer asked for measurements explicitly, the interval from that request
    // stands.
    if (!measurement_subscribed_) {
      PW_LOG_INFO("Syncing implicit measurement interval to %u ms", ToMs(interval));
      measurement_interval_ = interval;
    }
    // Location start must be posted ahead of measurement start. Handling it runs Reset(true),
    // which clears the flags of all four engine streams; in the other order it would wipe the
    // pending mark just set by the measurement subscribe.
    Post(LocationMessageType::kLocationOffloadServerLocationStart);
    Post(LocationMessageType::kLocationOffloadServerMeasurementStart);
  } else {
    location_interval_ = kDefaultInterval;
    if (!measurement_subscribed_) {
      PW_LOG_INFO("Syncing implicit measurement interval to %u ms", ToMs(kDefaultInterval));
      measurement_interval_ = kDefaultInterval;
    }
    // Dumped now because handling the stop message leads to a reset that empties the store.
    DumpStore();
    Post(LocationMessageType::kLocationOffloadServerLocationStop);
    Post(LocationMessageType::kLocationOffloadServerMeasurementStop);
  }
  // An unsubscribe of a stream that was not subscribed changes nothing and
  // gets no report: the consumer would take it as the answer to its next
  // request.
  if (!location_subscribed_ && !was_subscribed) return;
  if (location_status_handler_ != nullptr) {
    location_status_handler_(subscription);
  } else {
    PW_LOG_WARN("Location Status Handler not set");
  }
}

// Works like the location variant but touches the measurement stream alone: it posts no location
// message, causes no reset and leaves location_interval_ as it is.
void LocationService::DoUpdateMeasurementSubscription(gnss::Subscription subscription,
                                                      gnss::Ticks interval) {
  PW_LOG_INFO("DoUpdateMeasurementSubscription: interval: %u ms", ToMs(interval));
  const bool was_subscribed = measurement_subscribed_;
  measurement_subscribed_ = subscription == gnss::Subscription::kOn;
  if (measurement_subscribed_) {
    measurement_interval_ = interval;
    Post(LocationMessageType::kLocationOffloadServerMeasurementStart);
  } else {
    measurement_interval_ = kDefaultInterval;
    Post(LocationMessageType::kLocationOffloadServerMeasurementStop);
  }
  // A repeated unsubscribe still posts the stop message above; just the report to the consumer is
  // left out.
  if (!measurement_subscribed_ && !was_subscribed) return;
  if (measurement_status_handler_ != nullptr) {
    measurement_status_handler_(subscription);
  } else {
    PW_LOG_WARN("Measurement Status Handler not set");
  }
}

// Provider callbacks (the engines' threads).

void LocationService::OnLocalLocationStatus(gnss::Subscription subscription) {
  const bool on = subscription == gnss::Subscription::kOn;
  {
    // The flags are updated before the message is posted, so they already show the new state when
    // Dispatch() steps the multiplexer. The scope ends the lock before Post().
    std::lock_guard lock(flag_mutex_);
    local_location_flags_.subscribed = on;
    local_location_flags_.pending = false;
  }
  if (on) {
    PW_LOG_INFO("Successful local location subscribed");
    Post(LocationMessageType::kLocationLocalLocationSubscribed);
  } else {
    PW_LOG_INFO("Successful local location unsubscribed");
    Post(LocationMessageType::kLocationLocalLocationUnsubscribed);
  }
}

void LocationService::OnLocalMeasurementStatus(gnss::Subscription subscription) {
  const bool on = subscription == gnss::Subscription::kOn;
  {
    std::lock_guard lock(flag_mutex_);
    local_measurement_flags_.subscribed = on;
    local_measurement_flags_.pending = false;
  }
  if (on) {
    PW_LOG_INFO("Successful local measurement subscribed");
    Post(LocationMessageType::kLocationLocalMeasurementSubscribed);
  } else {
    PW_LOG_INFO("Successful local measurement unsubscribed");
    Post(LocationMessageType::kLocationLocalMeasurementUnsubscribed);
  }
}

// Records an offload engine's answer. A successful subscribe just changes the flags, with no
// message to the multiplexer; a loss is posted as unavailable, which steps that stream's
// multiplexer with kOffloadUnavailable.
void LocationService::OnOffloadStatus(gnss::Subscription subscription, bool location) {
  const bool on = subscription == gnss::Subscription::kOn;
  bool was_subscribed;
  {
    std::lock_guard lock(flag_mutex_);
    EngineFlags& flags = location ? offload_location_flags_ : offload_measurement_flags_;
    // The old value separates a lost stream from a refused subscribe. If a request was pending and
    // subscribed was false, kOff clears pending and posts nothing; if subscribed was true, the
    // same kOff posts the unavailable message.
    was_subscribed = flags.subscribed;
    flags.subscribed = on;
    flags.pending = false;
  }
  if (on) {
    if (location) {
      PW_LOG_INFO("Successful offload location subscribed");
    } else {
      PW_LOG_INFO("Successful offload measurement subscribed");
    }
    return;
  }
  if (location) {
    PW_LOG_INFO("Successful offload location unsubscribed");
  } else {
    PW_LOG_INFO("Successful offload measurement unsubscribed");
  }
  if (was_subscribed) {
    Post(location ? LocationMessageType::kLocationOffloadLocationUnavailable
                  : LocationMessageType::kLocationOffloadMeasurementUnavailable);
  }
}

void LocationService::OnLocalLocation(chreGnssLocationEvent* event) {
  if (event == nullptr) {
    PW_LOG_WARN("OnLocalLocation received a null event! Dropping.");
    return;
  }
  OnLocationEvent(event, /*local=*/true);
}

void LocationService::OnOffloadLocation(chreGnssLocationEvent* event) {
  if (event == nullptr) {
    PW_LOG_WARN("OnOffloadLocation received a null event! Dropping.");
    return;
  }
  OnLocationEvent(event, /*local=*/false);
}

// Keeps the newest location of one engine for ProcessLocationEvent(). The service owns the event
// from here until it is released to the engine or handed to the consumer.
void LocationService::OnLocationEvent(chreGnssLocationEvent* event, bool local) {
  std::atomic<uint32_t>& count = local ? local_location_count_ : offload_location_count_;
  // The counter is raised before the test, so the first event is logged and later ones at steps of
  // kLogEveryNthEvent. It is atomic because it is changed without a lock.
  if (++count % kLogEveryNthEvent == 1) {
    gnss::DumpLocationEvent(*event,
                            local ? "on local location event" : "on offload location event");
  }
  // Carried out of the locked scope so that the engine's Release() does not run while event_mutex_
  // is held.
  chreGnssLocationEvent* replaced;
  {
    std::lock_guard lock(event_mutex_);
    LatestLocation& latest = local ? latest_local_location_ : latest_offload_location_;
    // If events A and B arrive before Dispatch() runs, B pushes A out and A goes back to its
    // engine. The message posted for A then takes B, and the message posted for B finds a null
    // pointer.
    replaced = std::exchange(latest.event, event);
    // The copy stays readable after the event itself has gone back to the engine or on to the
    // consumer; Dispatch() reads the accuracy from it.
    latest.value = *event;
    latest.valid = true;
  }
  // Only the latest of each engine is kept: one not yet passed on goes back.
  if (replaced != nullptr) ReleaseToEngine(replaced, local);
  Post(local ? LocationMessageType::kLocationEventLocalLocation
             : LocationMessageType::kLocationEventOffloadLocation);
}

// Reduces a measurement event to a UTC time and a signal strength, so the event can go back to the
// engine at once and does not have to wait for the service's thread.
void LocationService::OnLocalData(gnss::ChreGnssDataEventWrapper event) {
  if (event.event == nullptr) {
    PW_LOG_WARN("OnLocalData received a null event! Dropping.");
    return;
  }
  const chreGnssDataEvent& data = *event.event;
  // The bias is negative in normal use, so subtracting it gives time since the GPS epoch. With
  // time_ns at 5 s and full_bias_ns at -1000000000 s this is 1000000005 s, and the offset makes it
  // 1315964787 s of Unix time.
  const int64_t utc_ns = data.clock.time_ns - data.clock.full_bias_ns + kGpsToUtcOffsetNs;
  float cn0 = 0.0f;
  // The mean covers the first four entries, whatever the total count. 40, 42, 38 and 44 give 41;
  // with fewer than four entries, or no array, cn0 stays 0.
  if (data.measurement_count >= 4 && event.measurements != nullptr) {
    for (size_t i = 0; i < 4; ++i) cn0 += event.measurements[i].c_n0_dbhz;
    cn0 /= 4.0f;
  }
  if (++local_data_count_ % kLogEveryNthEvent == 1) {
    PW_LOG_INFO(
        "on local data event, timestamp ns %llu, measurement size %d, c_no_avg_dbhz = %6.1f",
        static_cast<unsigned long long>(utc_ns), data.measurement_count, static_cast<double>(cn0));
  }
  {
    std::lock_guard lock(event_mutex_);
    latest_local_measurement_ = {utc_ns, cn0};
  }
  // The data reference points into the event, so neither it nor the measurement array may be used
  // after this call. What the service needs has been copied above.
  local_measurement_.Release(event);
  Post(LocationMessageType::kLocationEventLocalData);
}

void LocationService::OnOffloadData(gnss::ChreGnssDataEventWrapper event) {
  if (event.event == nullptr) {
    PW_LOG_WARN("OnOffloadData received a null event! Dropping.");
    return;
  }
  const chreGnssDataEvent& data = *event.event;
  // Unlike the local engine's data, time_ns is used as it stands, with no bias or epoch offset
  // applied.
  const int64_t utc_ns = data.clock.time_ns;
  // Takes the first entry's value rather than a mean, and 0 when there is no entry or no array.
  const float cn0 = (data.measurement_count > 0 && event.measurements != nullptr)
                        ? event.measurements[0].c_n0_dbhz
                        : 0.0f;
  if (++offload_data_count_ % kLogEveryNthEvent == 1) {
    PW_LOG_INFO("on offload data event, measurement size %d, c_no_avg_dbhz = %6.1f",
                data.measurement_count, static_cast<double>(cn0));
  }
  {
    std::lock_guard lock(event_mutex_);
    latest_offload_measurement_ = {utc_ns, cn0};
  }
  offload_measurement_.Release(event);
  Post(LocationMessageType::kLocationEventOffloadData);
}

// Events on the service's thread.

void LocationService::ReleaseToEngine(chreGnssLocationEvent* event, bool local) {
  (local ? local_location_ : offload_location_).Release(event);
}

void LocationService::ReleaseLocation(chreGnssLocationEvent* event) {
  if (event == nullptr) return;
  // Relies on the tag that LocationSourceMultiplexer() wrote into reserved[0] before handing the
  // event out. A consumer must leave that byte alone, or the event goes back to the wrong engine;
  // any value other than kOffload counts as local.
  ReleaseToEngine(event, event->reserved[0] != static_cast<uint8_t>(Source::kOffload));
}

// Moves the latest data of one engine into the store. Measurements stop there, while a location
// goes on to LocationSourceMultiplexer() together with ownership of its event.
void LocationService::ProcessLocationEvent(LocationMessageType type) {
  const bool local = type == LocationMessageType::kLocationEventLocalData ||
                     type == LocationMessageType::kLocationEventLocalLocation;
  if (type == LocationMessageType::kLocationEventLocalData ||
      type == LocationMessageType::kLocationEventOffloadData) {
    // Copied under event_mutex_, which is released before store_mutex_ is taken, so this method
    // does not hold both and an engine callback need not wait for the store.
    LatestMeasurement latest;
    {
      std::lock_guard lock(event_mutex_);
      latest = local ? latest_local_measurement_ : latest_offload_measurement_;
    }
    // Whole seconds give samples that both engines took at nearly the same moment the same number:
    // 999.6 s and 1000.3 s both become 1000. Measurements arrive in nanoseconds and locations in
    // milliseconds, hence the different units here and below.
    const int64_t second = RoundHalfEven(latest.utc_time_ns, 1000000000LL);
    std::lock_guard lock(store_mutex_);
    if (local) {
      store_.UpdateLocalMeasurement(second, latest.cn0_dbhz);
    } else {
      store_.UpdateOffloadMeasurement(second, latest.cn0_dbhz);
    }
    return;
  }

  chreGnssLocationEvent value;
  chreGnssLocationEvent* event;
  {
    std::lock_guard lock(event_mutex_);
    LatestLocation& latest = local ? latest_local_location_ : latest_offload_location_;
    if (!latest.valid) {
      PW_LOG_WARN("Invalid location event");
      return;
    }
    // An event already handled by an earlier message (a newer one replaced
    // the one that message was posted for) is not counted twice.
    event = std::exchange(latest.event, nullptr);
    // The return also skips the timing and store updates. The caller still steps its multiplexer
    // for this message.
    if (event == nullptr) return;
    value = latest.value;
  }
  {
    std::lock_guard lock(store_mutex_);
    gnss::TimingStats& timing = local ? local_timing_ : offload_timing_;
    // The timing has to take in this sample before the store update, which is passed the same
    // object. Both are guarded by store_mutex_.
    timing.OnLocationData(static_cast<int64_t>(value.timestamp));
    const int64_t second = RoundHalfEven(static_cast<int64_t>(value.timestamp), 1000);
    if (local) {
      store_.UpdateLocalLocation(second, value, timing);
    } else {
      store_.UpdateOffloadLocation(second, value, timing);
    }
  }
  LocationSourceMultiplexer(local, event);
}

// Decides whether a location reaches the consumer. Each path either passes the event to the
// handler, which then owes a ReleaseLocation(), or returns it to the engine, so an event is
// neither leaked nor released twice here.
void LocationService::LocationSourceMultiplexer(bool local, chreGnssLocationEvent* event) {
  if (location_handler_ == nullptr) {
    if (local) {
      PW_LOG_WARN("Local location event received, but no handler is set!");
    } else {
      PW_LOG_WARN("Offload location event received, but no handler is set!");
    }
    ReleaseToEngine(event, local);
    return;
  }
  // Must be written before the handler runs, since the handler may release the event at once and
  // ReleaseLocation() reads this byte.
  event->reserved[0] = static_cast<uint8_t>(local ? Source::kLocal : Source::kOffload);
  const bool comprehensive = GetRuntimeMode() == gnss::RuntimeMode::kComprehensive;
  const Source own = local ? Source::kLocal : Source::kOffload;
  const Source other = local ? Source::kOffload : Source::kLocal;
  // In comprehensive mode events from both engines pass, whichever of the two is the current
  // source. In other modes just the current source's events do: with kLocal selected, an offload
  // event has been stored for comparison and now goes back.
  if (location_source_ == own || (comprehensive && location_source_ == other)) {
    location_handler_(event);
  } else {
    ReleaseToEngine(event, local);
  }
}

// Takes store_mutex_ itself, so it must not be called by code that already holds that lock.
void LocationService::DumpStore() {
  std::lock_guard lock(store_mutex_);
  store_.Dump();
}

void LocationService::LogPercentages() {
  PW_LOG_INFO("Offload percentage: location %.0f%%, measurement %.0f%%",
              static_cast<double>(location_mux_.GetOffloadPercentage()),
              static_cast<double>(measurement_mux_.GetOffloadPercentage()));
}

// Starts the statistics afresh. With clear_engine_flags the service also forgets which engines are
// subscribed or pending, so the next subscribe is not dropped as a duplicate and carries the
// current interval to the engine.
void LocationService::Reset(bool clear_engine_flags) {
  PW_LOG_INFO("Reset");
  {
    std::lock_guard lock(store_mutex_);
    store_.Reset();
    local_timing_.Reset();
    offload_timing_.Reset();
  }
  location_mux_.ResetTimeStats();
  measurement_mux_.ResetTimeStats();
  if (clear_engine_flags) {
    std::lock_guard lock(flag_mutex_);
    local_location_flags_ = {};
    local_measurement_flags_ = {};
    offload_location_flags_ = {};
    offload_measurement_flags_ = {};
  }
}

void LocationService::InspectTelemetry() {
  {
    std::lock_guard lock(store_mutex_);
    gnss::LocationStore::PrintTelemetry(store_.horizontal_distance(), "Hrz Delta (m)");
    gnss::LocationStore::PrintTelemetry(store_.local_accuracy(), "Lcl Acr (m)");
    gnss::LocationStore::PrintTelemetry(store_.offload_accuracy(), "Ofl Acr (m)");
    gnss::LocationStore::PrintTelemetry(store_.local_cn0(), "Lcl cn/0 (dBHz)");
    gnss::LocationStore::PrintTelemetry(store_.offload_cn0(), "Ofl cn/0 (dBHz)");
  }
  PW_LOG_INFO("Offload percentage: Loc %.0f%%",
              static_cast<double>(location_mux_.GetOffloadPercentage()));
  PW_LOG_INFO("Offload states: to local = %u, to offload = %u, no stream = %u, eval failure = %u",
              static_cast<unsigned>(location_mux_.transitions_to_local()),
              static_cast<unsigned>(location_mux_.transitions_to_offload()),
              static_cast<unsigned>(location_mux_.no_stream_count()),
              static_cast<unsigned>(location_mux_.evaluation_failures()));
}

// Builds one report from the location multiplexer's counters and the store's running statistics.
// Measurement stream times are not part of it. Fractions are cut from latency and jitter by the
// casts.
gnss::LocationTelemetry::Stats LocationService::CollectTelemetry() {
  gnss::LocationTelemetry::Stats stats;
  stats.local_time_ms = static_cast<int32_t>(location_mux_.GetLocalTimeMs());
  stats.offload_time_ms = static_cast<int32_t>(location_mux_.GetOffloadTimeMs());
  stats.total_time_ms = stats.local_time_ms + stats.offload_time_ms;
  stats.offload_percentage = location_mux_.GetOffloadPercentage();
  stats.transitions_to_offload = static_cast<int32_t>(location_mux_.transitions_to_offload());
  stats.transitions_to_local = static_cast<int32_t>(location_mux_.transitions_to_local());
  stats.no_stream_count = static_cast<int32_t>(location_mux_.no_stream_count());
  stats.evaluation_failures = static_cast<int32_t>(location_mux_.evaluation_failures());
  std::lock_guard lock(store_mutex_);
  stats.mean_local_cn0 = store_.local_cn0().mean;
  stats.mean_offload_cn0 = store_.offload_cn0().mean;
  stats.mean_local_accuracy = store_.local_accuracy().mean;
  stats.mean_horizontal_distance = store_.horizontal_distance().mean;
  stats.max_horizontal_distance = store_.horizontal_distance().maximum;
  stats.mean_latency_ms = static_cast<int32_t>(store_.latency().mean);
  stats.mean_offload_jitter_ms = static_cast<int32_t>(store_.offload_jitter().mean);
  return stats;
}

bool LocationService::SendTelemetry() {
  // Without a callback this returns false, the same as a failed send, so Dispatch() logs a warning
  // at each telemetry period.
  if (telemetry_ == nullptr) return false;
  return telemetry_(CollectTelemetry());
}

// Engine operations (service thread, from the multiplexers).

bool LocationService::BeginSubscribe(EngineFlags& flags, const char* pending_text,
                                     const char* duplicate_text) {
  std::lock_guard lock(flag_mutex_);
  if (flags.pending) {
    PW_LOG_INFO("%s", pending_text);
    return false;
  }
  if (flags.subscribed) {
    PW_LOG_INFO("%s", duplicate_text);
    return false;
  }
  flags.pending = true;
  return true;
}

bool LocationService::BeginRemoteUnsubscribe(EngineFlags& flags) {
  // Reads the flag and leaves it set. OnOffloadStatus() clears it when the engine answers, and
  // needs the old value to post the unavailable message.
  std::lock_guard lock(flag_mutex_);
  return flags.subscribed;
}

void LocationService::SubscribeToLocalLocation() {
  if (!BeginSubscribe(local_location_flags_, "Pending subscribe to local location",
                      "Duplicate subscribe to local location")) {
    return;
  }
  PW_LOG_INFO("Subscribe to local location");
  local_location_.DoUpdateSubscription(gnss::Subscription::kOn, location_interval_);
}

void LocationService::SubscribeToRemoteLocation() {
  if (!BeginSubscribe(offload_location_flags_, "Pending subscribe to remote location",
                      "Duplicate subscribe to remote location")) {
    return;
  }
  PW_LOG_INFO("Subscribe to remote location");
  offload_location_.DoUpdateSubscription(gnss::Subscription::kOn, location_interval_);
}

void LocationService::SubscribeToLocalMeasurement() {
  if (!BeginSubscribe(local_measurement_flags_, "Pending subscription, no op",
                      "Duplicate subscribe to local measurement")) {
    return;
  }
  PW_LOG_INFO("Subscribe to local measurement");
  local_measurement_.DoUpdateSubscription(gnss::Subscription::kOn, measurement_interval_);
}

void LocationService::SubscribeToRemoteMeasurement() {
  if (!BeginSubscribe(offload_measurement_flags_, "Pending subscribe to remote measurement",
                      "Duplicate subscribe to remote measurement")) {
    return;
  }
  PW_LOG_INFO("Subscribe to remote measurement");
  offload_measurement_.DoUpdateSubscription(gnss::Subscription::kOn, measurement_interval_);
}

// Sent without looking at the flags, unlike the remote variants, which skip the call when the
// stream is not subscribed.
void LocationService::UnsubscribeToLocalLocation() {
  PW_LOG_INFO("Unsubscribe to local location");
  local_location_.DoUpdateSubscription(gnss::Subscription::kOff, gnss::Ticks(0));
}

void LocationService::UnsubscribeToLocalMeasurement() {
  PW_LOG_INFO("Unsubscribe to local measurement");
  local_measurement_.DoUpdateSubscription(gnss::Subscription::kOff, gnss::Ticks(0));
}

void LocationService::UnsubscribeToRemoteLocation() {
  if (!BeginRemoteUnsubscribe(offload_location_flags_)) {
    PW_LOG_INFO("Remote location already unsubscribed. Skipping.");
    return;
  }
  PW_LOG_INFO("Unsubscribe to remote location");
  offload_location_.DoUpdateSubscription(gnss::Subscription::kOff, gnss::Ticks(0));
}

void LocationService::UnsubscribeToRemoteMeasurement() {
  if (!BeginRemoteUnsubscribe(offload_measurement_flags_)) {
    PW_LOG_INFO("Remote measurement already unsubscribed. Skipping.");
    return;
  }
  PW_LOG_INFO("Unsubscribe to remote measurement");
  offload_measurement_.DoUpdateSubscription(gnss::Subscription::kOff, gnss::Ticks(0));
}

// Takes effect from the next location that LocationSourceMultiplexer() routes; events already
// handed to the consumer are not affected.
void LocationService::SetLocationSource(Source source) {
  PW_LOG_INFO("Setting location stream source to %d", static_cast<int>(source));
  location_source_ = source;
}

void LocationService::HandleLocalSubscriptionFailure(bool enabling, bool is_measurement) {
  PW_LOG_ERROR("Hardware subscription failure, enabling = %d, location = %d, measurement = %d",
               enabling, !is_measurement, is_measurement);
}

// Keeps the two streams on the same side: when one multiplexer leaves offload, the other is told
// that offload is unavailable too. A peer that is not offloading is left alone, so it gets no
// needless step.
void LocationService::HandlePeerFallback(LocationMultiplexer::EventType type) {
  if (type == LocationMultiplexer::EventType::kMeasurement && IsOffloading(location_mux_.state())) {
    location_mux_.Step(Signal::kOffloadUnavailable);
    PW_LOG_INFO("Measurement multiplexer fell back. Forcing Location to synchronize.");
  } else if (type == LocationMultiplexer::EventType::kLocation &&
             IsOffloading(measurement_mux_.state())) {
    measurement_mux_.Step(Signal::kOffloadUnavailable);
    PW_LOG_INFO("Location multiplexer fell back. Forcing Measurement to synchronize.");
  }
}

// Asks the store whether offload may begin. The lock is released before the percentages are read
// from the multiplexers, and a failed evaluation leaves no log here.
bool LocationService::EvaluateOffloadStart() {
  bool passed;
  {
    std::lock_guard lock(store_mutex_);
    passed = store_.Evaluate(gnss::LocationStore::EvaluationType::kStart);
    // Calls the store directly because DumpStore() would take store_mutex_ a second time on the
    // same thread.
    if (passed) store_.Dump();
  }
  if (passed) {
    PW_LOG_INFO("Offload START success. Offload percentage: Loc %.0f%%, Meas %.0f%%",
                static_cast<double>(location_mux_.GetOffloadPercentage()),
                static_cast<double>(measurement_mux_.GetOffloadPercentage()));
  }
  return passed;
}

bool LocationService::EvaluateOffloadContinuation() {
  bool passed;
  {
    std::lock_guard lock(store_mutex_);
    // Differs from the start check in the evaluation type passed to the store; locking and logging
    // follow the same pattern.
    passed = store_.Evaluate(gnss::LocationStore::EvaluationType::kContinuation);
    if (passed) store_.Dump();
  }
  if (passed) {
    PW_LOG_INFO("Offload CONTINUE success. Offload percentage: Loc %.0f%%, Meas %.0f%%",
                static_cast<double>(location_mux_.GetOffloadPercentage()),
                static_cast<double>(measurement_mux_.GetOffloadPercentage()));
  }
  return passed;
}

// The multiplexers' clients.

void LocationService::ClientAdapter::HandleLocalEngineFailure(bool enabling) {
  // One class serves both multiplexers, and location_ picks the stream that an instance acts on.
  // It is inverted here because the callee asks whether the failure concerns measurements.
  service_.HandleLocalSubscriptionFailure(enabling, /*is_measurement=*/!location_);
}
void LocationService::ClientAdapter::EnableLocalEngine() {
  location_ ? service_.SubscribeToLocalLocation() : service_.SubscribeToLocalMeasurement();
}
void LocationService::ClientAdapter::DisableLocalEngine() {
  location_ ? service_.UnsubscribeToLocalLocation() : service_.UnsubscribeToLocalMeasurement();
}
void LocationService::ClientAdapter::EnableOffloadEngine() {
  location_ ? service_.SubscribeToRemoteLocation() : service_.SubscribeToRemoteMeasurement();
}
void LocationService::ClientAdapter::DisableOffloadEngine() {
  location_ ? service_.UnsubscribeToRemoteLocation() : service_.UnsubscribeToRemoteMeasurement();
}
void LocationService::ClientAdapter::SetLocationSource(Source source) {
  // location_source_ routes location events, so a source change from the measurement multiplexer
  // is dropped. Otherwise the two multiplexers would overwrite each other's choice.
  if (location_) service_.SetLocationSource(source);
}
void LocationService::ClientAdapter::StartStateTimer(chrono::SteadyClock::duration duration) {
  (location_ ? service_.location_state_timer_ : service_.measurement_state_timer_)
      .InvokeAfter(duration);
}
// An expiry message that was posted before the cancel stays in the queue and still reaches Step()
// as kStateTimerExpired.
void LocationService::ClientAdapter::StopStateTimer() {
  (location_ ? service_.location_state_timer_ : service_.measurement_state_timer_).Cancel();
}
// The multiplexer passes no duration for this timer, unlike the state timer; both streams use
// kLinkTimeout.
void LocationService::ClientAdapter::StartLinkTimer() {
  (location_ ? service_.location_offload_stream_timer_ : service_.measurement_offload_stream_timer_)
      .InvokeAfter(kLinkTimeout);
}
void LocationService::ClientAdapter::StopLinkTimer() {
  (location_ ? service_.location_offload_stream_timer_ : service_.measurement_offload_stream_timer_)
      .Cancel();
}

// Dispatch.

void LocationService::Dispatch(const msgframework::Message* message) {
  const uint16_t type = message->Type();
  const auto kind = static_cast<LocationMessageType>(type);
  switch (kind) {
    case LocationMessageType::kLocationEventLocalData:
      // In the four data cases the event is processed before the step, so an evaluation made
      // during the step already sees this sample in the store. It also means that a location is
      // routed by the source in force before the step.
      ProcessLocationEvent(kind);
      measurement_mux_.Step(Signal::kLocalEventEstimate);
      return;
    case LocationMessageType::kLocationEventLocalLocation: {
      ProcessLocationEvent(kind);
      bool accurate;
      {
        std::lock_guard lock(event_mutex_);
        // The comparison is strict: with a threshold of 50, an accuracy of 49.9 gives kLocalEvent
        // and 50 gives kLocalEventEstimate. The stored copy is used because the event may already
        // be released. Local measurements carry no accuracy and are sent as estimates.
        accurate = latest_local_location_.valid &&
                   latest_local_location_.value.accuracy <
                       static_cast<float>(config_.accurate_event_threshold_m);
      }
      location_mux_.Step(accurate ? Signal::kLocalEvent : Signal::kLocalEventEstimate);
      return;
    }
    case LocationMessageType::kLocationEventOffloadData:
      ProcessLocationEvent(kind);
      measurement_mux_.Step(Signal::kOffloadEvent);
      return;
    case LocationMessageType::kLocationEventOffloadLocation:
      ProcessLocationEvent(kind);
      location_mux_.Step(Signal::kOffloadEvent);
      return;
    case LocationMessageType::kLocationEventLocationStateTimerExpired:
      // Just the location timers print the store. Both streams share it, so printing it for the
      // measurement timers as well would repeat the same data.
      DumpStore();
      LogPercentages();
      location_mux_.Step(Signal::kStateTimerExpired);
      return;
    case LocationMessageType::kLocationEventMeasurementStateTimerExpired:
      measurement_mux_.Step(Signal::kStateTimerExpired);
      return;
    case LocationMessageType::kLocationLocationLinkTimerExpired:
      DumpStore();
      LogPercentages();
      location_mux_.Step(Signal::kLinkTimerExpired);
      return;
    case LocationMessageType::kLocationMeasurementLinkTimerExpired:
      measurement_mux_.Step(Signal::kLinkTimerExpired);
      return;
    case LocationMessageType::kLocationOperatingModeDisabled:
    case LocationMessageType::kLocationOperatingModeLocal:
    case LocationMessageType::kLocationOperatingModeOffload:
    case LocationMessageType::kLocationOperatingModeSmart:
    case LocationMessageType::kLocationOperatingModeComprehensive:
      // Both multiplexers are stepped whichever mode was set, location first.
      location_mux_.Step(Signal::kRuntimeModeChange);
      measurement_mux_.Step(Signal::kRuntimeModeChange);
      return;
    case LocationMessageType::kLocationResetData:
      Reset(false);
      return;
    case LocationMessageType::kLocationTelemetryTimerExpired:
      if (!SendTelemetry()) PW_LOG_WARN("Telemetry failed to log");
      return;
    case LocationMessageType::kLocationLocalLocationSubscribed:
      location_mux_.Step(Signal::kLocalSubscribed);
      return;
    case LocationMessageType::kLocationLocalLocationUnsubscribed:
      location_mux_.Step(Signal::kLocalUnsubscribed);
      return;
    case LocationMessageType::kLocationLocalMeasurementSubscribed:
      measurement_mux_.Step(Signal::kLocalSubscribed);
      return;
    case LocationMessageType::kLocationLocalMeasurementUnsubscribed:
      measurement_mux_.Step(Signal::kLocalUnsubscribed);
      return;
    case LocationMessageType::kLocationOffloadLocationUnavailable:
      PW_LOG_INFO("Offload Location unavailable");
      location_mux_.Step(Signal::kOffloadUnavailable);
      return;
    case LocationMessageType::kLocationOffloadMeasurementUnavailable:
      PW_LOG_INFO("Offload Measurement unavailable");
      measurement_mux_.Step(Signal::kOffloadUnavailable);
      return;
    case LocationMessageType::kLocationOffloadServerLocationStart:
      // The old statistics and engine flags go before the step, so that the subscribes made for
      // the new session start from a clear state.
      Reset(true);
      location_mux_.Step(Signal::kStart);
      return;
    case LocationMessageType::kLocationOffloadServerMeasurementStart:
      measurement_mux_.Step(Signal::kStart);
      return;
    case LocationMessageType::kLocationOffloadServerLocationStop:
      // Depends on the order of the State enumerators: states from kForcedLocal upward print
      // telemetry. Inserting or moving an enumerator changes which states do. The state is read
      // before kStop, which may change it.
      if (static_cast<uint8_t>(location_mux_.state()) >=
          static_cast<uint8_t>(State::kForcedLocal)) {
        InspectTelemetry();
      }
      location_mux_.Step(Signal::kStop);
      // Queued rather than run here, after the telemetry has been printed and the step made. It
      // becomes Reset(false), so the engine flags survive and a late kOff from an offload engine
      // is still recognised as the end of a live stream.
      Post(LocationMessageType::kLocationResetData);
      return;
    case LocationMessageType::kLocationOffloadServerMeasurementStop:
      measurement_mux_.Step(Signal::kStop);
      return;
    default:
      break;
  }
  // Reached by types without a case above. They are logged with their number and otherwise
  // ignored.
  PW_LOG_INFO("Unhandled message: %d", static_cast<int>(type));
}

}  // namespace vek::mf_services::location
