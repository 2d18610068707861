// Turns the library's rate requests into CHRE sensor subscriptions, and delivered sensor events
// into the library's records. AlgolibInitSensors has to run first, since it finds the handles the
// rest relies on. The Request methods read a frequency code and pass it to SensorState, which
// weighs it against the rate the sensor already has. The Handle methods drop events whose rate
// does not suit, then scale, stamp and batch the readings. PPG takes a longer path:
// SyncFromPpgClient maps channels for the current operation, and PpgResampler moves readings onto
// a fixed time grid.
#define PW_LOG_MODULE_NAME "Tarvix"

#include "tarvix_app/sensor_feed.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "nanoapps/common/ppg_green_channel.h"
#include "pw_log/log.h"

namespace chre::tarvix::algolib {
namespace {

// These four types lie in the range CHRE reserves for vendor sensors, which starts at 0xC0.
constexpr uint8_t kSensorPpg = 0xC9;
constexpr uint8_t kSensorGameRotation = 0xCC;
constexpr uint8_t kSensorSkinTemperature = 0xCD;
constexpr uint8_t kSensorCedaImpedance = 0xCE;
// Holds the nanoseconds in one millisecond and is used as a divisor: 5'000'000 ns gives 5 ms.
constexpr uint64_t kMsPerNs = 1'000'000;
constexpr uint64_t kSecondNs = 1'000'000'000;

struct FrequencyEntry {
  uint64_t interval;
  chreSensorConfigureMode mode;
};
// The index is the library's frequency code. Codes 0, 10 and 14 switch a sensor off, code 1 is
// one-shot and has no interval, and the others are periodic. Codes 13 and 15 share 2.5 ms, so the
// way back from an interval gives 13 for both. Changes here must be mirrored in
// IntervalToFrequency.
constexpr FrequencyEntry kFrequencies[16] = {
    {kNoInterval, CHRE_SENSOR_CONFIGURE_MODE_DONE},
    {kNoInterval, CHRE_SENSOR_CONFIGURE_MODE_ONE_SHOT},
    {1'000'000'000, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
    {125'000'000, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
    {100'000'000, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
    {83'333'333, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
    {62'500'000, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
    {50'000'000, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
    {40'000'000, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
    {20'000'000, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
    {kNoInterval, CHRE_SENSOR_CONFIGURE_MODE_DONE},
    {10'000'000, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
    {5'000'000, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
    {2'500'000, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
    {kNoInterval, CHRE_SENSOR_CONFIGURE_MODE_DONE},
    {2'500'000, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS},
};

// PPG channel model of the library (index = library channel id).
struct PpgChannelProperty {
  uint8_t led_property;
  uint32_t led_mask;
  // Names the channel that receives a copy of this one's optical settings; it is read only when
  // copy_to_alias is true.
  uint8_t alias;
  bool copy_to_alias;
};
// Channels 0 and 1 share LED mask 0x02, and 3 and 4 share 0x08. In each pair the first copies its
// settings to the second.
constexpr PpgChannelProperty kPpgChanProperty[ALGO_PPG_CHANNELS] = {
    {0, 0x02, 1, true}, {0, 0x02, 0, false}, {1, 0x10, 4, false},
    {2, 0x08, 4, true}, {2, 0x08, 0, false},
};
// One channel for each distinct LED mask, so every LED can be requested once.
constexpr uint8_t kActivePpgChannels[] = {0, 2, 3};

// Vendor readings: game rotation (four quaternion components) and the cEDA
// impedance (two 32-bit words).
struct QuaternionReading {
  // The fields mirror the bytes of the delivered batch, so their order and widths must not change.
  uint32_t timestampDelta;
  float q[4];
};
struct ImpedanceReading {
  uint32_t timestampDelta;
  uint32_t words[2];
};

// Converting a float outside the target range is undefined in C++, so the limits are tested first.
// NaN is the one value unequal to itself and gives 0; 40000 gives 32767, and 12.9 gives 12.
int16_t Saturate16(float v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return INT16_MAX;
  if (v <= -32768.0f) return INT16_MIN;
  return static_cast<int16_t>(v);
}

int32_t Truncate32(float v) {
  if (!(v == v)) return 0;
  // INT32_MAX has no exact float. 2147483520 is the largest float below 2^31, so testing against
  // it keeps the cast in range.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Packs time and end marker into one word: milliseconds from bit 1 up, the last flag in bit 0. A
// last sample at 5'000'000 ns gives (5 << 1) | 1 = 11; fractions of a millisecond are lost.
uint64_t SampleWord(uint64_t time_ns, bool last) {
  return ((time_ns / kMsPerNs) << 1) | (last ? 1u : 0u);
}

uint64_t Gcd(uint64_t a, uint64_t b) {
  while (b != 0) {
    const uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Walks a vendor batch: header, then `Reading`s, each with its absolute time.
template <typename Reading, typename Fn>
void ForEach(const void* data, Fn&& fn) {
  ::nanoapps::common::ppg::ForEachReading<Reading>(data, [&](uint64_t t, const Reading& r) {
    // ForEachReading's callback answers whether to go on. This wrapper always says yes, while
    // HandlePpgData answers false to stop at a failed read.
    fn(t, r);
    return true;
  });
}

// Handlers need the count to recognise the last reading, since the walk gives only time and
// reading. The header is copied out, so the data needs no particular alignment.
uint16_t ReadingCount(const void* data) {
  chreSensorDataHeader header;
  std::memcpy(&header, data, sizeof(header));
  return header.readingCount;
}

}  // namespace

uint64_t FrequencyToInterval(uint8_t frequency) {
  return frequency < 16 ? kFrequencies[frequency].interval : kNoInterval;
}

chreSensorConfigureMode FrequencyToMode(uint8_t frequency) {
  return frequency < 16 ? kFrequencies[frequency].mode : CHRE_SENSOR_CONFIGURE_MODE_DONE;
}

// Matches exact intervals only. 19'230'769 ns is taken as code 9 too, so converting that code back
// gives 20'000'000. An unknown interval gives 0, which callers read as no rate.
uint8_t IntervalToFrequency(uint64_t interval_ns) {
  switch (interval_ns) {
    case 0:
    case kNoInterval:
      return 0;
    case 2'500'000:
      return 13;
    case 5'000'000:
      return 12;
    case 10'000'000:
      return 11;
    case 19'230'769:
    case 20'000'000:
      return 9;
    case 40'000'000:
      return 8;
    case 50'000'000:
      return 7;
    case 62'500'000:
      return 6;
    case 83'333'333:
      return 5;
    case 100'000'000:
      return 4;
    case 125'000'000:
      return 3;
    case 1'000'000'000:
      return 2;
    default:
      PW_LOG_WARN("Unable to match frequency interval=%" PRIu64, interval_ns);
      return 0;
  }
}

// Finds one rate that serves both requests, using the greatest common divisor of their intervals.
// Codes 8 (40 ms) and 7 (50 ms) give 10 ms, code 11, from which every fourth or fifth sample fits.
// Code 0 leaves the other unchanged. A one-shot code paired with any nonzero code gives 0, as does
// a divisor that is not in the table.
uint8_t ReconcileFrequency(uint8_t a, uint8_t b) {
  if (b == 0) return a;
  if (a == 0) return b;
  const uint64_t ia = FrequencyToInterval(a);
  const uint64_t ib = FrequencyToInterval(b);
  if (ia == kNoInterval || ib == kNoInterval) {
    PW_LOG_WARN("Unable to find common frequency to reconcile");
    return 0;
  }
  return IntervalToFrequency(Gcd(ia, ib));
}

// Looks up the default sensor and records its current sampling. The settings are stored before the
// lookup because the error messages use the name. A false result does not always mean the sensor
// is absent: found stays true when only the sampling status could not be read.
bool SensorState::InitSensor(uint8_t sensor_type, const char* sensor_name, uint64_t latency_ns,
                             bool log_flag, float tolerance_fraction) {
  name = sensor_name;
  latency = latency_ns;
  log = log_flag;
  tolerance = tolerance_fraction;
  type = sensor_type;
  if (!chreSensorFindDefault(sensor_type, &handle)) {
    PW_LOG_ERROR("Failed to find %s", name);
    return false;
  }
  found = true;
  chreSensorInfo info{};
  if (!chreGetSensorInfo(handle, &info)) {
    // Not fatal, because type already holds the type that was asked for.
    PW_LOG_ERROR("Failed to find information for %s", name);
  } else {
    type = info.sensorType;
    PW_LOG_INFO("Registered '%s' as %s[%u]", info.sensorName != nullptr ? info.sensorName : "",
                name, static_cast<unsigned>(handle));
  }
  chreSensorSamplingStatus status{};
  if (!chreGetSensorSamplingStatus(handle, &status)) {
    PW_LOG_ERROR("Failed to get configuration for %s[%u]", name, static_cast<unsigned>(handle));
    return false;
  }
  SetSensorSamplingStatus(status);
  return true;
}

void SensorState::SetSensorSamplingStatus(const chreSensorSamplingStatus& status) {
  provided_interval = status.interval;
  // A disabled sensor counts as code 0 even if its status still carries an interval.
  provided_frequency = status.enabled ? IntervalToFrequency(status.interval) : 0;
  if (provided_frequency != 0) {
    // The allowed deviation is a fraction of the interval: with a tolerance of 0.05, 40 ms may be
    // off by 2 ms. An unrecognised rate leaves the checker's earlier setting in place.
    checker.SetExpectedReportIntervalNs(
        status.interval, static_cast<uint64_t>(tolerance * static_cast<float>(status.interval)));
  }
  if (log) {
    PW_LOG_INFO("Sensor %s[%u] current sampling: interval = %" PRId64 ", latency = %" PRId64 ", %s",
                name, static_cast<unsigned>(handle), static_cast<int64_t>(status.interval),
                static_cast<int64_t>(status.latency), status.enabled ? "enabled" : "disabled");
  }
}

// Records the library's request, refreshes the provided rate and reconfigures the sensor only if
// needed. The requested fields are already updated when it returns false, so a later sampling
// change tries the same request again.
bool SensorState::AdjustSensorFrequency(uint8_t frequency) {
  const uint8_t old = requested_frequency;
  requested_frequency = frequency;
  requested_interval = FrequencyToInterval(frequency);
  const chreSensorConfigureMode mode = FrequencyToMode(frequency);
  if (log) {
    PW_LOG_INFO("Library request: %s[%u] mode=%d, interval=%" PRIu64, name,
                static_cast<unsigned>(handle), static_cast<int>(mode), requested_interval);
  }
  chreSensorSamplingStatus status{};
  if (!chreGetSensorSamplingStatus(handle, &status)) {
    PW_LOG_ERROR("Failed to get configuration for %s[%u]", name, static_cast<unsigned>(handle));
    return false;
  }
  // The rate may have changed since the last look, so it is refreshed before the target is derived
  // from it.
  SetSensorSamplingStatus(status);
  uint64_t target = kNoInterval;
  if (frequency != 0) {
    // The target suits both the request and the rate already provided. If 40 ms is requested while
    // the sensor runs at 50 ms, the target is 10 ms.
    target = FrequencyToInterval(ReconcileFrequency(frequency, provided_frequency));
    periodic = frequency > 1;
    if (frequency < 2) previous_sample_ns = 0;
  } else {
    periodic = false;
    previous_sample_ns = 0;
  }
  // A first request, with old at 0, must go through even if the interval already matches, because
  // the sensor may be running at that rate for another client only.
  if (old != 0 && provided_interval == target) {
    PW_LOG_INFO("Sensor %s[%u] is already at or a multiple of required frequency", name,
                static_cast<unsigned>(handle));
    return true;
  }
  if (!chreSensorConfigure(handle, mode, target, latency)) {
    PW_LOG_ERROR("Failed to configure %s[%u]", name, static_cast<unsigned>(handle));
    return false;
  }
  if (log) {
    PW_LOG_INFO("Configure request: %s[%u] mode=%d, interval=%" PRIu64, name,
                static_cast<unsigned>(handle), static_cast<int>(mode), target);
  }
  return true;
}

// Decides whether delivered samples can serve the request: the requested interval must be a whole
// multiple of the provided one. For a 40 ms request, 20 ms is accepted and 50 ms is not. A
// one-shot on either side is accepted without comparison. Table intervals are compared, so a
// sensor at 19'230'769 ns counts as 20 ms.
bool SensorState::CanAcceptProvidedFrequency() const {
  if (requested_frequency == 1 || provided_frequency == 1) return true;
  if (requested_frequency == 0 || provided_frequency == 0) return false;
  const uint64_t requested = FrequencyToInterval(requested_frequency);
  const uint64_t provided = FrequencyToInterval(provided_frequency);
  if (requested == kNoInterval || provided == kNoInterval || provided == 0) return false;
  return requested % provided == 0;
}

// Returns nothing and drops no sample; an odd spacing only produces a warning.
void SensorState::IsSampleFrequencyInRange(uint64_t time_ns) {
  // Kept before it is overwritten, so the warning can report the actual spacing.
  const uint64_t previous = previous_sample_ns;
  previous_sample_ns = time_ns;
  // A sensor taken on change, or whose rate the runtime has not reported
  // yet, has no interval to hold its samples to (its checker was never
  // given one, and checking would stop the image).
  if (provided_frequency == 0) return;
  if (checker.AddAndCheckFrequency(time_ns)) return;
  // Limits the warning to one per second of sample time, not wall-clock time. A stored time of 0
  // means none has been logged yet.
  if (time_ns - last_spacing_log_ns < kSecondNs && last_spacing_log_ns != 0) return;
  PW_LOG_WARN("Sample was not within acceptable error (+/- %f%%) of provided (%" PRIu64
              " ns) for sensor %s[%u]. Actual was %" PRIu64 ". This error reported once per second",
              static_cast<double>(tolerance * 100.0f), provided_interval, name,
              static_cast<unsigned>(handle), time_ns - previous);
  last_spacing_log_ns = time_ns;
}

// Interpolates linearly between the last reading and this one, giving a point for each grid time
// in between. A grid time a quarter of the way from a value of 100 to one of 200 yields 125.
// Returns the number of points written, which is 0 for the first reading and after a break.
size_t PpgResampler::Add(uint64_t time_ns, const int32_t (&values)[kValues], Point* out,
                         size_t capacity) {
  size_t emitted = 0;
  // Interpolation needs time to move forward, a gap no longer than kPpgMaxGapNs and a next grid
  // time within one step after the previous reading. Otherwise the grid starts afresh, so no
  // values are invented across a break.
  const bool continues = have_previous_ && time_ns > previous_ns_ &&
                         time_ns - previous_ns_ <= kPpgMaxGapNs && next_grid_ns_ >= previous_ns_ &&
                         next_grid_ns_ - previous_ns_ <= kPpgGridNs;
  if (!continues) {
    // Rounds up to a multiple of the grid step. With a step of 40, a time of 85 gives 120, while
    // 80 stays 80 and remains due for the next reading.
    next_grid_ns_ = (time_ns + kPpgGridNs - 1) / kPpgGridNs * kPpgGridNs;
  } else {
    while (next_grid_ns_ <= time_ns && emitted < kMaxGridPointsPerReading && emitted < capacity) {
      const uint64_t g = next_grid_ns_;
      // A grid time equal to the previous reading takes that reading's value unchanged. The
      // divisor cannot be 0, because time_ns was checked to be later.
      const double factor = g > previous_ns_ ? static_cast<double>(g - previous_ns_) /
                                                   static_cast<double>(time_ns - previous_ns_)
                                             : 0.0;
      Point& p = out[emitted++];
      p.time_ns = g;
      for (size_t k = 0; k < kValues; ++k) {
        const double prev = previous_[k];
        // A double holds every 32-bit integer exactly; the result is cut toward zero.
        p.values[k] = static_cast<int32_t>(prev + (static_cast<double>(values[k]) - prev) * factor);
      }
      next_grid_ns_ += kPpgGridNs;
    }
    // A reading that left grid points behind (more than five due) moves the
    // grid on to it rather than letting it trail.
    if (next_grid_ns_ <= time_ns) {
      next_grid_ns_ = (time_ns + kPpgGridNs - 1) / kPpgGridNs * kPpgGridNs;
    }
  }
  // Stored after a break as well, so the next reading has something to interpolate from.
  have_previous_ = true;
  previous_ns_ = time_ns;
  std::memcpy(previous_, values, sizeof(previous_));
  return emitted;
}

// Accelerometer, altimeter, PPG, gyro and game rotation are required, and the first failure ends
// the setup. Skin temperature and impedance are optional: they only log, and their requests are
// refused later if the sensor was not found.
bool SensorFeed::AlgolibInitSensors() {
  constexpr float kTolerance = 0.05f;
  if (!sensors_[kAccel].InitSensor(CHRE_SENSOR_TYPE_ACCELEROMETER, "accel", 250'000'000, true,
                                   kTolerance) ||
      !sensors_[kAltim].InitSensor(CHRE_SENSOR_TYPE_PRESSURE, "altim", 150'000'000, true,
                                   kTolerance)) {
    return false;
  }
  if (!ppg_.Init()) {
    PW_LOG_ERROR("Failed to init PPG handler");
    return false;
  }
  if (!sensors_[kPpg].InitSensor(kSensorPpg, "ppg", kSecondNs, true, kTolerance) ||
      !sensors_[kGyro].InitSensor(CHRE_SENSOR_TYPE_GYROSCOPE, "gyro", 150'000'000, true,
                                  kTolerance)) {
    return false;
  }
  // Needs the gyro handle, so it must follow the gyro's InitSensor.
  if (!chreSensorConfigureBiasEvents(sensors_[kGyro].handle, false)) {
    PW_LOG_ERROR("Failed to disable gyro bias events");
    return false;
  }
  if (!sensors_[kRot].InitSensor(kSensorGameRotation, "game rot", 150'000'000, true, kTolerance)) {
    return false;
  }
  if (!sensors_[kSkinTemp].InitSensor(kSensorSkinTemperature, "skin temp", 150'000'000, false,
                                      kTolerance)) {
    PW_LOG_WARN("Failed to enable skin temperature sensor - skipping.");
  }
  if (!sensors_[kCedaImpedance].InitSensor(kSensorCedaImpedance, "ceda impedance", 150'000'000,
                                           true, kTolerance)) {
    PW_LOG_WARN("Failed to enable impedance sensor - skipping.");
  }
  return true;
}

// Passes the library's wish for one input to one sensor. The code starts at 0, so a library call
// that writes nothing counts as a request to stop. Returns false for an optional sensor that was
// not found.
bool SensorFeed::Adjust(SensorIndex i, uint32_t input) {
  uint8_t frequency = 0;
  library_.GetInputFrequencyRequest(input, &frequency);
  if (!sensors_[i].found) return false;
  return sensors_[i].AdjustSensorFrequency(frequency);
}

// Two library inputs share one physical accelerometer, so their rates are merged first. Codes 8
// (40 ms) and 9 (20 ms) give 20 ms.
void SensorFeed::RequestAccel() {
  uint8_t accel = 0, imu = 0;
  library_.GetInputFrequencyRequest(ACCELEROMETER, &accel);
  library_.GetInputFrequencyRequest(IMU_ACCELEROMETER, &imu);
  if (sensors_[kAccel].found)
    sensors_[kAccel].AdjustSensorFrequency(ReconcileFrequency(accel, imu));
}

void SensorFeed::RequestAltimFrequency() {
  uint8_t frequency = 0;
  library_.GetInputFrequencyRequest(ALTIMETER, &frequency);
  SensorState& altim = sensors_[kAltim];
  // A one-shot request becomes a periodic one here, at 125 ms (code 3) or at the sensor's present
  // code if that is higher. A sensor at code 4 stays there, and one that is off gets code 3.
  if (frequency == 1) {
    frequency = altim.provided_frequency >= 3 ? altim.provided_frequency : 3;
  }
  if (!altim.found || frequency == altim.requested_frequency) return;
  PW_LOG_INFO("Altim Request Freq %d", static_cast<int>(frequency));
  altim.AdjustSensorFrequency(frequency);
}

// The PPG client is started or stopped before the sensor subscription changes. If the client
// fails, the method returns early and leaves both the subscription and ppg_started_ as they were.
void SensorFeed::RequestPpgFrequency() {
  uint8_t frequency = 0;
  library_.GetInputFrequencyRequest(PHOTOCURRENT, &frequency);
  if (frequency == 0) {
    if (!ppg_.Stop()) {
      PW_LOG_ERROR("Failed to stop PPG");
      return;
    }
    ppg_started_ = false;
  } else {
    if (!ppg_.Start(FrequencyToInterval(frequency), sensors_[kPpg].latency)) {
      PW_LOG_ERROR("Failed to start PPG");
      return;
    }
    ppg_started_ = true;
    // Channels are mapped once, after the first successful start. Later changes arrive through
    // HandleAfeOperationSwitch.
    if (!ppg_synced_) {
      SyncFromPpgClient();
      ppg_synced_ = true;
      PW_LOG_INFO("[PPG Op Init] %u", static_cast<unsigned>(operation_id_));
    }
  }
  if (sensors_[kPpg].found) sensors_[kPpg].AdjustSensorFrequency(frequency);
}

// Collects the LEDs of the channels the library wants. The array is as long as the active list, so
// count cannot run past it; if no channel is wanted, an empty list is sent.
void SensorFeed::RequestPpgMask() {
  chrexPpgLedChannel channels[sizeof(kActivePpgChannels)];
  uint32_t count = 0;
  uint32_t masks = 0;
  for (uint8_t channel : kActivePpgChannels) {
    if (!library_.IsInputChannelRequested(PHOTOCURRENT, channel)) continue;
    const PpgChannelProperty& p = kPpgChanProperty[channel];
    // Skips a channel whose LED bits have all been requested already, so that no LED is listed
    // twice.
    if ((masks & p.led_mask) == p.led_mask) continue;
    masks |= p.led_mask;
    channels[count++] = {p.led_property, p.led_mask};
  }
  PW_LOG_INFO("Changing PPG LED channels");
  if (!ppg_.SetLedChannels(channels, count)) PW_LOG_ERROR("Failed to set LED channels");
}

void SensorFeed::RequestGyroFrequency() { Adjust(kGyro, IMU_GYROMETER); }
void SensorFeed::RequestQuaternionFrequency() { Adjust(kRot, IMU_QUATERNION); }
void SensorFeed::RequestSkinTempFrequency() { Adjust(kSkinTemp, THERMOMETER_WRIST); }
void SensorFeed::RequestCEdaImpedanceFrequency() { Adjust(kCedaImpedance, EDA_IMPEDANCE); }

void SensorFeed::HandleAccelData(const chreSensorThreeAxisData& data) {
  SensorState& s = sensors_[kAccel];
  if (!s.CanAcceptProvidedFrequency()) return;
  uint8_t imu_rate = 0;
  library_.GetInputFrequencyRequest(IMU_ACCELEROMETER, &imu_rate);
  const bool imu = imu_rate != 0;
  // About 836 counts per m/s², so 9.8 m/s² comes to about 8192 and readings beyond roughly 39.2
  // saturate.
  constexpr float kCountsPerMps2 = 0.10204081f * 8192.0f;
  algo_accel_sample_t batch[kMaxRecordsPerCall];
  size_t n = 0;
  uint64_t t = data.header.baseTimestamp;
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    const auto& r = data.readings[i];
    // Each delta counts from the reading before it, so the times have to be summed. From a base of
    // 1000, deltas of 0, 20 and 20 give 1000, 1020 and 1040.
    t += r.timestampDelta;
    s.IsSampleFrequencyInRange(t);
    const bool last = i + 1 == data.header.readingCount;
    batch[n++] = {SampleWord(t, last), Saturate16(r.values[0] * kCountsPerMps2),
                  Saturate16(r.values[1] * kCountsPerMps2),
                  Saturate16(r.values[2] * kCountsPerMps2), 0u};
    // Sends the batch when it is full or the event ends. One reading more than kMaxRecordsPerCall
    // makes two calls, and only the final record carries the last flag. An event without readings
    // makes no call.
    if (n == kMaxRecordsPerCall || last) {
      const int ret = library_.ProcessAccel(batch, static_cast<uint32_t>(n), s.provided_frequency);
      if (ret != 0) PW_LOG_ERROR("Error processing accel, ret = %d", ret);
      // The library's IMU input gets the same records, but only while it has a rate requested.
      if (imu) {
        const int imu_ret =
            library_.ProcessImuAccel(batch, static_cast<uint32_t>(n), s.provided_frequency);
        if (imu_ret != 0) PW_LOG_ERROR("Error processing IMU accel, ret = %d", imu_ret);
      }
      n = 0;
    }
  }
}

void SensorFeed::HandleGyroData(const chreSensorThreeAxisData& data) {
  SensorState& s = sensors_[kGyro];
  if (!s.CanAcceptProvidedFrequency()) return;
  // Converts radians to degrees, then applies 16.3835 counts per degree per second. 1 rad/s gives
  // 938, and the 16-bit range ends at about 2000 degrees per second.
  constexpr float kCounts = 57.29578f * 16.3835f;
  AlgoRecord16 batch[kMaxRecordsPerCall];
  size_t n = 0;
  uint64_t t = data.header.baseTimestamp;
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    const auto& r = data.readings[i];
    t += r.timestampDelta;
    s.IsSampleFrequencyInRange(t);
    const bool last = i + 1 == data.header.readingCount;
    const int16_t v[4] = {Saturate16(r.values[0] * kCounts), Saturate16(r.values[1] * kCounts),
                          Saturate16(r.values[2] * kCounts), 0};
    batch[n].word = SampleWord(t, last);
    std::memcpy(batch[n].payload, v, sizeof(v));
    if (++n == kMaxRecordsPerCall || last) {
      if (library_.ProcessImuGyro(batch, static_cast<uint32_t>(n), s.provided_frequency) != 0) {
        PW_LOG_ERROR("Unable to process gyro samples");
      }
      n = 0;
    }
  }
}

void SensorFeed::HandleAltimData(const chreSensorFloatData& data) {
  SensorState& s = sensors_[kAltim];
  if (!s.CanAcceptProvidedFrequency()) return;
  AlgoRecord16 batch[kMaxRecordsPerCall];
  size_t n = 0;
  uint64_t t = data.header.baseTimestamp;
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    t += data.readings[i].timestampDelta;
    const bool last = i + 1 == data.header.readingCount;
    // Hundredths are kept as an integer, so 1013.25 becomes 101325. The second word of the payload
    // is always 0.
    const int32_t v[2] = {Truncate32(data.readings[i].value * 100.0f), 0};
    batch[n].word = SampleWord(t, last);
    std::memcpy(batch[n].payload, v, sizeof(v));
    if (++n == kMaxRecordsPerCall || last) {
      const int ret = library_.ProcessAltim(batch, static_cast<uint32_t>(n), s.provided_frequency);
      if (ret != 0) PW_LOG_ERROR("Error processing pressure, ret = %d", ret);
      n = 0;
    }
  }
}

void SensorFeed::HandleGameRotData(const void* data) {
  SensorState& s = sensors_[kRot];
  if (data == nullptr || !s.CanAcceptProvidedFrequency()) return;
  // Cosine and sine of 22.5 degrees, the half angle of a 45 degree turn about the third axis.
  // Combined with each reading, they turn the input (0, 0, 0, 1) into 15136, 0, 0, -6269. The
  // scalar part comes last in the reading and first in the record.
  constexpr float C = 0.9238795f;
  constexpr float S = 0.38268343f;
  const uint16_t count = ReadingCount(data);
  AlgoRecord16 batch[kMaxRecordsPerCall];
  size_t n = 0;
  uint16_t index = 0;
  ForEach<QuaternionReading>(data, [&](uint64_t t, const QuaternionReading& r) {
    // Counts every reading, including those the downsampler drops; otherwise the index would never
    // reach count.
    const bool last = ++index == count;
    // The downsampler measures the delivered rate from the readings' times
    // and keeps about 25 readings a second.
    const bool keep = rotation_downsampler_.ShouldUseSample(t);
    if (keep) {
      s.IsSampleFrequencyInRange(t);
      const float q1 = r.q[0], q2 = r.q[1], q3 = r.q[2], q4 = r.q[3];
      const int16_t v[4] = {
          Saturate16((S * q3 + C * q4) * 16384.0f), Saturate16((C * q1 - S * q2) * 16384.0f),
          Saturate16((S * q1 + C * q2) * 16384.0f), Saturate16((C * q3 - S * q4) * 16384.0f)};
      batch[n].word = SampleWord(t, last);
      std::memcpy(batch[n].payload, v, sizeof(v));
      ++n;
    } else if (last && n > 0) {
      // The event's last reading was dropped, so the end marker moves to the newest record still
      // waiting.
      batch[n - 1].word |= 1u;
    }
    if (n > 0 && (n == kMaxRecordsPerCall || last)) {
      // Code 8 stands for 40 ms, matching the 25 readings a second left after downsampling,
      // whatever rate the sensor delivers.
      if (library_.ProcessImuQuaternion(batch, static_cast<uint32_t>(n), 8) != 0) {
        PW_LOG_ERROR("Unable to process quaternion samples");
      }
      n = 0;
    }
  });
}

void SensorFeed::HandleSkinTempData(const chreSensorFloatData& data, float& last_temperature) {
  SensorState& s = sensors_[kSkinTemp];
  if (!s.CanAcceptProvidedFrequency()) return;
  algo_therm_sample_t batch[kMaxRecordsPerCall];
  size_t n = 0;
  uint64_t t = data.header.baseTimestamp;
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    t += data.readings[i].timestampDelta;
    s.IsSampleFrequencyInRange(t);
    const bool last = i + 1 == data.header.readingCount;
    // Hands the newest unscaled reading back to the caller. The value is left untouched when the
    // event is empty or refused.
    last_temperature = data.readings[i].value;
    batch[n++] = {SampleWord(t, last), Truncate32(data.readings[i].value * 100.0f), 0};
    if (n == kMaxRecordsPerCall || last) {
      const int ret =
          library_.ProcessTemperature(batch, static_cast<uint32_t>(n), s.requested_frequency);
      if (ret != 0) PW_LOG_ERROR("Unable to process temp samples, ret = %d", ret);
      n = 0;
    }
  }
}

void SensorFeed::HandleCEdaImpedanceData(const void* data) {
  SensorState& s = sensors_[kCedaImpedance];
  if (data == nullptr || !s.CanAcceptProvidedFrequency()) return;
  const uint16_t count = ReadingCount(data);
  algo_eda_impedance_sample_t batch[kMaxRecordsPerCall];
  size_t n = 0;
  uint16_t index = 0;
  ForEach<ImpedanceReading>(data, [&](uint64_t t, const ImpedanceReading& r) {
    s.IsSampleFrequencyInRange(t);
    const bool last = ++index == count;
    batch[n].word = SampleWord(t, last);
    // The words are copied bit for bit, without numeric conversion, because they hold floats.
    std::memcpy(&batch[n].re, &r.words[0], sizeof(float));
    std::memcpy(&batch[n].im, &r.words[1], sizeof(float));
    if (++n == kMaxRecordsPerCall || last) {
      const int ret =
          library_.ProcessEdaImpedance(batch, static_cast<uint32_t>(n), s.provided_frequency);
      if (ret != 0) PW_LOG_ERROR("Unable to process eda impedance samples, ret = %d", ret);
      n = 0;
    }
  });
}

// Rebuilds the channel map for the client's current operation. Everything is cleared first, so
// that no index or phase from the previous operation survives.
void SensorFeed::SyncFromPpgClient() {
  if (!ppg_.GetCurrentOperationId(&operation_id_)) PW_LOG_ERROR("Failed to get op id");
  green_.reset();
  red_.reset();
  ir_.reset();
  active_count_ = 0;
  uint32_t count = 0;
  chrexPpgChannelInfo green_info{};
  // Not fatal: red and infrared are chosen by operation id below and do not need the count.
  if (!ppg_.GetChannelCount(&count)) {
    PW_LOG_WARN("Failed to get PPG channel count. Continuing without general-purpose green");
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      chrexPpgChannelInfo info{};
      if (!ppg_.GetChannelInfo(i, &info)) {
        PW_LOG_ERROR("Failed to extract channel id %u", static_cast<unsigned>(i));
        continue;
      }
      // The first green channel in the general-purpose category wins, and the search ends there.
      if (info.ledType == kGreenLedKind && (info.categories & kGeneralPurposeCategory) != 0) {
        green_ = i;
        green_info = info;
        PW_LOG_INFO("General-purpose green channel: %u", static_cast<unsigned>(i));
        break;
      }
    }
    if (!green_) {
      PW_LOG_WARN(
          "No suitable green channel found in Op %u. Continuing without general-purpose "
          "green",
          static_cast<unsigned>(operation_id_));
    }
  }
  // Red and infrared have fixed indexes for each operation. An operation not listed leaves both
  // empty, so only green is used.
  switch (operation_id_) {
    case 0x57:
    case 0x58:
      ir_ = 6;
      red_ = 8;
      break;
    case 0x33:
    case 0x47:
    case 0x65:
    case 0x6F:
    case 0x93:
    case 0x94:
      ir_ = 2;
      red_ = 3;
      break;
    default:
      break;
  }
  if (green_) {
    // Pairs a library channel with the phase that HandlePpgControllerData looks for in controller
    // readings.
    active_[active_count_++] = {0, green_info.ledPhase};
    active_[active_count_++] = {1, green_info.ambientPhase};
  } else {
    PW_LOG_WARN("Green channel is nullopt so we couldn't find a phase index");
  }
  // Both channel infos must be read before an entry is added, so the three red and infrared
  // entries appear together or not at all.
  if (red_ && ir_) {
    chrexPpgChannelInfo ir{}, red{};
    if (!ppg_.GetChannelInfo(*ir_, &ir)) {
      PW_LOG_ERROR("Failed to extract ir channel info");
    } else if (!ppg_.GetChannelInfo(*red_, &red)) {
      PW_LOG_ERROR("Failed to extract red channel info");
    } else {
      active_[active_count_++] = {3, ir.ledPhase};
      active_[active_count_++] = {4, red.ledPhase};
      active_[active_count_++] = {2, red.ambientPhase};
    }
  }
}

// Fills the slots in the order green, green ambient, red, infrared, infrared ambient. The LED
// slots hold LED plus ambient: 500 and 30 give 530. On false, out may be partly filled and must
// not be used.
bool SensorFeed::ReadPpgSample(const float* values, int32_t (&out)[PpgResampler::kValues]) const {
  // Slots without a mapped channel stay 0.
  for (int32_t& v : out) v = 0;
  if (red_ && ir_) {
    int32_t red_led = 0, ir_led = 0, ir_ambient = 0;
    if (!ppg_.GetLedDataByChannelId(*red_, values, &red_led) ||
        !ppg_.GetLedDataByChannelId(*ir_, values, &ir_led)) {
      PW_LOG_ERROR("Failed to read PPG data [LED]");
      return false;
    }
    if (!ppg_.GetAmbientDataByChannelId(*ir_, values, &ir_ambient)) {
      PW_LOG_ERROR("Failed to read PPG data [Ambient]");
      return false;
    }
    out[2] = red_led + ir_ambient;
    out[3] = ir_led + ir_ambient;
    out[4] = ir_ambient;
  }
  if (green_) {
    int32_t led = 0, ambient = 0;
    if (!ppg_.GetLedDataByChannelId(*green_, values, &led)) {
      PW_LOG_ERROR("Failed to read PPG data [LED]");
      return false;
    }
    if (!ppg_.GetAmbientDataByChannelId(*green_, values, &ambient)) {
      PW_LOG_ERROR("Failed to read PPG data [Ambient]");
      return false;
    }
    out[0] = led + ambient;
    out[1] = ambient;
  }
  return true;
}

void SensorFeed::FlushPpg(algo_ppg_sample_t* batch, size_t& n, bool last) {
  // Also protects the next step, which would otherwise write before the start of the batch.
  if (n == 0) return;
  if (last) batch[n - 1].word |= 1u;
  const int ret = library_.ProcessPhotocurrent(batch, static_cast<uint32_t>(n),
                                               sensors_[kPpg].provided_frequency);
  if (ret != 0) PW_LOG_ERROR("Error processing ppg, ret = %d", ret);
  n = 0;
}

void SensorFeed::HandlePpgData(const void* data) {
  SensorState& s = sensors_[kPpg];
  if (data == nullptr || !s.CanAcceptProvidedFrequency()) return;
  // Without green and without a complete red and infrared pair there is nothing to read.
  if (!green_ && !(red_ && ir_)) return;
  algo_ppg_sample_t batch[kMaxRecordsPerCall];
  size_t n = 0;
  bool failed = false;
  ::nanoapps::common::ppg::ForEachReading<::nanoapps::common::ppg::PpgReading>(
      data, [&](uint64_t t, const ::nanoapps::common::ppg::PpgReading& reading) {
        s.IsSampleFrequencyInRange(t);
        int32_t values[PpgResampler::kValues];
        if (!ReadPpgSample(reading.values, values)) {
          // Stops the walk and suppresses the final flush. Points still waiting in the batch are
          // dropped, while full batches sent earlier stay with the library.
          failed = true;
          return false;
        }
        PpgResampler::Point points[kMaxGridPointsPerReading];
        const size_t k = resampler_.Add(t, values, points, kMaxGridPointsPerReading);
        for (size_t i = 0; i < k; ++i) {
          // Flushes only when another point needs the room. A batch that is exactly full at the
          // end therefore still waits, and its final record can get the last flag.
          if (n == kMaxRecordsPerCall) FlushPpg(batch, n, false);
          batch[n] = {};
          batch[n].word = SampleWord(points[i].time_ns, false);
          std::memcpy(batch[n].p, points[i].values, sizeof(batch[n].p));
          ++n;
        }
        return true;
      });
  if (!failed) FlushPpg(batch, n, true);
}

// Collects drive, gain and range for each mapped channel in a copy of the cached settings, and
// calls the library only if something differs. A new timestamp alone is not a change.
void SensorFeed::HandlePpgControllerData(const void* data) {
  if (data == nullptr) return;
  chreSensorDataHeader header;
  std::memcpy(&header, data, sizeof(header));
  algo_measurement_setting_t settings = settings_;
  settings.time_ms = header.baseTimestamp / kMsPerNs;
  bool changed = false;
  for (size_t i = 0; i < active_count_; ++i) {
    if (settings.enabled[active_[i].library_channel] == 0) changed = true;
    settings.enabled[active_[i].library_channel] = 1;
  }
  ::nanoapps::common::ppg::ForEachReading<chrexSensorPpgControllerSampleData>(
      data, [&](uint64_t, const chrexSensorPpgControllerSampleData& r) {
        for (size_t i = 0; i < active_count_; ++i) {
          // The loop goes on after a match, because several channels may share one phase.
          if (static_cast<float>(active_[i].phase) != r.values[0]) continue;
          const uint8_t ch = active_[i].library_channel;
          // Drive is multiplied by 1000 and range divided by 1000: 12.5 becomes 12500, and 16000
          // becomes 16.
          const float drive = r.values[1] * 1000.0f;
          const float gain = r.values[2];
          const float range = r.values[3] / 1000.0f;
          auto& c = settings.channel[ch];
          // Anything not positive, too large or NaN gives 0, which keeps the cast defined.
          // 4294967040 is the largest float below 2^32.
          const uint32_t d =
              drive > 0.0f && drive < 4294967040.0f ? static_cast<uint32_t>(drive) : 0;
          const uint16_t g = gain > 0.0f && gain < 65535.0f ? static_cast<uint16_t>(gain) : 0;
          const uint16_t rg = range > 0.0f && range < 65535.0f ? static_cast<uint16_t>(range) : 0;
          if (c.drive != d || c.gain != g || c.range != rg) changed = true;
          c.drive = d;
          c.gain = g;
          c.range = rg;
          // Channel 0 copies to 1 and channel 3 to 4, as the property table says.
          if (kPpgChanProperty[ch].copy_to_alias) {
            settings.channel[kPpgChanProperty[ch].alias] = c;
          }
        }
        return true;
      });
  if (!changed) return;
  // The cache is replaced before the library answers, so the same settings are not sent again even
  // after an error.
  settings_ = settings;
  const int ret = library_.ProcessOpticalSettings(settings_);
  if (ret != 0) PW_LOG_ERROR("Error processing ppg controller data, ret = %d", ret);
}

void SensorFeed::HandleAfeOperationSwitch(const void* data) {
  const uint16_t previous = operation_id_;
  // The client has to take in the switch before the sync, which asks it for the new operation id
  // and channels.
  ppg_.ProcessOpSwitchEvent(data);
  SyncFromPpgClient();
  PW_LOG_INFO("[PPG Op Switch] %u -> %u", static_cast<unsigned>(previous),
              static_cast<unsigned>(operation_id_));
}

// Takes over a new rate and then repeats the standing request, so that the interval suits both
// again. If the library wants 40 ms and the sensor moves to 50 ms, this asks for 10 ms. A handle
// that belongs to none of the found sensors is only logged.
void SensorFeed::HandleSensorSamplingChange(const chreSensorSamplingStatusEvent& event) {
  for (SensorState& s : sensors_) {
    if (!s.found || s.handle != event.sensorHandle) continue;
    s.SetSensorSamplingStatus(event.status);
    s.AdjustSensorFrequency(s.requested_frequency);
    return;
  }
  chreSensorInfo info{};
  // The name is checked as well, since printing a null string with %s is undefined.
  const bool known = chreGetSensorInfo(event.sensorHandle, &info) && info.sensorName != nullptr;
  PW_LOG_INFO("Ignoring sample rate change from sensor %u ('%s')",
              static_cast<unsigned>(event.sensorHandle), known ? info.sensorName : "");
}

}  // namespace chre::tarvix::algolib
