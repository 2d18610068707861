// Runs the algorithm library inside a nanoapp. CHRE events bring sensor samples and a one-second
// tick, host messages configure the library, and its callbacks return through OnLibraryEvent() and
// OnSiteData(), from where results go to the host, to other nanoapps and to subscribers.
// Initialize() comes first: it starts the library, the timer and the sensors, and connects the
// site data buffers to PublishOpaqueRecords(). The clock offset, sleep state, workout state and
// worn flag are members shared by these paths, so a change made by a host message shows in later
// ticks and records.
#define PW_LOG_MODULE_NAME "Tarvix"

#include "tarvix_app/tarvix_app_manager.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "fitness_common/distance_record.h"
#include "hsvq_hal_oem_resting_heart_rate.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"
#include "tarvix/extensions/sprenn_sample.h"
#include "vek/shared/nanoapp_ids.h"
#include "wellness/algo_events.h"
#include "wellness/algo_ids.h"

namespace chre::tarvix {
namespace {

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventTimer = 0x0002;
constexpr uint16_t kEventNanoappStarted = 0x0003;
constexpr uint16_t kEventNanoappStopped = 0x0004;
constexpr uint16_t kEventHostAwake = 0x0005;
constexpr uint16_t kEventHostAsleep = 0x0006;
constexpr uint16_t kEventDebugDump = 0x0007;
// Sample events are numbered 0x0100 plus the sensor type: the step counter, type 24 (0x18),
// arrives as 0x0118 and the heart rate, type 0xC1, as 0x01C1.
constexpr uint16_t kEventAccel = 0x0101;
constexpr uint16_t kEventGyro = 0x0106;
constexpr uint16_t kEventPressure = 0x010A;
constexpr uint16_t kEventStepCounter = 0x0118;
constexpr uint16_t kEventSamplingChange = 0x0200;
constexpr uint16_t kEventGyroBias = 0x0201;
constexpr uint16_t kEventHeartRate = 0x01C1;
constexpr uint16_t kEventOnBody = 0x01C4;
constexpr uint16_t kEventPpg = 0x01C9;
constexpr uint16_t kEventPpgController = 0x01CA;
constexpr uint16_t kEventGameRotation = 0x01CC;
constexpr uint16_t kEventSkinTemperature = 0x01CD;
constexpr uint16_t kEventCedaImpedance = 0x01CE;
constexpr uint16_t kEventAfeOperationSwitch = 0x01D4;

constexpr uint8_t kSensorHeartRate = 0xC1;
constexpr uint8_t kSensorOnBody = 0xC4;
constexpr uint8_t kSensorStepCounter = 24;
constexpr uint64_t kSecondNs = 1'000'000'000;
constexpr uint64_t kNsPerMs = 1'000'000;
// Two RealtimeMs() readings further apart than ten seconds are logged as a clock change; the value
// itself is not corrected.
constexpr uint64_t kRealtimeJumpMs = 10'000;
constexpr int kOemRestingHeartRate = 3;
constexpr int kOemAzmThresholds = 1;

// Library events the nanoapp takes (the sensor requests and the results).
constexpr uint32_t kEventCallbacks[] = {ALGO_EVENT_FREQUENCY_EDA_IMPEDANCE,
                                        ALGO_EVENT_FREQUENCY_THERMOMETER_WRIST,
                                        ALGO_EVENT_FREQUENCY_ACCELEROMETER,
                                        ALGO_EVENT_FREQUENCY_ALTIMETER,
                                        ALGO_EVENT_FREQUENCY_PHOTOCURRENT,
                                        ALGO_EVENT_PHOTOCURRENT_CHANNELS,
                                        ALGO_EVENT_FREQUENCY_IMU_GYROMETER,
                                        ALGO_EVENT_FREQUENCY_IMU_QUATERNION,
                                        ALGO_EVENT_FREQUENCY_IMU_ACCELEROMETER,
                                        ALGO_EVENT_SLEEP_STATE,
                                        ALGO_EVENT_CALORIES,
                                        ALGO_EVENT_ZONE_MINUTES,
                                        ALGO_EVENT_ZONE_MINUTES_WEEKLY,
                                        ALGO_EVENT_ZONE_THRESHOLDS,
                                        ALGO_EVENT_HR_ALERT,
                                        ALGO_EVENT_HR_ALERT_THRESHOLDS,
                                        ALGO_EVENT_SWIM_LAP,
                                        ALGO_EVENT_SLEEP_COEFFICIENT,
                                        ALGO_EVENT_SPRENN_FEATURES,
                                        ALGO_EVENT_HR_AT_REST_FEATURES,
                                        ALGO_EVENT_HRV_FEATURES};
// Makes a change to the list deliberate: an added or removed event stops the build until the count
// is updated. A new id also needs a case in OnLibraryEvent(), whose default ignores it.
static_assert(sizeof(kEventCallbacks) / sizeof(kEventCallbacks[0]) == 21);

// Enabled one by one in this order at the end of AlgolibStart(). An algorithm that refuses is
// logged and the others still run.
constexpr uint32_t kEnabledAlgos[] = {
    ALGO_ID_SKELLIN,  ALGO_ID_CALORIES,   ALGO_ID_QUISTAN,      ALGO_ID_STAIRS,
    ALGO_ID_SPRENN,   ALGO_ID_HEART_RATE, ALGO_ID_HRV,          ALGO_ID_DOVREL,
    ALGO_ID_OXIMETRY, ALGO_ID_SLEEP,      ALGO_ID_ZONE_MINUTES, ALGO_ID_MSA,
    ALGO_ID_EDA_CONT, ALGO_ID_VELMORE,    ALGO_ID_MICRO_MOTION, ALGO_ID_MIMIC_PEDOMETER};

// Nanoapps that follow the sleep state (event 0x8004): nighttime SpO2, loss
// of pulse, car crash, activity recognition.
constexpr uint64_t kSleepStateReceivers[] = {vek::nanoapp_ids::kSpO2, vek::nanoapp_ids::kVimmo,
                                             vek::nanoapp_ids::kCarCrash,
                                             vek::nanoapp_ids::kActivityRecognition};

// Takes the library's numbering, not the one sent to nanoapps or to the host.
const char* SleepStateToString(uint8_t state) {
  switch (state) {
    case 0:
      return "Awake";
    case 1:
      return "Asleep";
    case 2:
      return "Unknown";
    case 3:
      return "Error";
    default:
      return "Unknown";
  }
}

// Names the values of exercise_state_ for the log. 0 prints as "Unknown" but is also the state in
// which no workout runs and a new one may start.
const char* ExerciseStateName(uint32_t state) {
  switch (state) {
    case 0:
      return "Unknown";
    case 1:
      return "Started";
    case 2:
      return "Paused";
    default:
      return "Error";
  }
}

// Release callback for host messages: CHRE calls it once it no longer needs the buffer. The heap
// needs no size, so that argument is ignored.
void FreeMessage(void* message, size_t) { chreHeapFree(message); }

// Sends a copy of `event` to the nanoapp `app_id` when it runs.
void SendToNanoapp(uint64_t app_id, uint16_t type, const void* payload, size_t size) {
  chreNanoappInfo info{};
  // Events are addressed by instance id, which CHRE hands out at load time, so it is looked up for
  // each send. A receiver that is not running is no error, and nothing has been allocated yet.
  if (!chreGetNanoappInfoByAppId(app_id, &info)) return;
  void* copy = chreHeapAlloc(static_cast<uint32_t>(size));
  if (copy == nullptr) {
    PW_LOG_ERROR("Failed to allocate chre buffer");
    return;
  }
  std::memcpy(copy, payload, size);
  // From here the copy belongs to CHRE, which runs the free callback after delivery and also when
  // sending fails. Freeing it in the error branch would release it twice.
  if (!chreSendEvent(
          type, copy, [](uint16_t, void* data) { chreHeapFree(data); }, info.instanceId)) {
    PW_LOG_ERROR("Failed to send message");
  }
}

}  // namespace

// Converts the library's sleep state to the numbering nanoapps receive: awake 0 becomes 2, asleep
// 1 becomes 3, unknown 2 becomes 1 and error 3 becomes 0. Values outside the range count as
// unknown.
uint8_t SleepStateEnumTranslation(uint8_t library_state) {
  switch (library_state) {
    case 0:
      return 2;
    case 1:
      return 3;
    case 2:
      return 1;
    case 3:
      return 0;
    default:
      return 1;
  }
}

// Converts the same state for the host message, whose numbering differs: awake is 1 here but 2 for
// nanoapps. The two conversions must not be swapped, since most values are valid in both and
// nothing would fail visibly.
uint32_t SleepStateToHost(uint8_t library_state) {
  switch (library_state) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return 0;
    case 3:
      return 3;
    default:
      return 0;
  }
}

// Stores the dependencies and passes the library on to the feed and the consumers. Steps that can
// fail are left to Initialize(), which can report them.
TarvixAppManager::TarvixAppManager(const Dependencies& deps)
    : hmo::HealthMetricsProvider(Name("Algolib", 7)),
      library_(deps.library),
      feed_(deps.library, deps.ppg),
      consumers_(deps.library),
      debug_commands_(deps.debug_commands),
      events_(deps.events) {}

// Sets everything up in order and returns false at the first step that fails, without undoing the
// earlier ones. TarvixAlgolibApp::DoStart() passes the result on.
bool TarvixAppManager::Initialize() {
  chreConfigureDebugDumpEvent(true);
  chreConfigureHostSleepStateEvents(true);
  // The context has to exist before AlgolibStart() makes its first library calls.
  if (!library_.AllocateContext()) {
    PW_LOG_ERROR("Failed to alloc algo context");
    return false;
  }
  if (!AlgolibStart()) {
    PW_LOG_ERROR("Failed to start tarvix algo lib");
    return false;
  }
  if (!feed_.AlgolibInitSensors()) {
    PW_LOG_ERROR("Failed to initialize the algolib sensor states");
    return false;
  }
  // The address of timer_id_ is the timer's cookie. CHRE returns it as the event data, which is
  // how HandleEvent() tells this tick from other timers.
  timer_id_ = chreTimerSet(kSecondNs, &timer_id_, /*oneShot=*/false);
  if (timer_id_ == CHRE_TIMER_INVALID) {
    PW_LOG_ERROR("Timer could not be started");
    return false;
  }
  if (!chreSensorFindDefault(kSensorHeartRate, &hr_handle_)) {
    PW_LOG_ERROR("Heart Rate sensor could not be found");
    return false;
  }
  if (!chreSensorConfigure(hr_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kSecondNs,
                           kSecondNs)) {
    PW_LOG_ERROR("Heart Rate sensor could not be configured");
    return false;
  }
  if (!chreSensorFindDefault(kSensorOnBody, &llob_handle_)) {
    PW_LOG_ERROR("LLOB sensor could not be found");
    return false;
  }
  // The last argument is the allowed reporting delay. The heart rate above may be held back for a
  // second, while a change in wearing is reported without batching.
  if (!chreSensorConfigure(llob_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kSecondNs, 0)) {
    PW_LOG_ERROR("LLOB sensor could not be configured");
    return false;
  }
  if (!chreSensorFindDefault(kSensorStepCounter, &step_count_handle_)) {
    PW_LOG_ERROR("Step counter not found");
    return false;
  }
  if (!chreSensorConfigure(step_count_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                           CHRE_SENSOR_INTERVAL_DEFAULT, 0)) {
    PW_LOG_ERROR("Step counter config failed");
    return false;
  }
  if (!consumers_.Init(*this)) return false;
  // The buffers come first, then where their contents go: the endpoint, the publisher and the
  // firmware event sink.
  site_data_.InitBuffers();
  // Research records are the health service's alone, whoever asked last.
  site_data_.SetHostEndpoint(kHealthServiceEndpoint);
  // PublishOpaqueRecords() is a static function, so the manager travels along as the opaque
  // pointer and comes back as `self`.
  site_data_.SetPublisher(&TarvixAppManager::PublishOpaqueRecords, this);
  site_data_.SetFirmwareEvents(events_);
  InitializeSubscriberMap();
  return true;
}

// Brings the library from a bare context to running: hooks and callbacks, then start, then the
// algorithms and the initial wearing state. ProcessAppLoggingMessage() calls it again on a running
// nanoapp, so whatever is added here has to bear being repeated. A failed algorithm or console log
// is just a warning; other failed steps, apart from the thresholds, return false.
bool TarvixAppManager::AlgolibStart() {
  PW_LOG_INFO("Algolib Init");
  if (library_.Init() != 0) return false;
  if (library_.SetLogHook() != 0) {
    PW_LOG_ERROR("Failed to set log hook");
    return false;
  }
  if (library_.SetTimeHooks(*this) != 0) {
    PW_LOG_ERROR("Failed to set time hooks");
    return false;
  }
  // Registers each event of the list, and one failure stops the start, because results or sensor
  // requests would otherwise silently stay away.
  for (uint32_t id : kEventCallbacks) {
    if (library_.SetEventCallback(id) != 0) {
      PW_LOG_ERROR("Failed to set event callback for event %u", static_cast<unsigned>(id));
      return false;
    }
  }
  if (library_.SetSiteDataCallback() != 0) {
    PW_LOG_ERROR("Failed to set site data callback");
    return false;
  }
  if (library_.SetUpPersistentStats() != 0) return false;
  // The library wires an algorithm's clients to its samplers when the
  // algorithm is enabled, and its samplers run only once it has started:
  // start first, then enable.
  if (library_.Start() != 0) return false;
  for (uint32_t id : kEnabledAlgos) {
    if (library_.EnableProcessing(id, true) != 0) {
      PW_LOG_WARN("Failed to enable algo idx %u", static_cast<unsigned>(id));
    }
  }
  SetSkellinThresholds(nullptr);
  if (library_.SetCharging(false) != 0) {
    PW_LOG_ERROR("Failed to set charging status");
    return false;
  }
  // The library starts as not worn until an on-body reading calls StartSensors(). After a restart
  // in mid-use, ProcessAppLoggingMessage() restores the worn state.
  if (library_.SetOffwrist(true) != 0) {
    PW_LOG_ERROR("Couldn't override the offwrist state");
    return false;
  }
  if (library_.EnableConsoleLogging(0x10, true) != 0) {
    PW_LOG_WARN("Couldn't enable console logging");
  }
  return true;
}

// Central dispatch. Payloads that get dereferenced here are checked for null first; handlers that
// take a plain pointer receive it as it came. Cases end in break and not in return, because the
// call after the switch still has to pass the event to the health metrics provider.
void TarvixAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case kEventHostMessage:
      if (data != nullptr) HandleHostMessage(*static_cast<const chreMessageFromHostData*>(data));
      break;
    case kEventTimer:
      // The cookie is read as a timer id before it is compared, so a timer set in this nanoapp
      // needs a cookie that is null or points to at least a readable uint32_t.
      if (data == nullptr || *static_cast<const uint32_t*>(data) == CHRE_TIMER_INVALID) {
        // The provider's own timers carry their own cookies.
        break;
      }
      // Compares addresses, not ids: just the timer set in Initialize() has this cookie.
      if (data == &timer_id_) {
        Tick();
      }
      break;
    case kEventNanoappStopped:
      // Instance 0 is the CHRE system itself. The same event number from an ordinary nanoapp is
      // not taken as news that somebody stopped.
      if (sender == 0 && data != nullptr) {
        HandleNanoappStopped(*static_cast<const chreNanoappInfo*>(data));
      }
      break;
    case kEventHostAwake:
      // The host is awake at this point, so sending the buffered records does not have to wake it.
      FlushSiteDataProvider();
      break;
    case kEventHostAsleep:
    case kEventGyroBias:
      break;
    case kEventDebugDump:
      DebugDump();
      break;
    case kEventAccel:
      if (data != nullptr)
        feed_.HandleAccelData(*static_cast<const chreSensorThreeAxisData*>(data));
      break;
    case kEventGyro:
      if (data != nullptr) feed_.HandleGyroData(*static_cast<const chreSensorThreeAxisData*>(data));
      break;
    case kEventPressure:
      if (data != nullptr) feed_.HandleAltimData(*static_cast<const chreSensorFloatData*>(data));
      break;
    case kEventStepCounter:
      if (data != nullptr) HandleStepCounter(*static_cast<const chreSensorUint64Data*>(data));
      break;
    case kEventSamplingChange:
      if (data != nullptr) {
        feed_.HandleSensorSamplingChange(*static_cast<const chreSensorSamplingStatusEvent*>(data));
      }
      break;
    case kEventHeartRate:
      if (data != nullptr) HandleHeartRate(*static_cast<const chreSensorFloatData*>(data));
      break;
    case kEventOnBody:
      if (data != nullptr) HandleOnBody(*static_cast<const chreSensorFloatData*>(data));
      break;
    case kEventPpg:
      feed_.HandlePpgData(data);
      break;
    case kEventPpgController:
      feed_.HandlePpgControllerData(data);
      break;
    case kEventGameRotation:
      feed_.HandleGameRotData(data);
      break;
    case kEventSkinTemperature:
      if (data != nullptr) {
        feed_.HandleSkinTempData(*static_cast<const chreSensorFloatData*>(data),
                                 last_skin_temperature_);
      }
      break;
    case kEventCedaImpedance:
      feed_.HandleCEdaImpedanceData(data);
      break;
    case kEventAfeOperationSwitch:
      feed_.HandleAfeOperationSwitch(data);
      break;
    // Sent by other nanoapps to this one, so the sender's instance id is the subscriber.
    case kEventRegister:
      HandleRegistration(sender, true);
      break;
    case kEventUnregister:
      HandleRegistration(sender, false);
      break;
    // Falls through to the log line. No action is needed on a start, because
    // MatchesCachedSmartWakeNanoappId() looks a subscriber up when it registers.
    case kEventNanoappStarted:
    default:
      PW_LOG_DEBUG("Got unknown event %d from sender %u. Ignoring", static_cast<int>(type),
                   static_cast<unsigned>(sender));
      break;
  }
  // Every event also reaches the health metrics protocol.
  HandleChreEvent(sender, type, data);
}

// Gives the library one second per timer event, after comparing three clocks with the previous
// tick: CHRE's own, the estimated host clock and the wall clock derived from it. The minute and
// quarter-hour work hangs on the count of accepted ticks, not on clock time.
void TarvixAppManager::Tick() {
  const uint64_t monotonic = chreGetTime();
  const uint64_t hosttime = chreGetEstimatedHostTime();
  // The offset is the wall time at which the host booted, as sent by the host, so adding the
  // host's uptime gives the present wall time.
  const uint64_t realtime = hosttime + wall_clock_time_offset_ns_;
  // Zero stands for no reading yet. The first tick therefore has nothing to compare and goes
  // straight to the library.
  if (last_monotonic_tick_ns_ != 0 && last_hosttime_tick_ns_ != 0 && last_realtime_tick_ns_ != 0) {
    const int64_t d_mono = static_cast<int64_t>(monotonic - last_monotonic_tick_ns_);
    const int64_t d_host = static_cast<int64_t>(hosttime - last_hosttime_tick_ns_);
    const int64_t d_real = static_cast<int64_t>(realtime - last_realtime_tick_ns_);
    // Just a warning, because the wall clock may move for good reason: when the host sets the
    // offset back by 5 seconds, a normal one-second tick shows about -4 seconds here.
    if (d_real <= 500'000'000) {
      PW_LOG_WARN("Abnormal time passage. Monotonic passed %" PRId64 " hosttime passed %" PRId64
                  " but Realtime passed %" PRId64,
                  d_mono, d_host, d_real);
    }
    // A clock that ran backwards gives the library no second: that tick is
    // skipped, and the next one measures from the new readings.
    bool skip = false;
    if (d_mono < 0) {
      PW_LOG_ERROR("Check failed: delta_monotonic_ns (=%" PRId64 ") >= 0 (=%d). ", d_mono, 0);
      skip = true;
    }
    if (d_host < 0) {
      PW_LOG_ERROR("Check failed: delta_hosttime_ns (=%" PRId64 ") >= 0 (=%d). ", d_host, 0);
      skip = true;
    }
    // Warns when the host clock ran at half speed or less: 0.4 s of host time against 1 s of
    // monotonic time is reported, as 0.4 is not above 0.5. The tick still counts.
    if (!skip && d_host <= d_mono / 2) {
      PW_LOG_WARN("Check failed: delta_hosttime_ns (=%" PRId64
                  ") > delta_monotonic_ns / 2 (=%" PRId64 "). ",
                  d_host, d_mono / 2);
    }
    if (skip) {
      // Returning here leaves sec_counter_ alone, so a skipped tick also delays the minute and
      // quarter-hour work by a second.
      ++counters_.skipped_ticks;
      last_monotonic_tick_ns_ = monotonic;
      last_hosttime_tick_ns_ = hosttime;
      last_realtime_tick_ns_ = realtime;
      return;
    }
  }
  // The library is told a flat 1000 whatever the clocks measured, so late or early timer events do
  // not stretch its second.
  library_.ProcessTick(1000);
  ++sec_counter_;
  ++counters_.ticks;
  last_monotonic_tick_ns_ = monotonic;
  last_hosttime_tick_ns_ = hosttime;
  last_realtime_tick_ns_ = realtime;
  // Adds one per tick with the host awake, so the sum is between 0 and 60 when the minute ends.
  if (chreIsHostAwake()) ++seconds_host_awake_;
  // Once per 60 accepted ticks the skin temperature filter gets the host's awake seconds and the
  // last temperature. Both are cleared afterwards, so a minute does not inherit the values of the
  // one before.
  if (sec_counter_ % 60 == 0) {
    skin_filter_.ProcessApAwakeFilterPerMinute(library_, seconds_host_awake_,
                                               last_skin_temperature_);
    seconds_host_awake_ = 0;
    last_skin_temperature_ = 0.0f;
  }
  if (sec_counter_ % 900 == 0) {
    // 900 ticks are fifteen minutes. The count is checked before the averages are formed, since
    // without a reading they would divide by zero.
    if (hr_count_ == 0) {
      PW_LOG_INFO("Update: HR count is 0");
    } else {
      PW_LOG_INFO("Update: Average HR %f, Average Confidence %f, Count %d",
                  static_cast<double>(hr_sum_ / static_cast<float>(hr_count_)),
                  static_cast<double>(hr_confidence_sum_) / hr_count_, static_cast<int>(hr_count_));
    }
    hr_sum_ = 0.0f;
    hr_confidence_sum_ = 0;
    hr_count_ = 0;
  }
}

// Unlike RealtimeMs(), this is not moved by the host's clock estimate or by the wall clock offset.
uint64_t TarvixAppManager::MonotonicMs() { return chreGetTime() / kNsPerMs; }

// Wall time in milliseconds, used by OnSiteData() to judge record times. Every call also becomes
// the reference for the next one, so a jump is logged once and not on each later call.
uint64_t TarvixAppManager::RealtimeMs() {
  const uint64_t now = (chreGetEstimatedHostTime() + wall_clock_time_offset_ns_) / kNsPerMs;
  // Subtracts the smaller from the larger value, because the unsigned difference would wrap to a
  // huge number if the clock went back.
  const uint64_t diff =
      now > previous_realtime_ms_ ? now - previous_realtime_ms_ : previous_realtime_ms_ - now;
  if (diff > kRealtimeJumpMs) {
    PW_LOG_INFO("Realtime clock change, previous %" PRIu64 ", current %" PRIu64,
                previous_realtime_ms_, now);
  }
  previous_realtime_ms_ = now;
  return now;
}

void TarvixAppManager::HandleHeartRate(const chreSensorFloatData& data) {
  // Without this an empty batch would index the readings with a count of 0 minus 1.
  if (data.header.readingCount == 0) return;
  if (data.header.readingCount > 1) {
    PW_LOG_WARN("Got too many heart rate samples, expected 1, got %d",
                static_cast<int>(data.header.readingCount));
  }
  // Of several readings just the newest is used; the accuracy in the header applies to the whole
  // batch.
  const float bpm = data.readings[data.header.readingCount - 1].value;
  // Written as a negated range so that NaN is rejected too, as comparisons with NaN are false.
  // What passes fits the uint8_t cast below: 72.9 reaches the library as 72, while the log average
  // keeps 72.9.
  if (!(bpm >= 0.0f && bpm <= 255.0f)) return;
  uint8_t confidence = 0;
  // Maps the sensor's accuracy to the library's confidence: low is 1, medium and high are 2, and
  // anything else, such as unreliable, is 0.
  switch (data.header.accuracy) {
    case CHRE_SENSOR_ACCURACY_LOW:
      confidence = 1;
      break;
    case CHRE_SENSOR_ACCURACY_MEDIUM:
    case CHRE_SENSOR_ACCURACY_HIGH:
      confidence = 2;
      break;
    default:
      confidence = 0;
      break;
  }
  library_.SetHeartRate(static_cast<uint8_t>(bpm), confidence);
  hr_sum_ += bpm;
  hr_confidence_sum_ += confidence;
  ++hr_count_;
}

// Replays the batch in order, so its last reading decides the final state. 0 means not worn and
// other values mean worn; repeats have no effect, as StartSensors() and StopSensors() check the
// current state.
void TarvixAppManager::HandleOnBody(const chreSensorFloatData& data) {
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    if (data.readings[i].value == 0.0f) {
      StopSensors();
    } else {
      StartSensors();
    }
  }
}

// Timestamps are stored as differences from the reading before, so they have to be summed: a base
// of 1000 with differences 0, 20 and 30 gives 1000, 1020 and 1050. The library gets one step per
// reading.
void TarvixAppManager::HandleStepCounter(const chreSensorUint64Data& data) {
  uint64_t t = data.header.baseTimestamp;
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    t += data.readings[i].timestampDelta;
    library_.IncrementStepOverride(t);
  }
}

// Does not switch a sensor on itself: it tells the library that the device is worn and remembers
// that in sensors_enabled_. Called for on-body readings and for the debug wrist override; a second
// call in a row changes nothing.
void TarvixAppManager::StartSensors() {
  PW_LOG_INFO("Starting Sensors");
  if (sensors_enabled_) {
    PW_LOG_INFO("Sensors already started");
    return;
  }
  if (library_.SetOffwrist(false) != 0) {
    PW_LOG_ERROR("Failed to set offwrist status");
  } else {
    PW_LOG_INFO("ONWRIST");
  }
  sensors_enabled_ = true;
}

// Counterpart of StartSensors(): marks the device as not worn in the library and in
// sensors_enabled_, and returns early if that is already so.
void TarvixAppManager::StopSensors() {
  PW_LOG_INFO("Stopping Sensors");
  if (!sensors_enabled_) {
    PW_LOG_INFO("Sensors already stopped");
    return;
  }
  if (library_.SetOffwrist(true) != 0) {
    PW_LOG_ERROR("Failed to set offwrist status");
  } else {
    PW_LOG_INFO("OFFWRIST");
  }
  sensors_enabled_ = false;
}

// Switching logging on restarts the whole library through AlgolibStart(); switching it off does
// nothing but write a log line.
void TarvixAppManager::ProcessAppLoggingMessage(bool enable) {
  if (!enable) {
    PW_LOG_INFO("App logging stopped");
    return;
  }
  PW_LOG_INFO("App logging started: Resetting Algolib");
  if (!AlgolibStart()) PW_LOG_ERROR("Failed to start tarvix algo lib");
  // AlgolibStart() has just set the library to not worn. If the device is worn this has to be
  // undone here, because StartSensors() would return early on the next on-body reading with
  // sensors_enabled_ still true.
  if (sensors_enabled_ && library_.OverrideOffwrist(false) != 0) {
    PW_LOG_ERROR("Failed to override offwrist status");
  }
}

// Common way out for buffered records, used when the host wakes, on a host or utility request and
// when a workout ends. The counter includes attempts that fail.
bool TarvixAppManager::FlushSiteDataProvider() {
  ++counters_.site_data_flushes;
  if (!site_data_.ForceBufferFlush()) {
    PW_LOG_ERROR("Failed to flush data buffers");
    return false;
  }
  return true;
}

// Receives encoded SiteData from the buffers, wraps it in a Response and sends it to the endpoint
// the caller names. Encoding runs twice: once to learn the length and once into a buffer of
// exactly that size.
bool TarvixAppManager::PublishOpaqueRecords(void* self, const uint8_t* data, size_t size,
                                            uint16_t endpoint) {
  auto& manager = *static_cast<TarvixAppManager*>(self);
  // Monotonic time plus the signed offset gives host time. A negative offset works as well,
  // because the unsigned sum wraps around to the right value. It is read once so that both
  // encoding passes use the same time.
  const uint64_t now = chreGetTime() + static_cast<uint64_t>(chreGetEstimatedHostTimeOffset());
  size_t length = 0;
  EncodeOpaqueResponse({data, size}, now, {}, &length);
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(length)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("SDP failed to allocate opaque data");
    return false;
  }
  // The buffer is still owned by this function until it is handed over, so a failed encoding has
  // to free it.
  if (!EncodeOpaqueResponse({data, size}, now, {buffer, length}, &length)) {
    PW_LOG_ERROR("Opaque data encoding failed");
    chreHeapFree(buffer);
    return false;
  }
  // Passes ownership to CHRE, which calls FreeMessage() when it is done and also when the send
  // fails. The error branch therefore does not free the buffer.
  if (!chreSendMessageToHostEndpoint(buffer, length, kResponseMessageType, endpoint, FreeMessage)) {
    PW_LOG_ERROR("SDP failed to send opaque data message");
    return false;
  }
  ++manager.counters_.site_data_messages;
  return true;
}

// Shared path for the non-opaque responses: acknowledgement, sleep state, stress window and
// heart-rate alert. As in PublishOpaqueRecords(), one pass measures and a second one writes.
// Encoding is finished on return, so the parts may point to the caller's local variables.
bool TarvixAppManager::SendResponse(uint16_t endpoint, const ResponseParts& parts) {
  size_t size = 0;
  if (!EncodeResponse(parts, {}, &size)) {
    PW_LOG_ERROR("Failed to get size of protobuf data");
    return false;
  }
  // A response without content measures 0 bytes. Asking for at least one avoids a zero-byte
  // allocation, which may return null and would look like a full heap.
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(size == 0 ? 1 : size)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate, chreHeapAlloc() returned null");
    return false;
  }
  if (!EncodeResponse(parts, {buffer, size}, &size)) {
    PW_LOG_ERROR("Failed to encode message");
    chreHeapFree(buffer);
    return false;
  }
  if (!chreSendMessageToHostEndpoint(buffer, size, kResponseMessageType, endpoint, FreeMessage)) {
    PW_LOG_ERROR("Failed to send message");
    return false;
  }
  return true;
}

// Carries the request id and no data, so the client can match the answer to its flush request.
void TarvixAppManager::SendFlushAckResponseToHost(uint16_t endpoint, uint64_t token) {
  ResponseParts parts;
  parts.has_request_id = true;
  parts.request_id = token;
  if (!SendResponse(endpoint, parts)) PW_LOG_ERROR("Failed to send flush ack over CHRE");
}

// Both states come in the library's numbering and are converted here. nanopb omits optional fields
// whose has_ flag is false, which is why the flags are set along with the values.
void TarvixAppManager::SendSleepStateToHost(uint8_t previous, uint8_t current) {
  hsvq_hal_tarvix_Response_SleepClassifierData sleep =
      hsvq_hal_tarvix_Response_SleepClassifierData_init_zero;
  sleep.has_previous_state = true;
  sleep.previous_state =
      static_cast<hsvq_hal_tarvix_Response_SleepClassifierData_State>(SleepStateToHost(previous));
  sleep.has_new_state = true;
  sleep.new_state =
      static_cast<hsvq_hal_tarvix_Response_SleepClassifierData_State>(SleepStateToHost(current));
  ResponseParts parts;
  parts.has_data = true;
  parts.timestamp_ns = chreGetEstimatedHostTime();
  // The path names the fields leading from a TimestampedData entry down to the message; one tag
  // means that the message sits directly in it.
  parts.path[0] = hsvq_hal_tarvix_Response_TimestampedData_sleep_classifier_data_tag;
  parts.path_len = 1;
  parts.fields = hsvq_hal_tarvix_Response_SleepClassifierData_fields;
  parts.message = &sleep;
  // The sleep state is the health service's alone.
  if (SendResponse(kHealthServiceEndpoint, parts)) ++counters_.sleep_messages;
}

// Tells the interested parties the library's current sleep state: a fixed list of nanoapps, the
// health service and the subscribers. It is also called without a real change, after the first
// host message and after an override, so receivers may see the same state twice.
void TarvixAppManager::SleepStateUpdated() {
  const uint8_t state = library_.GetSleepState();
  PW_LOG_INFO("Sleep State Updated: Previous: %s, New: %s", SleepStateToString(sleep_state_),
              SleepStateToString(state));
  // A one-reading byte batch (24 bytes): the time and the converted state.
  chreSensorByteData event{};
  event.header.baseTimestamp = chreGetTime();
  event.header.readingCount = 1;
  event.readings[0].value = SleepStateEnumTranslation(state);
  static_assert(sizeof(chreSensorByteData) == 24);
  const void* payload = &event;
  for (uint64_t app : kSleepStateReceivers) {
    SendToNanoapp(app, kEventSleepState, payload, sizeof(event));
  }
  // Sends the old state next to the new one, so sleep_state_ must not be overwritten before this
  // call.
  SendSleepStateToHost(sleep_state_, state);
  PublishByte(kEventSubscriberSleepState, SleepStateEnumTranslation(state));
  // Kept in the library's numbering; each user converts it as needed.
  sleep_state_ = state;
}

// Subscriber events carry a single byte. Sleep state, resting heart rate and sleep coefficient go
// through here.
void TarvixAppManager::PublishByte(uint16_t event, uint8_t value) {
  subscriptions_.PublishEvent(event, &value, sizeof(value));
}

// Runs when a nanoapp registers. If the library has no body data nothing is published, so a failed
// read does not pass for a heart rate of 0.
void TarvixAppManager::RetrieveAndPublishRestingHeartRate() {
  algo_body_data_t body{};
  if (library_.GetBodyData(&body) != 0) return;
  PublishByte(kEventRestingHeartRate, body.resting_hr);
}

// The event from the library brings no value, so the level is fetched here; when that fails
// subscribers get nothing.
void TarvixAppManager::PublishSleepCoefficient() {
  algo_sleep_coefficient_t coefficient{};
  if (library_.GetSleepCoefficient(&coefficient) != 0) return;
  PublishByte(kEventSleepCoefficient, coefficient.level);
}

// Works out the workout distance as pool length times laps and sends it to the distance nanoapp.
// Both callers run consumers_.SwimLapUpdated() first, so the lap total is read after that update.
void TarvixAppManager::SendDistanceUpdate() {
  algo_swim_lap_stats_t lap{};
  uint16_t settings = 0;
  if (library_.GetSwimLapStats(&lap) != 0 || library_.GetLapSwimSettings(&settings) != 0) {
    PW_LOG_ERROR("Could not retrieve swim config!");
    return;
  }
  // The settings word holds the pool length in bits 9 to 15, so at most 127, and the unit in bit
  // 8, which is set for metres.
  float length = static_cast<float>(settings >> 9);
  if ((settings & 0x100u) == 0) {
    // Converts yards to metres. A 25-yard pool becomes 22.86 m, so four laps make 91.44 m.
    length /= 1.09361f;
    PW_LOG_INFO("Updating swim lap length distance to %f", static_cast<double>(length));
  }
  const int32_t laps = consumers_.swim_laps_total();
  const float distance = length * static_cast<float>(laps);
  // The 16-bit value in bytes 10-11 of the lap update.
  uint16_t divisor = 0;
  std::memcpy(&divisor, reinterpret_cast<const uint8_t*>(&lap) + 10, sizeof(divisor));
  fitness::DistanceNanoappData update{};
  update.has_data = true;
  update.data.timestamp_ns = static_cast<int64_t>(chreGetTime());
  update.data.workout_distance_m = {true, distance};
  // A divisor of 0 gives a step length of 0 instead of a division by zero. With 91.44 m and a
  // divisor of 80 the result is 1.143 m.
  update.data.step_length_m = {true, divisor != 0 ? distance / divisor : 0.0f};
  SendToNanoapp(kDistanceAppId, kEventSwimDistance, &update, sizeof(update));
}

// Hands one feature record to two receivers: as a sample to the cardio load nanoapp and, when
// there is an event sink, in shortened form as a firmware event.
void TarvixAppManager::SprennFeaturesUpdated() {
  algo_sprenn_features_t f{};
  if (library_.GetSprennFeatures(&f) != 0) return;
  // The feature record's time (its first u32) and its feature bytes.
  ::tarvix::extensions::SprennSample sample;
  std::memcpy(&sample.time_s, f.bytes, sizeof(sample.time_s));
  // The copy is limited by the smaller side, so neither the sample's array nor the record, less
  // its four time bytes, is overrun.
  std::memcpy(sample.features.data(), f.bytes + sizeof(sample.time_s),
              std::min(sample.features.size(), sizeof(f.bytes) - sizeof(sample.time_s)));
  SendToNanoapp(kCardioLoadAppId, kEventSprennSample, &sample, sizeof(sample));
  // The firmware's event: eight feature bytes and the u16 after them,
  // stamped with the record's time.
  if (events_ != nullptr) {
    vek::mf_services::event_publisher::SprennSampleEvent event;
    // Widened to 64 bits before multiplying, because seconds turned into ticks can outgrow 32
    // bits.
    event.timestamp = static_cast<uint64_t>(sample.time_s) * kSteadyTicksPerSecond;
    std::memcpy(event.features.data(), sample.features.data(), event.features.size());
    // Starts right behind the bytes that went into event.features, so a change of that array's
    // size also moves where this value is read.
    std::memcpy(&event.value, sample.features.data() + event.features.size(), sizeof(event.value));
    events_->PublishEvent(event);
  }
}

// Sorts messages by sender. Those from the utility endpoint are handled apart and leave
// host_endpoint_ alone; others update it, even if their type is not a request.
void TarvixAppManager::HandleHostMessage(const chreMessageFromHostData& message) {
  if (message.hostEndpoint == kUtilityEndpoint) {
    const auto request = DecodeUtilityRequest(message.message, message.messageSize);
    if (request) HandleUtilityRequest(*request);
    return;
  }
  const uint16_t previous = host_endpoint_;
  uint16_t endpoint = message.hostEndpoint;
  // An unspecified sender cannot be answered directly, so replies go to the broadcast endpoint.
  if (endpoint == kUnspecifiedEndpoint) {
    PW_LOG_INFO("Unspecified host endpoint. Responding on broadcast");
    endpoint = kBroadcastEndpoint;
  }
  host_endpoint_ = endpoint;
  // A host client has spoken for the first time, so it is told the sleep state without waiting for
  // a change. The stored endpoint is no longer unspecified afterwards, so this happens once. It
  // comes before the type check, so the first message triggers it whatever its type.
  if (previous == kUnspecifiedEndpoint) SleepStateUpdated();
  if (message.messageType != kRequestMessageType) return;
  const auto request = DecodeHostRequest(message.message, message.messageSize);
  if (!request) return;
  HandleHostRequest(endpoint, *request);
}

// Picks the provider first, then the request. An unset provider id counts as 0 and takes the
// general path. Ids 1, 2 and 4 are dropped without an answer, and id 3 accepts nothing but an MSA
// configuration.
void TarvixAppManager::HandleHostRequest(uint16_t endpoint,
                                         const hsvq_hal_tarvix_Request& request) {
  uint32_t provider = 0;
  if (!request.has_provider_id) {
    PW_LOG_WARN("Request %u failed to define provider id",
                static_cast<unsigned>(request.which_request));
  } else {
    provider = static_cast<uint32_t>(EnumValue(request.provider_id));
  }
  if (provider == 1 || provider == 2 || provider == 4) return;
  if (provider == 3) {
    if (request.which_request == hsvq_hal_tarvix_Request_push_configuration_tag &&
        request.request.push_configuration.has_msa_configuration) {
      PW_LOG_INFO(
          "MSA configuration received: %d params",
          static_cast<int>(request.request.push_configuration.msa_configuration.norm_items_count));
      HandleMsaConfiguration(request.request.push_configuration.msa_configuration);
    }
    return;
  }
  switch (request.which_request) {
    case hsvq_hal_tarvix_Request_push_configuration_tag: {
      const auto& push = request.request.push_configuration;
      // Sets the wall clock only if the host sends a different boot time. The new offset applies
      // at once to RealtimeMs(), so the log line already shows the new time, and the next tick
      // sees the jump.
      if (push.has_timestamp_configuration &&
          push.timestamp_configuration.has_host_boot_timestamp_ns &&
          push.timestamp_configuration.host_boot_timestamp_ns != wall_clock_time_offset_ns_) {
        const uint64_t old = wall_clock_time_offset_ns_;
        wall_clock_time_offset_ns_ = push.timestamp_configuration.host_boot_timestamp_ns;
        PW_LOG_INFO("Wall clock offset update (ns): %" PRIu64
                    ", Wall clock previous time (ns): %" PRIu64 ", current realtime (ms) %" PRIu64,
                    wall_clock_time_offset_ns_, old, RealtimeMs());
      }
      // The thresholds in force are read first, because ThresholdsFromConfig() works from them
      // together with the pushed configuration. New values go to the library only if it finds them
      // valid.
      algo_skellin_thresholds_t current{};
      const bool have_current = library_.GetSkellinThresholds(&current) == 0;
      if (const auto wanted = ThresholdsFromConfig(push, current)) {
        if (!have_current) {
          PW_LOG_ERROR("Context was null");
        } else if (!library_.SkellinThresholdsValid(*wanted)) {
          PW_LOG_WARN("Threshold values invalid for lower: %f, upper: %f",
                      static_cast<double>(wanted->low_bpm), static_cast<double>(wanted->high_bpm));
        } else {
          SetSkellinThresholds(&*wanted);
        }
      }
      break;
    }
    case hsvq_hal_tarvix_Request_request_data_tag: {
      const auto& data = request.request.request_data;
      // A data request without a delivery type changes nothing; a default value must not be taken
      // for a choice.
      if (!data.has_data_delivery_type) break;
      switch (EnumValue(data.data_delivery_type)) {
        case hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STREAMING:
          site_data_.SetDeliveryType(kDeliveryStreaming);
          break;
        case hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING:
          site_data_.SetDeliveryType(kDeliveryBatching);
          break;
        case hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STOP:
          site_data_.SetDeliveryType(kDeliveryDisabled);
          break;
        case hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_FLUSH:
          PW_LOG_INFO("Flushing Tarvix Site Data from explicit request!");
          // Flushes before acknowledging, so the records are sent ahead of the answer. The
          // acknowledgement follows whatever the flush returned, and it goes to the asking client
          // while the records go to the health service.
          FlushSiteDataProvider();
          // The acknowledgement answers the client that asked.
          SendFlushAckResponseToHost(endpoint, request.request_id);
          break;
        default:
          PW_LOG_WARN("RequestData received invalid request type %d",
                      static_cast<int>(EnumValue(data.data_delivery_type)));
          break;
      }
      break;
    }
    case hsvq_hal_tarvix_Request_start_workout_tag:
      if (!request.request.start_workout.has_tarvix_exercise_type) {
        PW_LOG_WARN("Start Workout message did not contain the expected information");
        break;
      }
      HandleStartWorkout(
          static_cast<uint32_t>(EnumValue(request.request.start_workout.tarvix_exercise_type)));
      break;
    case hsvq_hal_tarvix_Request_stop_workout_tag:
      HandleStopWorkout();
      break;
    case hsvq_hal_tarvix_Request_pause_workout_tag:
      HandlePauseWorkout();
      break;
    case hsvq_hal_tarvix_Request_resume_workout_tag:
      // The type matters just when no workout is known, because HandleResumeWorkout() then starts
      // one with it; 0 stands for a type that was not sent.
      HandleResumeWorkout(request.request.resume_workout.has_tarvix_exercise_type
                              ? static_cast<uint32_t>(
                                    EnumValue(request.request.resume_workout.tarvix_exercise_type))
                              : 0);
      break;
    case hsvq_hal_tarvix_Request_tarvix_algolib_nanoapp_message_tag: {
      const auto& msg = request.request.tarvix_algolib_nanoapp_message;
      if (!msg.has_command) {
        PW_LOG_WARN("Tarvix Algolib Nanoapp message did not contain the expected information");
      } else if (EnumValue(msg.command) == 15) {
        ProcessAppLoggingMessage(true);
      } else if (EnumValue(msg.command) == 16) {
        ProcessAppLoggingMessage(false);
      } else {
        PW_LOG_WARN("Unknown message type %d", static_cast<int>(EnumValue(msg.command)));
      }
      break;
    }
    default:
      PW_LOG_WARN("Cannot process request type %u", static_cast<unsigned>(request.which_request));
      break;
  }
}

// Runs the commands of the utility endpoint. The wrist override and the fake alert require
// debug_commands_, and a refusal is counted and logged.
void TarvixAppManager::HandleUtilityRequest(const nanoapp_cli_util_TarvixNanoappRequest& request) {
  switch (request.which_command) {
    case nanoapp_cli_util_TarvixNanoappRequest_offwrist_override_tag:
      if (!debug_commands_) {
        PW_LOG_WARN("Wrist override refused: debug commands are not enabled");
        ++counters_.refused_debug_commands;
        break;
      }
      if (request.command.offwrist_override.sensors_on) {
        StartSensors();
      } else {
        StopSensors();
      }
      break;
    case nanoapp_cli_util_TarvixNanoappRequest_sleep_override_tag: {
      const auto& o = request.command.sleep_override;
      if (!o.has_state) break;
      // States 0 to 3 are held as an override and larger numbers release it: 2 is passed on as (2,
      // true), 7 as (0, false).
      const bool hold = o.state <= 3;
      if (library_.OverrideSleepState(static_cast<uint8_t>(hold ? o.state : 0), hold) == 0) {
        // The override may bring no event from the library, so receivers are informed directly.
        SleepStateUpdated();
      }
      break;
    }
    case nanoapp_cli_util_TarvixNanoappRequest_exercise_override_tag: {
      const auto& o = request.command.exercise_override;
      const uint32_t workout = o.has_workout ? static_cast<uint32_t>(EnumValue(o.workout)) : 0;
      PW_LOG_INFO("Overriding exercise mode to %u", static_cast<unsigned>(workout));
      // Workout 6 means stop. Other numbers are mapped to the host's exercise types, so from there
      // a utility command takes the same route as a host request, including the state checks.
      if (workout == 6) {
        HandleStopWorkout();
      } else {
        HandleStartWorkout(MapCliWorkoutTypeToHalType(workout));
      }
      break;
    }
    case nanoapp_cli_util_TarvixNanoappRequest_skellin_generate_event_tag: {
      if (!debug_commands_) {
        PW_LOG_WARN("Fake heart-rate alert refused: debug commands are not enabled");
        ++counters_.refused_debug_commands;
        break;
      }
      const uint32_t kind =
          static_cast<uint32_t>(EnumValue(request.command.skellin_generate_event.kind));
      PW_LOG_INFO("Sending fake event %u", static_cast<unsigned>(kind));
      algo_hr_alert_info_t info{};
      // The command's kinds and the alert's kinds are numbered the other way round: command 1
      // gives 40 bpm with alert kind 2, command 2 gives 150 bpm with alert kind 1.
      if (kind == 1) {
        info.bpm = 40;
        info.kind = 2;
      } else if (kind == 2) {
        info.bpm = 150;
        info.kind = 1;
      } else if (kind != 0) {
        PW_LOG_WARN("Unsupported message type");
      }
      SendSkellinToHost(info);
      break;
    }
    case nanoapp_cli_util_TarvixNanoappRequest_skellin_update_threshold_tag: {
      const auto& t = request.command.skellin_update_threshold;
      const algo_skellin_thresholds_t thresholds{t.high_threshold_bpm, t.low_threshold_bpm};
      SetSkellinThresholds(&thresholds);
      break;
    }
    case nanoapp_cli_util_TarvixNanoappRequest_skellin_override_tag: {
      const auto& o = request.command.skellin_override;
      PW_LOG_INFO("Overrides: Activity %u, Onwrist %u, Post-Workout: %u, Blackout: %u",
                  o.ignore_cooldown ? 1u : 0u, o.ignore_wrist ? 1u : 0u, o.value_3 ? 1u : 0u,
                  o.value_4 ? 1u : 0u);
      library_.ProcessSkellinOverride(
          {static_cast<uint8_t>(o.ignore_cooldown), static_cast<uint8_t>(o.ignore_wrist)});
      break;
    }
    case nanoapp_cli_util_TarvixNanoappRequest_skellin_print_status_tag:
      SkellinLogThresholds();
      break;
    case nanoapp_cli_util_TarvixNanoappRequest_body_response_tag:
      HandleBodyResponseCommand(request.command.body_response.value_1);
      break;
    case nanoapp_cli_util_TarvixNanoappRequest_generate_swim_lap_tag:
      // Same two calls in the same order as for a real lap event from the library, so the
      // generated lap takes the same path.
      consumers_.SwimLapUpdated();
      SendDistanceUpdate();
      break;
    case nanoapp_cli_util_TarvixNanoappRequest_opaque_data_dump_tag:
      FlushSiteDataProvider();
      break;
    case nanoapp_cli_util_TarvixNanoappRequest_opaque_data_enable_tag:
      site_data_.SetUploadOverride(request.command.opaque_data_enable.enable);
      break;
    case nanoapp_cli_util_TarvixNanoappRequest_logging_enable_tag:
      ProcessAppLoggingMessage(request.command.logging_enable.enable);
      break;
    case nanoapp_cli_util_TarvixNanoappRequest_swim_lap_settings_tag: {
      const auto& s = request.command.swim_lap_settings;
      const auto word = LapSwimSettingsFromUtility(
          s.has_unit ? static_cast<uint32_t>(EnumValue(s.unit)) : 0, s.pool_length);
      // Settings that cannot be expressed as a settings word give no value and leave the library
      // unchanged.
      if (word) ApplyLapSwimSettings(*word);
      break;
    }
    case nanoapp_cli_util_TarvixNanoappRequest_algorithm_enable_tag: {
      const auto& a = request.command.algorithm_enable;
      // Both fields must be present: an unset enable flag would read as false and switch the
      // algorithm off.
      if (!a.has_algorithm || !a.has_enable) {
        PW_LOG_WARN("Missing parameters for algo enable command");
        break;
      }
      const uint32_t id = MapCliAlgorithmToLibraryId(a.algorithm);
      // 0 marks an algorithm that the mapping does not know.
      if (id == 0) {
        PW_LOG_WARN("Unknown algorithm type to enable/disable");
        break;
      }
      if (library_.EnableProcessing(id, a.enable) != 0) {
        PW_LOG_ERROR("Failed to enable algo from cli %u", static_cast<unsigned>(id));
      } else {
        PW_LOG_INFO("CLI set algorithm %d to enable state %d", static_cast<int>(id),
                    a.enable ? 1 : 0);
      }
      break;
    }
    default:
      PW_LOG_WARN("Tarvix Nanoapp - Unknown utility command: %u",
                  static_cast<unsigned>(request.which_command));
      break;
  }
}

void TarvixAppManager::ApplyLapSwimSettings(uint16_t settings) {
  if (library_.SetLapSwimSettings(settings) != 0) {
    PW_LOG_ERROR("Failed to set the swim lap settings");
  }
}

// Reads the current table, replaces the entries that arrive with usable values and writes the
// whole table back, so entries that are skipped keep what they had.
void TarvixAppManager::HandleMsaConfiguration(const hsvq_hal_oem_msa_MsaConfiguration& config) {
  if (!library_.has_context()) {
    PW_LOG_ERROR("algorithm_ctx is null");
    return;
  }
  algo_msa_norm_t norm[ALGO_MSA_NORM_ENTRIES] = {};
  library_.GetMsaNormalization(norm, ALGO_MSA_NORM_ENTRIES);
  constexpr size_t kEntries = ALGO_MSA_NORM_ENTRIES;
  // Limits the loop to the table size, however many items the message holds.
  const size_t n = config.norm_items_count < kEntries ? config.norm_items_count : kEntries;
  for (size_t i = 0; i < n; ++i) {
    const auto& item = config.norm_items[i];
    if (!item.has_zscore_mean || !item.has_zscore_stdev) continue;
    const float mean = item.zscore_mean, stdev = item.zscore_stdev;
    // 0 and -1 are treated as not set. Infinite and NaN values would pass these comparisons, so
    // they are filtered separately below.
    if (mean == 0.0f || mean == -1.0f || stdev == 0.0f || stdev == -1.0f) continue;
    if (!std::isfinite(mean) || !std::isfinite(stdev)) continue;
    const int64_t index = EnumValue(item.index);
    norm[i] = {mean, stdev, static_cast<float>(index)};
    PW_LOG_INFO("MSA conf: %d %f %f", static_cast<int>(index), static_cast<double>(mean),
                static_cast<double>(stdev));
  }
  const int ret = library_.SetMsaNormalization(norm);
  if (ret != 0) {
    PW_LOG_ERROR("Failed to write MSA normalization params: %d", ret);
  } else {
    PW_LOG_INFO("Successfully set MSA normalization params");
  }
}

// Starts a workout from state 0 alone. The states are 0 for none, 1 for started and 2 for paused;
// a start during either of the latter is logged and ignored, so it does not change the type of a
// running workout.
void TarvixAppManager::HandleStartWorkout(uint32_t exercise_type) {
  const uint8_t interaction = MapExerciseTypeToAppInteraction(exercise_type);
  if (exercise_state_ != 0) {
    PW_LOG_WARN("Start workout message, with exercise type %u, received while in %s state",
                static_cast<unsigned>(exercise_type), ExerciseStateName(exercise_state_));
    return;
  }
  PW_LOG_INFO("Setting exercise mode to: %u", static_cast<unsigned>(interaction));
  library_.ProcessAppInteraction(interaction);
  exercise_state_ = 1;
}

// Ends a workout from the started or the paused state; without one there is nothing to stop.
void TarvixAppManager::HandleStopWorkout() {
  if (exercise_state_ == 0) {
    PW_LOG_WARN("Stop workout message received while in %s state",
                ExerciseStateName(exercise_state_));
    return;
  }
  // Buffered records are sent before the library leaves exercise mode.
  FlushSiteDataProvider();
  PW_LOG_INFO("Stopping exercise mode. Setting to All Day");
  library_.ProcessAppInteraction(1);
  exercise_state_ = 0;
}

// Allowed from the started state alone, so a second pause does not reach the library again.
void TarvixAppManager::HandlePauseWorkout() {
  if (exercise_state_ != 1) {
    PW_LOG_WARN("Pause workout message received while in %s state",
                ExerciseStateName(exercise_state_));
    return;
  }
  PW_LOG_INFO("Pausing exercise mode");
  library_.ProcessAppInteraction(7);
  exercise_state_ = 2;
}

// Continues a paused workout. The state lives in memory, so after a restart of the nanoapp a
// resume finds 0 and begins a new workout with the given type. A resume while the workout is
// running is logged and ignored.
void TarvixAppManager::HandleResumeWorkout(uint32_t exercise_type) {
  if (exercise_state_ == 0) {
    PW_LOG_INFO("Resuming workout after a reboot - restarting workout");
    HandleStartWorkout(exercise_type);
    return;
  }
  if (exercise_state_ != 2) {
    PW_LOG_WARN("Resume workout message received while in %s state",
                ExerciseStateName(exercise_state_));
    return;
  }
  PW_LOG_INFO("Resuming exercise mode");
  library_.ProcessAppInteraction(4);
  exercise_state_ = 1;
}

// Just logs the request; nothing is passed to the library, whose algorithms were enabled in
// AlgolibStart().
void TarvixAppManager::StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise) {
  PW_LOG_INFO("StartTracking %d %d", static_cast<int>(type), static_cast<int>(exercise));
}

void TarvixAppManager::StopTracking(hmo::CanonicalType type) {
  PW_LOG_INFO("StopTracking %d", static_cast<int>(type));
}

// Handles two OEM configurations: the resting heart rate is decoded here, while the zone
// thresholds go to the consumers as raw bytes.
void TarvixAppManager::OnOemCustomConfiguration(int config_id, pw::ConstByteSpan bytes) {
  if (config_id == kOemRestingHeartRate) {
    hsvq_hal_oem_resting_heart_rate_RestingHeartRate message =
        hsvq_hal_oem_resting_heart_rate_RestingHeartRate_init_zero;
    pb_istream_t stream =
        pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
    // Stays 0 if decoding fails, and that 0 is then configured and published.
    uint8_t bpm = 0;
    if (!pb_decode(&stream, hsvq_hal_oem_resting_heart_rate_RestingHeartRate_fields, &message)) {
      PW_LOG_ERROR("Failed to decode RestingHeartRate");
    } else {
      bpm = static_cast<uint8_t>(message.resting_heart_rate_bpm & 0xFF);
    }
    consumers_.ConfigRestingHeartrate(bpm);
    PublishByte(kEventRestingHeartRate, bpm);
    return;
  }
  if (config_id == kOemAzmThresholds) {
    consumers_.ConfigThresholds(bytes);
    return;
  }
  PW_LOG_WARN("Unexpected OEM custom configuration id: %d", config_id);
}

// The conversion may give no configuration; the consumers then keep the profile they had.
void TarvixAppManager::OnProfile(hmo::Profile profile) {
  const auto config =
      CaloriesConfigFromProfile(profile.height_cm, profile.weight_kg, profile.age, profile.sex, 0);
  if (config) consumers_.ConfigUserProfile(*config);
}

void TarvixAppManager::OnSwimmingPoolLength(float metres) {
  if (!library_.has_context()) {
    PW_LOG_ERROR("algorithm_ctx is null");
    return;
  }
  // Packs the length into the same settings word that SendDistanceUpdate() unpacks; a length that
  // does not convert is ignored.
  const auto word = LapSwimSettingsFromMetres(metres);
  if (word && library_.SetLapSwimSettings(*word) != 0) PW_LOG_ERROR("Failed to update settings!");
}

// Turns library events into action. The event is a bare id, so handlers fetch the matching data
// from the library themselves.
void TarvixAppManager::OnLibraryEvent(uint32_t event_id) {
  switch (event_id) {
    // Two library clients want the accelerometer, and both events lead to one common request.
    case ALGO_EVENT_FREQUENCY_ACCELEROMETER:
    case ALGO_EVENT_FREQUENCY_IMU_ACCELEROMETER:
      feed_.RequestAccel();
      break;
    case ALGO_EVENT_FREQUENCY_ALTIMETER:
      feed_.RequestAltimFrequency();
      break;
    case ALGO_EVENT_FREQUENCY_PHOTOCURRENT:
      feed_.RequestPpgFrequency();
      break;
    case ALGO_EVENT_PHOTOCURRENT_CHANNELS:
      feed_.RequestPpgMask();
      break;
    case ALGO_EVENT_FREQUENCY_IMU_GYROMETER:
      feed_.RequestGyroFrequency();
      break;
    case ALGO_EVENT_FREQUENCY_IMU_QUATERNION:
      feed_.RequestQuaternionFrequency();
      break;
    case ALGO_EVENT_FREQUENCY_THERMOMETER_WRIST:
      feed_.RequestSkinTempFrequency();
      break;
    case ALGO_EVENT_FREQUENCY_EDA_IMPEDANCE:
      feed_.RequestCEdaImpedanceFrequency();
      break;
    case ALGO_EVENT_SLEEP_STATE:
      SleepStateUpdated();
      break;
    case ALGO_EVENT_ZONE_MINUTES:
      consumers_.ZoneMinsUpdated();
      break;
    case ALGO_EVENT_CALORIES:
      consumers_.CaloriesUpdated();
      break;
    case ALGO_EVENT_SWIM_LAP:
      consumers_.SwimLapUpdated();
      SendDistanceUpdate();
      break;
    case ALGO_EVENT_SPRENN_FEATURES:
      SprennFeaturesUpdated();
      break;
    case ALGO_EVENT_HR_AT_REST_FEATURES: {
      algo_hr_at_rest_features_t f{};
      // Sent on only if the read succeeded, so the receiver does not get the zeroed structure.
      if (library_.GetHrAtRestFeatures(&f) == 0) {
        SendToNanoapp(kFeatureReceiverAppId, kEventHrAtRestFeatures, &f, sizeof(f));
      }
      break;
    }
    case ALGO_EVENT_HRV_FEATURES: {
      algo_hrv_features_t f{};
      if (library_.GetHrvFeatures(&f) == 0) {
        SendToNanoapp(kFeatureReceiverAppId, kEventHrvFeatures, &f, sizeof(f));
      }
      break;
    }
    case ALGO_EVENT_SLEEP_COEFFICIENT:
      PublishSleepCoefficient();
      break;
    case ALGO_EVENT_HR_ALERT:
      SkellinNotification();
      break;
    case ALGO_EVENT_HR_ALERT_THRESHOLDS:
      SkellinLogThresholds();
      break;
    case ALGO_EVENT_ZONE_MINUTES_WEEKLY:
      PW_LOG_INFO("Weekly AZM Updated: %u", static_cast<unsigned>(library_.GetZoneMinutesWeekly()));
      break;
    default:
      break;
  }
}

// Takes each site record from the library: a time check for RR records, then buffering or
// streaming, then the direct handling in ProcessSiteRecord().
void TarvixAppManager::OnSiteData(uint32_t type, const void* record, size_t size) {
  if (type == kSiteHrvFeatures && record != nullptr && size >= sizeof(uint32_t)) {
    // An RR record stamped 30 days or more away from the real time has a
    // clock behind it that cannot be trusted: it is dropped.
    constexpr int64_t kSecondsInThirtyDays = 30 * 24 * 3600;
    uint32_t time_s = 0;
    std::memcpy(&time_s, record, sizeof(time_s));
    // Signed 64-bit values allow a record to lie before or after the present. With a limit of
    // 2,592,000 seconds, a difference of 2,591,999 is kept and one of 2,592,000 is dropped, in
    // either direction.
    const int64_t diff = static_cast<int64_t>(time_s) - static_cast<int64_t>(RealtimeMs() / 1000);
    if (diff >= kSecondsInThirtyDays || diff <= -kSecondsInThirtyDays) {
      PW_LOG_ERROR(
          "Check failed: llabs(timestamp_diff_second) (=%lld) < "
          "kSecondsInThirtyDays.count() (=%lld). ",
          static_cast<long long>(diff < 0 ? -diff : diff),
          static_cast<long long>(kSecondsInThirtyDays));
      // Leaves before both steps below, so a dropped record is neither buffered nor processed.
      return;
    }
  }
  site_data_.PublishSiteRecord(record, size, type);
  ProcessSiteRecord(type, record, size);
}

// Handles stress windows outside the site data buffers: a new one is sent to the health service as
// a message of its own, and each one is logged when the body response logs are on.
void TarvixAppManager::ProcessSiteRecord(uint32_t type, const void* record, size_t size) {
  if (record == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(record);
  if (type == kSiteMsaWindow && size == 11) {
    uint8_t window[11];
    std::memcpy(window, bytes, sizeof(window));
    uint32_t start = 0;
    std::memcpy(&start, window, sizeof(start));
    // The library may report the same window repeatedly. Its start time identifies it, and
    // remembering the last one means that two records with start 0x05050505 in a row give one
    // message.
    if (start != msa_window_start_) {
      msa_window_start_ = start;
      PW_LOG_INFO("Flushing MSA Window Timestamped Data");
      // Stress windows are the health service's alone.
      const hsvq_hal_oem_msa_MsaWindowRecord w = MsaWindowRecord(window);
      ResponseParts parts;
      parts.has_data = true;
      parts.timestamp_ns = chreGetEstimatedHostTime();
      // Two tags, because the window record lies one level deeper: inside the body response data
      // of the entry.
      parts.path[0] = hsvq_hal_tarvix_Response_TimestampedData_body_response_data_tag;
      parts.path[1] = hsvq_hal_oem_br_BodyResponseData_msa_window_records_tag;
      parts.path_len = 2;
      parts.fields = hsvq_hal_oem_msa_MsaWindowRecord_fields;
      parts.message = &w;
      parts.provider_id = hsvq_hal_tarvix_ProviderId_PROVIDER_ID_BODY_RESPONSE;
      if (SendResponse(kHealthServiceEndpoint, parts)) ++counters_.msa_windows_sent;
    }
  }
  // From here on there is just logging, switched by commands 1 and 2 of
  // HandleBodyResponseCommand().
  if (!body_response_logs_) return;
  uint32_t a = 0, b = 0;
  if (type == kSiteMsaWindow && size == 11) {
    // The window holds its start in bytes 0-3, its end in 4-7, the threshold in 8 and the ended
    // flag in 9. memcpy is used because the record need not be aligned.
    std::memcpy(&a, bytes, 4);
    std::memcpy(&b, bytes + 4, 4);
    PW_LOG_INFO("MsaWin: {start: %u, end: %u, threshold: %u, window_ended: %u}",
                static_cast<unsigned>(a), static_cast<unsigned>(b), static_cast<unsigned>(bytes[8]),
                static_cast<unsigned>(bytes[9]));
  }
}

// Adds or removes a nanoapp as a subscriber, identified by its instance id. Nanoapps outside the
// known list are turned away for both.
void TarvixAppManager::HandleRegistration(uint32_t instance, bool subscribe) {
  if (!MatchesCachedSmartWakeNanoappId(instance)) {
    PW_LOG_WARN("Nanoapp ID %x is not an accepted Tarvix algolib subscriber.",
                static_cast<unsigned>(instance));
    return;
  }
  if (!subscribe) {
    PW_LOG_INFO("Tarvix algolib unregistration from instance %x", static_cast<unsigned>(instance));
    subscriptions_.UnsubscribeAll(instance);
    return;
  }
  PW_LOG_INFO("Tarvix algolib registration from instance %x", static_cast<unsigned>(instance));
  for (uint16_t event :
       {kEventSleepCoefficient, kEventRestingHeartRate, kEventSubscriberSleepState}) {
    subscriptions_.AddSubscriber(instance, event);
  }
  // Publishes the present resting heart rate and sleep state at once, so a new subscriber need not
  // wait for the next change. This comes after subscribing, or the newcomer would not get them.
  RetrieveAndPublishRestingHeartRate();
  PublishByte(kEventSubscriberSleepState, SleepStateEnumTranslation(sleep_state_));
}

// Forgets the cached instance id of a stopped subscriber. When it starts again it gets a new id,
// and the cleared flag makes the next registration look it up afresh.
void TarvixAppManager::HandleNanoappStopped(const chreNanoappInfo& info) {
  for (Subscriber& s : subscribed_instance_ids_) {
    if (s.valid && s.instance_id == info.instanceId) {
      s.valid = false;
      subscriptions_.UnsubscribeAll(info.instanceId);
    }
  }
}

// Checks an instance id against the accepted app ids. Unknown instance ids are filled in during
// the search, so a nanoapp may be loaded long after this one; if it is not running, its entry
// stays invalid and is tried again at the next call.
bool TarvixAppManager::MatchesCachedSmartWakeNanoappId(uint32_t instance) {
  for (Subscriber& s : subscribed_instance_ids_) {
    if (!s.valid) {
      chreNanoappInfo info{};
      if (chreGetNanoappInfoByAppId(s.app_id, &info)) {
        s.instance_id = info.instanceId;
        s.valid = true;
      }
    }
    if (s.valid && s.instance_id == instance) return true;
  }
  return false;
}

void TarvixAppManager::InitializeSubscriberMap() {
  // Keeps a second call from adding the entry twice.
  if (!subscribed_instance_ids_.empty()) return;
  subscribed_instance_ids_.push_back({kSmartWakeAppId, 0, false});
}

void TarvixAppManager::SetSkellinThresholds(const algo_skellin_thresholds_t* thresholds) {
  if (library_.SetSkellinThresholds(thresholds) != 0) PW_LOG_ERROR("Threshold set failed");
}

void TarvixAppManager::SkellinLogThresholds() {
  algo_skellin_thresholds_t t{};
  if (library_.GetSkellinThresholds(&t) != 0) return;
  PW_LOG_INFO("Bat Signal thresholds current values - upper: %f, lower %f",
              static_cast<double>(t.high_bpm), static_cast<double>(t.low_bpm));
}

void TarvixAppManager::SkellinNotification() {
  algo_hr_alert_info_t info{};
  // Kind 0 means that there is no alert, so nothing is sent.
  if (library_.GetHrAlertInfo(&info) != 0 || info.kind == 0) return;
  SendSkellinToHost(info);
}

// Sends both real alerts and the fake ones of the utility command, so the latter exercise the same
// message.
void TarvixAppManager::SendSkellinToHost(const algo_hr_alert_info_t& info) {
  PW_LOG_INFO("Alert - Start: %" PRIu64 " Stop: %" PRIu64 " Heartrate: %u Threshold: %u",
              info.alert_time_ms, info.now_ms, static_cast<unsigned>(info.bpm), 0u);
  // An alert is the health service's alone, whoever spoke last.
  const auto notification = AlertNotification(info);
  ResponseParts parts;
  parts.has_data = true;
  parts.timestamp_ns = chreGetEstimatedHostTime();
  parts.path[0] = hsvq_hal_tarvix_Response_TimestampedData_heart_rate_notification_data_tag;
  parts.path_len = 1;
  parts.fields = hsvq_hal_tarvix_Response_HeartRateNotificationData_fields;
  parts.message = &notification;
  if (SendResponse(kHealthServiceEndpoint, parts)) ++counters_.alerts_sent;
}

// Body response commands by number: 1 and 2 switch the window log of ProcessSiteRecord(), 3 prints
// the normalization table, 8 and 9 switch the minute override. Other numbers are ignored without a
// log line.
void TarvixAppManager::HandleBodyResponseCommand(uint32_t command) {
  switch (command) {
    case 1:
      PW_LOG_INFO("Logs enabled");
      body_response_logs_ = true;
      break;
    case 2:
      PW_LOG_INFO("Logs disabled");
      body_response_logs_ = false;
      break;
    case 3: {
      algo_msa_norm_t norm[ALGO_MSA_NORM_ENTRIES] = {};
      library_.GetMsaNormalization(norm, ALGO_MSA_NORM_ENTRIES);
      for (int i = 0; i < ALGO_MSA_NORM_ENTRIES; ++i) {
        PW_LOG_INFO("MSA_NORM[%02d] = {std: %7.2f, mean: %7.2f}", i,
                    static_cast<double>(norm[i].std), static_cast<double>(norm[i].mean));
      }
      break;
    }
    case 8:
      PW_LOG_INFO("Enabling minutely stress override");
      library_.SetMsaMinuteOverride(1);
      break;
    case 9:
      PW_LOG_INFO("Disabling minutely stress override");
      library_.SetMsaMinuteOverride(0);
      break;
    default:
      break;
  }
}

void TarvixAppManager::DebugDump() {
  chreDebugDumpLog("### Tarvix Algorithm - Configurations ###\n");
  // Starts zeroed, so a zone the library does not fill in prints as 0.
  algo_hr_zone_settings_t zones{};
  library_.GetHrZoneSettings(&zones);
  chreDebugDumpLog("HR Zones:\n  HR Zone 1: %u\n  HR Zone 2: %u\n  HR Zone 3: %u\n",
                   static_cast<unsigned>(zones.zone1), static_cast<unsigned>(zones.zone2),
                   static_cast<unsigned>(zones.zone3));
}

}  // namespace chre::tarvix
