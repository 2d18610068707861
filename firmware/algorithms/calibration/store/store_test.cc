/*
 * Checks the calibration store and the telemetry logger on a host by standing in for the
 * calibration interface. The three C functions below record what they are given in globals or
 * serve a prepared record, so a test sees what the store applied, saved and loaded. Store tests
 * push calibrations from a real accelerometer algorithm or a settable fake through the store and
 * read those globals, which the fixture clears before each test. Telemetry tests bypass the store:
 * they feed timed events to the logger and read its counters, its text dump or the bytes of the
 * atoms it sends when an epoch ends.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ash/ash.h"
#include "calibration/accel/accel_offset_cal.h"
#include "calibration/store/chre_telemetry_logger.h"
#include "calibration/store/nano_sensor_cal.h"
#include "calibration/testing/imu_streams.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/stats/recording_atom_sink.h"

// The calibration interface, recorded.
namespace {
struct AshCall {
  uint8_t type;
  ashCalInfo info;
};
std::vector<AshCall> g_applied;
std::vector<std::pair<uint8_t, ashCalParams>> g_saved;
bool g_stored_present = false;
// Served only while g_stored_present is true. SetUp lowers that flag but leaves these contents
// alone, so a test that raises it must fill the record itself.
ashCalParams g_stored = {};
bool g_refuse = false;
}  // namespace

// Keeps a copy of the struct, so the record stays valid after the caller's own is gone. A refusal
// returns before recording, which is why g_applied holds accepted calibrations only.
extern "C" bool ashSetCalibration(uint8_t sensorType, const ashCalInfo* calInfo) {
  if (g_refuse) return false;
  g_applied.push_back({sensorType, *calInfo});
  return true;
}
extern "C" bool ashSaveCalibrationParams(uint8_t sensorType, const ashCalParams* calParams) {
  g_saved.push_back({sensorType, *calParams});
  return true;
}
// Answers for one storage kind only and leaves calParams untouched when it returns false, so the
// caller sees a failed load for any other kind.
extern "C" bool ashLoadCalibrationParams(uint8_t, uint8_t storage, ashCalParams* calParams) {
  if (!g_stored_present || storage != ASH_CAL_STORAGE_ASH) return false;
  *calParams = g_stored;
  return true;
}

namespace online_calibration {
namespace {

using calibration_testing::kMillisecond;
using calibration_testing::kSecond;
using nano_calibration::NanoSensorCal;
using telemetry::ChreTelemetryLogger;

// A constant clock, so a restored record's timestamp can be compared exactly.
uint64_t Now(void*) { return 42 * kSecond; }

// An algorithm whose record the test sets.
class FakeCal final : public OnlineCalibration<CalibrationDataThreeAxis> {
 public:
  FakeCal(SensorType type, uint8_t index) : type_(type) {
    sensor_index_ = index;
    cal_data_.type = type;
  }
  CalibrationTypeFlags SetMeasurement(const SensorData&) override {
    return CalibrationTypeFlags::kNone;
  }
  // Replaces the whole record, then sets medium quality itself. The restore test can thus tell the
  // algorithm's own quality from whatever level the store passed in.
  bool SetInitialCalibration(const CalibrationDataThreeAxis& c) override {
    cal_data_ = c;
    cal_data_.quality_level = CalibrationQualityLevel::kMediumQuality;
    restored = true;
    return true;
  }
  // 0x29 is kBias (0x01), kOverTempCalibration (0x08) and kNewRawGyroOffset (0x20) together;
  // kQualityChange is left out.
  CalibrationTypeFlags which_calibration_flags() const override {
    return type_ == SensorType::kGyroscope ? CalibrationTypeFlags(0x29)
                                           : CalibrationTypeFlags::kBias;
  }
  SensorType get_sensor_type() const override { return type_; }
  // Writable access to the same record that GetSensorCalibration() returns, so a change made here
  // is what the store reads at its next update.
  CalibrationDataThreeAxis& record() { return cal_data_; }
  bool restored = false;

 private:
  SensorType type_;
};

class StoreTest : public ::testing::Test {
 protected:
  // Also called by hand inside a test's loop. It resets only the recorded calls and the two
  // switches; store_ keeps its state, including the gyroscope print times.
  void SetUp() override {
    g_applied.clear();
    g_saved.clear();
    g_stored_present = false;
    g_refuse = false;
  }
  NanoSensorCal store_{&Now, nullptr};
};

// Runs the whole path from samples to saved parameters. Each of the 6 orientations gives 10 still
// periods of 2.6 s at 20 ms (130 samples each) and then 1 s of motion, 162 s of data in all.
TEST_F(StoreTest, AnAccelerometerOffsetFromStillOrientationsIsAppliedAndSaved) {
  AccelOffsetCal cal;
  cal.Initialize(kAccelCalParameters);
  calibration_testing::Noise noise(1);
  uint64_t t = kSecond;
  // The temperature goes in before the accelerometer samples, so that the offset found later can
  // carry 25 degrees, which is checked in the saved parameters.
  cal.SetMeasurement({t, {25.0f, 0, 0}, SensorType::kTemperature, 0});
  int updates = 0;
  calibration_testing::StillOrientations(
      noise, {0.1, -0.2, 0.05}, 10, 2600 * kMillisecond, 20 * kMillisecond, &t,
      [&](const calibration_testing::Sample3& s) {
        const CalibrationTypeFlags f = cal.SetMeasurement(
            {s.t, {float(s.x), float(s.y), float(s.z)}, SensorType::kAccelerometer, 0});
        if (Any(f)) {
          store_.UpdateCalibration(f, &cal);
          ++updates;
        }
      });
  // An assertion that stops the test: the checks below index the first recorded call and describe
  // this single update.
  ASSERT_EQ(updates, 1);
  EXPECT_FALSE(cal.new_calibration());
  ASSERT_EQ(g_applied.size(), 1u);
  // The interface numbers sensors differently from SensorType: the accelerometer is 1 in both, but
  // the gyroscope is 2 there and 6 here.
  EXPECT_EQ(g_applied[0].type, 1);
  EXPECT_NEAR(g_applied[0].info.bias[0], 0.1f, 0.01f);
  EXPECT_NEAR(g_applied[0].info.bias[1], -0.2f, 0.01f);
  EXPECT_NEAR(g_applied[0].info.bias[2], 0.05f, 0.01f);
  EXPECT_EQ(g_applied[0].info.accuracy, 3);
  EXPECT_EQ(g_applied[0].info.compMatrix[4], 1.0f);
  ASSERT_EQ(g_saved.size(), 1u);
  const ashCalParams& p = g_saved[0].second;
  // Compared exactly, unlike the bias above: the saved offset must be the very float that was
  // applied, while the bias is an estimate from noisy samples.
  EXPECT_EQ(p.offset[0], g_applied[0].info.bias[0]);
  EXPECT_EQ(p.offsetTempCelsius, 25.0f);
  EXPECT_EQ(p.offsetSource, 2);
  EXPECT_EQ(p.offsetTempCelsiusSource, 2);
  // Source 0 is also what the restore test stores for a temperature model that must not be used,
  // so a later load would take the offset from this record but no model.
  EXPECT_EQ(p.tempSensitivitySource, 0);
}

TEST_F(StoreTest, RestoresWhatWasStored) {
  struct Case {
    bool present;
    uint8_t model_source;
    float offset;
    bool model;
  } const cases[] = {{false, 0, 0.0f, false}, {true, 0, 0.02f, false}, {true, 2, 0.02f, true}};
  for (const Case& c : cases) {
    // gtest runs SetUp once per test, not per case. Without this call the second pass would find
    // two applied records and fail the size check.
    SetUp();
    g_stored_present = c.present;
    g_stored = {};
    g_stored.offset[0] = 0.02f;
    g_stored.offsetTempCelsius = 30.0f;
    g_stored.tempSensitivity[0] = 1e-4f;
    g_stored.offsetSource = g_stored.offsetTempCelsiusSource = 2;
    g_stored.tempSensitivitySource = g_stored.tempInterceptSource = c.model_source;
    FakeCal gyro(SensorType::kGyroscope, 0);
    store_.LoadAshCalibration(&gyro);
    // Holds for the first case too: with nothing stored, the algorithm is still given an initial
    // record, and that record is applied and saved.
    EXPECT_TRUE(gyro.restored);
    EXPECT_EQ(gyro.record().cal_update_time_nanos, 42 * kSecond);
    EXPECT_EQ(gyro.record().offset[0], c.offset);
    EXPECT_EQ(gyro.record().temp_sensitivity[0], c.model ? 1e-4f : 0.0f);
    ASSERT_EQ(g_applied.size(), 1u);
    EXPECT_EQ(g_applied[0].type, 6);
    EXPECT_EQ(g_applied[0].info.accuracy, 2);  // the algorithm's own restored quality
    ASSERT_EQ(g_saved.size(), 1u);
    EXPECT_EQ(g_saved[0].second.tempSensitivitySource, c.model ? 2 : 0);
  }
}

// Saving depends on the interface accepting the calibration. The last step lets the interface
// accept again, so an empty g_applied shows that a temperature sensor's calibration is never
// passed on.
TEST_F(StoreTest, ARefusedCalibrationIsNotSaved) {
  g_refuse = true;
  FakeCal accel(SensorType::kAccelerometer, 0);
  store_.UpdateCalibration(CalibrationTypeFlags::kBias, &accel);
  EXPECT_TRUE(g_saved.empty());
  store_.UpdateCalibration(CalibrationTypeFlags::kNone, &accel);  // nothing to do
  FakeCal other(SensorType::kTemperature, 0);
  g_refuse = false;
  store_.UpdateCalibration(CalibrationTypeFlags::kBias, &other);
  EXPECT_TRUE(g_applied.empty());
}

// Updates arrive every 5 s from 100 s to 1000 s, 181 for each of two gyroscopes. Prints are found
// by comparing the log count before and after an update, and noted relative to the first update.
TEST_F(StoreTest, GyroscopePrintsAreRateLimited) {
  FakeCal gyro(SensorType::kGyroscope, 0);
  FakeCal third(SensorType::kGyroscope, 2);
  pw::log_host::ScopedCapture logs;
  std::vector<uint64_t> printed;
  for (uint64_t s = 100; s <= 1000; s += 5) {
    gyro.record().cal_update_time_nanos = s * kSecond;
    const size_t before = logs.Count("[GYRO_RPS]");
    store_.UpdateCalibration(CalibrationTypeFlags::kBias, &gyro);
    if (logs.Count("[GYRO_RPS]") > before) printed.push_back(s - 100);
    // The store keeps print times for two gyroscopes, so index 2 has no slot of its own.
    third.record().cal_update_time_nanos = s * kSecond;
    const size_t before_third = logs.Count("[GYRO_RPS]");
    store_.UpdateCalibration(CalibrationTypeFlags::kBias, &third);
    EXPECT_EQ(logs.Count("[GYRO_RPS]"), before_third);  // index 2: never printed
  }
  // Every 20 s while the 180 s window is open, then every 300 s.
  const std::vector<uint64_t> expected = {0, 20, 40, 60, 80, 100, 120, 140, 160, 460, 760};
  // The first print opens the window. At 180 s it has closed, so the print after 160 comes at 160
  // + 300 = 460, then at 760; the next would fall at 1060, past the last update at 900.
  EXPECT_EQ(printed, expected);
  // A calibration older than the last print is printed at once.
  gyro.record().cal_update_time_nanos = 50 * kSecond;
  const size_t before = logs.Count("[GYRO_RPS]");
  store_.UpdateCalibration(CalibrationTypeFlags::kBias, &gyro);
  EXPECT_GT(logs.Count("[GYRO_RPS]"), before);
  // Only printing is limited: all 2 * 181 updates in the loop and the late one reached the
  // interface.
  EXPECT_EQ(g_applied.size(), 2 * 181u + 1);
}

// --- Telemetry ---------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

CalibrationDataThreeAxis Record(CalibrationQualityLevel level, float celsius = 25.0f) {
  CalibrationDataThreeAxis r;
  r.quality_level = level;
  r.offset_temp_celsius = celsius;
  return r;
}

// The bin is the whole part of log2 of the seconds, with 0 s put in bin 0. For example, 100 lies
// in 64..127 and gives 6. 131072 would give 17 but is held at 16, the last bin.
TEST(TelemetryTest, MagnetometerRecoveryTimesFallIntoLog2Bins) {
  struct Case {
    uint64_t seconds;
    int bin;
  } const cases[] = {{0, 0},      {1, 0},       {2, 1},       {100, 6},
                     {65535, 15}, {131071, 16}, {131072, 16}, {500000, 16}};
  for (const Case& c : cases) {
    ChreTelemetryLogger logger;
    const uint64_t t0 = 10 * kSecond;
    // The low-quality event starts the uncalibrated time and the high-quality one below ends it,
    // so the gap between them is what gets binned.
    logger.SetCalibrationEvent(t0, SensorType::kMagnetometer, 0, 0,
                               CalibrationTypeFlags::kQualityChange,
                               Record(CalibrationQualityLevel::kLowQuality));
    logger.SetCalibrationEvent(t0 + c.seconds * kSecond, SensorType::kMagnetometer, 0, 0,
                               CalibrationTypeFlags::kBias,
                               Record(CalibrationQualityLevel::kHighQuality));
    // Recoveries longer than a day (131071 s and up, against 86400 s) end the epoch with the very
    // event that is binned. The count belongs to the old epoch, so it must be read from the
    // previous one.
    const auto& bins = c.seconds * kSecond > ChreTelemetryLogger::kEpochNanos
                           ? logger.previous_mag().stats.uncalibrated_time_seconds_log2_bins
                           : logger.mag().uncalibrated_time_seconds_log2_bins;
    for (int k = 0; k < telemetry::kUncalibratedTimeBins; ++k) {
      EXPECT_EQ(bins[k], k == c.bin ? 1 : 0) << c.seconds << " bin " << k;
    }
  }
}

TEST(TelemetryTest, MagnetisationEventsAndRestoredCalibrations) {
  ChreTelemetryLogger logger;
  for (int i = 0; i < 2; ++i) {
    logger.SetCalibrationEvent((10 + i) * kSecond, SensorType::kMagnetometer, 0, 0,
                               CalibrationTypeFlags::kQualityChange,
                               Record(CalibrationQualityLevel::kLowQuality));
  }
  EXPECT_EQ(logger.mag().num_magnetization_events, 2);
  // The second low-quality event moves the start from 10 s to 11 s, so a later recovery is timed
  // from the latest event.
  EXPECT_EQ(logger.mag().uncalibrated_since_nanos, 11 * kSecond);  // restarted
  logger.SetCalibrationEvent(12 * kSecond, SensorType::kMagnetometer, 0, 0,
                             CalibrationTypeFlags::kBias,
                             Record(CalibrationQualityLevel::kUndetermined));
  EXPECT_EQ(logger.mag().total(), 2);  // the two low-quality events only
  logger.SetCalibrationEvent(13 * kSecond, SensorType::kGyroscope, 0, 0,
                             CalibrationTypeFlags::kBias,
                             Record(CalibrationQualityLevel::kHighQuality, 31.0f));
  logger.SetCalibrationEvent(14 * kSecond, SensorType::kGyroscope, 0, 0,
                             CalibrationTypeFlags::kBias,
                             Record(CalibrationQualityLevel::kHighQuality, 27.5f));
  // The second, cooler event lowers the minimum and must leave the maximum where the first put it.
  EXPECT_EQ(logger.gyro().min_temp_c, 27.5f);
  EXPECT_EQ(logger.gyro().max_temp_c, 31.0f);
}

TEST(TelemetryTest, HighPowerTimes) {
  ChreTelemetryLogger logger;
  logger.SetConfigChangeType(ConfigChangeType::kFastMagGyroSampling, 9, 10 * kSecond);
  logger.SetConfigChangeType(ConfigChangeType::kReleaseFastMagGyroSampling, 9, 25 * kSecond);
  EXPECT_EQ(logger.mag().high_power_consumption_time_seconds, 15);
  // An end without a start adds nothing, but writes the seconds again.
  logger.SetConfigChangeType(ConfigChangeType::kReleaseFastMagGyroSampling, 9, 40 * kSecond);
  // Had the start at 10 s survived the first release, this one would have added 30 s and given 45.
  EXPECT_EQ(logger.mag().high_power_consumption_time_seconds, 15);
  logger.SetConfigChangeType(ConfigChangeType::kEnterActiveGyroCalibration, 0, 40 * kSecond);
  logger.SetConfigChangeType(ConfigChangeType::kLeaveActiveGyroCalibration, 0, 47 * kSecond);
  EXPECT_EQ(logger.gyro().high_power_consumption_time_seconds, 7);
}

class TelemetryAtomTest : public ::testing::Test {
 protected:
  TelemetryAtomTest() {
    vek::stats::SetAtomOutlet(&outlet_);
    logger_.set_sink(&sink_);
  }
  // The outlet is registered globally but lives in this fixture. It is unregistered here, before
  // the members are destroyed, so no pointer to a dead object remains for later tests.
  ~TelemetryAtomTest() override { vek::stats::SetAtomOutlet(nullptr); }

  vek::stats::testing::RecordingAtomSink outlet_;
  telemetry::ZandrelAtomSink sink_;
  ChreTelemetryLogger logger_;
};

// The limit is exclusive: an event exactly kEpochNanos after the start still belongs to the epoch
// and sends nothing, and one a nanosecond later closes it.
TEST_F(TelemetryAtomTest, AnEpochEndsOneNanosecondAfterTwentyFourHours) {
  const uint64_t start = 100 * kSecond;
  logger_.SetCalibrationEvent(start, SensorType::kGyroscope, 0, 0, CalibrationTypeFlags::kBias,
                              Record(CalibrationQualityLevel::kHighQuality, 30.0f));
  logger_.SetCalibrationEvent(start + 1, SensorType::kAccelerometer, 0, 0,
                              CalibrationTypeFlags::kBias,
                              Record(CalibrationQualityLevel::kHighQuality));
  logger_.SetCalibrationEvent(start + ChreTelemetryLogger::kEpochNanos, SensorType::kGyroscope, 0,
                              0, CalibrationTypeFlags::kBias,
                              Record(CalibrationQualityLevel::kMediumQuality, 32.0f));
  EXPECT_TRUE(outlet_.records.empty());
  const uint64_t end = start + ChreTelemetryLogger::kEpochNanos + 1;
  logger_.SetCalibrationEvent(end, SensorType::kAccelerometer, 0, 0, CalibrationTypeFlags::kBias,
                              Record(CalibrationQualityLevel::kHighQuality));
  // The accelerometer and the gyroscope counted calibrations; the
  // magnetometer did not.
  ASSERT_EQ(outlet_.records.size(), 2u);
  for (const Bytes& record : outlet_.records) {
    // The layout adds up as 4 bytes of id, 1 of field count and 28 type letters, so values start
    // at 33. Two 8-byte and twenty-six 4-byte values take 120 more, which makes 153.
    ASSERT_EQ(record.size(), 153u);
    uint32_t id = 0;
    std::memcpy(&id, record.data(), 4);
    EXPECT_EQ(id, 100091u);
    EXPECT_EQ(record[4], 28);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[5]), 28),
              "LLIIFF" + std::string(22, 'I'));
    int64_t report_ms = 0, epoch_ms = 0;
    // Copied out with memcpy because the values sit at odd offsets and can't be read through a
    // typed pointer.
    std::memcpy(&report_ms, &record[33], 8);
    std::memcpy(&epoch_ms, &record[41], 8);
    EXPECT_EQ(report_ms, int64_t(end / 1000000));
    EXPECT_EQ(epoch_ms, int64_t(start / 1000000));
  }
  int32_t code = 0, total = 0, high = 0, medium = 0;
  float max_c = 0, min_c = 0;
  // Records come with the accelerometer first and the gyroscope second. In each, the maximum
  // temperature precedes the minimum.
  const Bytes& gyro = outlet_.records[1];
  std::memcpy(&code, &gyro[49], 4);
  std::memcpy(&total, &gyro[53], 4);
  std::memcpy(&max_c, &gyro[57], 4);
  std::memcpy(&min_c, &gyro[61], 4);
  std::memcpy(&high, &gyro[65], 4);
  std::memcpy(&medium, &gyro[69], 4);
  // A third numbering: the gyroscope is 3 in the atom, 2 in SensorType and 6 in the calibration
  // interface.
  EXPECT_EQ(code, 3);
  EXPECT_EQ(total, 2);
  EXPECT_EQ(max_c, 32.0f);
  EXPECT_EQ(min_c, 30.0f);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(medium, 1);
  std::memcpy(&code, &outlet_.records[0][49], 4);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(logger_.epoch_start(), end);
  EXPECT_EQ(logger_.gyro().total(), 0);
  // The event that ended the epoch counted in the old one.
  EXPECT_EQ(logger_.accel().total(), 0);
  int32_t accel_total = 0;
  std::memcpy(&accel_total, &outlet_.records[0][53], 4);
  // Counts the events at start + 1 and at end, which shows the closing event is added before the
  // record is sent.
  EXPECT_EQ(accel_total, 2);
}

// Time running backwards, here from 100 s to 50 s, closes the epoch as well. One record is sent,
// since only the accelerometer has counted anything.
TEST_F(TelemetryAtomTest, AnEventBeforeTheEpochStartEndsIt) {
  logger_.SetCalibrationEvent(100 * kSecond, SensorType::kAccelerometer, 0, 0,
                              CalibrationTypeFlags::kBias,
                              Record(CalibrationQualityLevel::kHighQuality));
  logger_.SetCalibrationEvent(50 * kSecond, SensorType::kAccelerometer, 0, 0,
                              CalibrationTypeFlags::kBias,
                              Record(CalibrationQualityLevel::kHighQuality));
  EXPECT_EQ(outlet_.records.size(), 1u);
}

// Global because the dump callback is a plain function pointer with no context to carry a buffer.
std::string g_dump;
void Collect(const char* format, ...) {
  // vsnprintf cuts a longer piece at 255 characters, so text searched for in g_dump must come from
  // calls that fit.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  g_dump += text;
}

// No epoch has ended, so the previous one has no report. The bins stay zero because the
// magnetometer has not recovered yet.
TEST(TelemetryTest, DebugDumpListsBothEpochs) {
  ChreTelemetryLogger logger;
  logger.SetCalibrationEvent(kSecond, SensorType::kMagnetometer, 0, 0,
                             CalibrationTypeFlags::kQualityChange,
                             Record(CalibrationQualityLevel::kLowQuality));
  g_dump.clear();
  logger.DebugPrint(&Collect);
  EXPECT_NE(g_dump.find("\nNo report available: Previous Epoch Gyro Calibration"),
            std::string::npos);
  EXPECT_NE(g_dump.find("\nMagnetometer Calibration:\n  high_quality_calibration_count: 0"
                        "\n  medium_quality_calibration_count: 0"
                        "\n  low_quality_calibration_count: 1"
                        "\n  num_magnetization_events: 1"
                        "\n  high_power_consumption_time_seconds: 0"
                        "\n  uncalibrated_time_seconds_log2_bins: [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
                        "0,0]"),
            std::string::npos)
      << g_dump;
  // No gyroscope event came in, so the maximum still shows its starting value, the same number as
  // kInvalidTemperatureCelsius.
  EXPECT_NE(g_dump.find("\n  max_temp_c: -274.0"), std::string::npos);
}

}  // namespace
}  // namespace online_calibration
