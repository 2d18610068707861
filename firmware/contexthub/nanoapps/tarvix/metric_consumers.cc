// Passes the wellness library's progress to the health metrics provider and the user's settings
// back to the library. Init must register the three consumers before their samples can reach the
// provider. The update methods read the library's running totals, report the growth since the
// previous reading and then store the new baseline; laps are counted one per call. The
// configuration methods read the library's body data first, so that new settings build on what it
// already holds.
#define PW_LOG_MODULE_NAME "Tarvix"

#include "tarvix_app/metric_consumers.h"

#include <cinttypes>

#include "chre.h"
#include "hsvq_hal_oem.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace chre::tarvix {
namespace {

// Four uint64 fields with their tags.
std::array<uint8_t, 44> gAzmBuffer;

// Used by BodyDataFromConfig when neither the user nor the library has a value. Units follow the
// body data: 1700 mm, and 700 tenths of a kilogram, which is 70 kg.
constexpr uint16_t kDefaultHeightMm = 1700;
constexpr uint16_t kDefaultWeightDg = 700;
constexpr uint8_t kDefaultAge = 35;
constexpr uint8_t kDefaultRestingHr = 50;
constexpr uint16_t kDefaultBmr = 9060;

}  // namespace

AzmData operator+(const AzmData& a, const AzmData& b) {
  return {a.total + b.total, a.fat_burn + b.fat_burn, a.cardio + b.cardio, a.peak + b.peak};
}

// The returned span points into the shared gAzmBuffer, so it holds good only until the next call.
// An empty span means that encoding failed.
pw::ConstByteSpan EncodeAzmData(const AzmData& data) {
  hsvq_hal_oem_ActiveZoneMinutesData message = hsvq_hal_oem_ActiveZoneMinutesData_init_zero;
  // nanopb writes an optional field only when its has_ flag is set, so zero minutes are sent
  // explicitly.
  message.has_total_minutes = message.has_fat_burn_minutes = true;
  message.has_cardio_minutes = message.has_peak_minutes = true;
  message.total_minutes = data.total;
  message.fat_burn_minutes = data.fat_burn;
  message.cardio_minutes = data.cardio;
  message.peak_minutes = data.peak;
  pb_ostream_t stream = pb_ostream_from_buffer(gAzmBuffer.data(), gAzmBuffer.size());
  if (!pb_encode(&stream, hsvq_hal_oem_ActiveZoneMinutesData_fields, &message)) {
    PW_LOG_ERROR("Failed to encode azm data");
    return {};
  }
  return pw::as_bytes(pw::span(gAzmBuffer.data(), stream.bytes_written));
}

AzmData DecodeAzmData(pw::ConstByteSpan bytes) {
  hsvq_hal_oem_ActiveZoneMinutesData message = hsvq_hal_oem_ActiveZoneMinutesData_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
  // A failed decode is not reported; the caller gets a default AzmData.
  if (!pb_decode(&stream, hsvq_hal_oem_ActiveZoneMinutesData_fields, &message)) return {};
  return {message.total_minutes, message.fat_burn_minutes, message.cardio_minutes,
          message.peak_minutes};
}

// Takes the library's current body data by value and returns it updated, so fields not assigned
// here come back unchanged.
algo_body_data_t BodyDataFromConfig(const CaloriesUserConfig& config, algo_body_data_t body) {
  // Zero means not set. The order is configured value, then the library's current one, then the
  // default: with height 0 configured and 1650 mm in the library, 1650 stays.
  auto pick = [](uint32_t configured, uint32_t current, uint32_t fallback) {
    if (configured != 0) return configured;
    return current != 0 ? current : fallback;
  };
  body.height_mm =
      static_cast<uint16_t>(pick(config.height_cm * 10, body.height_mm, kDefaultHeightMm));
  body.weight_dg =
      static_cast<uint16_t>(pick(config.weight_100g, body.weight_dg, kDefaultWeightDg));
  body.age = static_cast<uint8_t>(pick(config.age, body.age, kDefaultAge));
  body.resting_hr =
      static_cast<uint8_t>(pick(config.resting_heart_rate, body.resting_hr, kDefaultRestingHr));
  // Sex has no such fallback: the configured value decides on each call.
  body.is_female = config.sex == 0 ? 1 : 0;
  const double s = body.is_female ? -161.0 : 5.0;
  // Daily kilocalories, with factors scaled for millimetres and tenths of a kilogram, are divided
  // by 1440 minutes and multiplied by 10,000. For a male with the default height, weight and age:
  // 5 + 1062.5 + 699.3 - 172.2 = 1594.6 a day, stored as 11073.
  const double bmr =
      (s + 0.625 * body.height_mm + 0.999 * body.weight_dg - 4.92 * body.age) * 10'000.0 / 1'440.0;
  // The range is tested before the cast, because converting an out-of-range double to an integer
  // is undefined. Zero then selects kDefaultBmr.
  const uint16_t bmr_10k = bmr > 0.0 && bmr < 65535.0 ? static_cast<uint16_t>(bmr) : 0;
  body.bmr_times_10k = bmr_10k == 0 ? kDefaultBmr : bmr_10k;
  return body;
}

// Keeps a reference to the library, which must outlive this object. The zone-minutes consumer is
// given its encode, decode, add and to-float operations here.
WellnessConsumers::WellnessConsumers(Algolib& library)
    : library_(library),
      azm_([](const AzmData& d) { return EncodeAzmData(d); },
           [](pw::ConstByteSpan bytes) { return DecodeAzmData(bytes); },
           [](const AzmData& a, const AzmData& b) { return a + b; },
           [](const AzmData& d) { return static_cast<float>(d.total); }) {}

// A failure to report capabilities is only logged, but a failed registration ends Init at once, so
// the consumers after it are not tried.
bool WellnessConsumers::Init(hmo::HealthMetricsProvider& provider) {
  auto any = [](hmo::ExerciseType) { return true; };
  if (!azm_.ReportCapabilities(any).ok()) {
    PW_LOG_ERROR("Failed to register azm consumer capabilities");
  }
  if (!provider.RegisterConsumer(azm_).ok()) {
    PW_LOG_ERROR("Failed to register azm consumer against health_metrics_provider.");
    PW_LOG_ERROR("AZM consumer initialization failed!");
    return false;
  }
  if (!calories_.ReportCapabilities(any).ok()) {
    PW_LOG_ERROR("Failed to register calaries consumer capabilities");
  }
  if (!provider.RegisterConsumer(calories_).ok()) {
    PW_LOG_ERROR("Failed to register calaries consumer against health_metrics_provider.");
    PW_LOG_ERROR("Calories consumer initialization failed!");
    return false;
  }
  if (!swim_laps_.ReportCapabilities(any).ok()) {
    PW_LOG_ERROR("Failed to register swim laps consumer capabilities");
  }
  if (!provider.RegisterConsumer(swim_laps_).ok()) {
    PW_LOG_ERROR("Failed to register swim laps consumer against health_metrics_provider.");
    PW_LOG_ERROR("Swim laps consumer initialization failed!");
    return false;
  }
  return true;
}

void WellnessConsumers::ZoneMinsUpdated() {
  uint32_t totals[3] = {};
  // Returning before the baseline changes means that the next successful reading also covers the
  // minutes missed here.
  if (library_.GetZoneMinutesTotals(totals) != 0) return;
  AzmData d;
  // Samples carry increments, not totals. If the last reading was 10, 4, 0 and this one is 12, 5,
  // 0, the sample holds 2, 1, 0 and a total of 3.
  d.fat_burn = totals[0] - cumulative_azm_since_boot_[0];
  d.cardio = totals[1] - cumulative_azm_since_boot_[1];
  d.peak = totals[2] - cumulative_azm_since_boot_[2];
  d.total = d.fat_burn + d.cardio + d.peak;
  const uint64_t now = chreGetTime();
  PW_LOG_INFO("OnSample timestamp_ns=%" PRIu64 " total=%" PRIu64 " fatburn=%" PRIu64
              " cardio=%" PRIu64 " peak=%" PRIu64,
              now, d.total, d.fat_burn, d.cardio, d.peak);
  azm_.OnSample({now, kSampleAccuracy, d});
  for (size_t i = 0; i < 3; ++i) cumulative_azm_since_boot_[i] = totals[i];
}

void WellnessConsumers::CaloriesUpdated() {
  const uint32_t decimets = library_.GetDecimets();
  algo_body_data_t body{};
  library_.GetBodyData(&body);
  // Tenths of a MET-minute times the per-minute rate times 10,000, hence the division by 100,000.
  // A growth of 30 at a rate of 11073 gives about 3.32 kcal.
  const float kcal = static_cast<float>(decimets - cumulative_decimets_since_boot_) *
                     static_cast<float>(body.bmr_times_10k) / 100'000.0f;
  const uint64_t now = chreGetTime();
  PW_LOG_INFO("OnSample timestamp_ns=%" PRIu64 " total=%.2f", now, static_cast<double>(kcal));
  calories_.OnSample({now, kSampleAccuracy, kcal});
  cumulative_decimets_since_boot_ = decimets;
}

// Each call stands for one finished lap, so the caller must call once per lap.
void WellnessConsumers::SwimLapUpdated() {
  const uint64_t now = chreGetTime();
  PW_LOG_INFO("OnSample timestamp_ns=%" PRIu64 " laps_swam=%d", now, 1);
  swim_laps_.OnSample({now, kSampleAccuracy, 1});
  ++swim_laps_total_;
}

void WellnessConsumers::ConfigThresholds(pw::ConstByteSpan bytes) {
  hsvq_hal_oem_ActiveZoneMinutesUserParameters message =
      hsvq_hal_oem_ActiveZoneMinutesUserParameters_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
  if (!pb_decode(&stream, hsvq_hal_oem_ActiveZoneMinutesUserParameters_fields, &message)) {
    PW_LOG_ERROR("Failed to decode ActiveZoneMinutesUserParameters");
    return;
  }
  // Zone thresholds are heart rates: a value beyond a byte is refused.
  if (message.zone1_threshold_bpm > 255 || message.zone2_threshold_bpm > 255 ||
      message.zone3_threshold_bpm > 255) {
    PW_LOG_ERROR("Refusing AZM thresholds beyond 255 bpm");
    return;
  }
  algo_body_data_t body{};
  library_.GetBodyData(&body);
  // Maximum heart rate falls with age: 206 - 0.64 * 35 = 183.6, stored as 183. It uses the age the
  // library holds at this moment, so the profile should be set before the thresholds.
  const float max_hr = 206.0f - 0.64f * static_cast<float>(body.age);
  algo_hr_zone_settings_t zones{static_cast<uint8_t>(message.zone1_threshold_bpm),
                                static_cast<uint8_t>(message.zone2_threshold_bpm),
                                static_cast<uint8_t>(message.zone3_threshold_bpm),
                                0,
                                static_cast<uint8_t>(max_hr > 0.0f ? max_hr : 0.0f),
                                0};
  PW_LOG_INFO("Update AZM hr threshold %d %d %d %d", zones.zone1, zones.zone2, zones.zone3,
              zones.max_hr);
  const int ret = library_.SetHrZoneSettings(zones);
  if (ret != 0) PW_LOG_ERROR("Update User AZM threshold failed %d", ret);
}

void WellnessConsumers::ConfigUserProfile(const CaloriesUserConfig& profile) {
  // Resting heart rate has its own setter, so a new profile must not overwrite it. The rate
  // carried inside the profile is ignored here.
  const uint8_t resting = user_.resting_heart_rate;
  user_ = profile;
  user_.resting_heart_rate = resting;
  ConfigUserParameters();
}

void WellnessConsumers::ConfigRestingHeartrate(uint8_t bpm) {
  user_.resting_heart_rate = bpm;
  ConfigUserParameters();
}

void WellnessConsumers::ConfigUserParameters() {
  // Both callers store into user_ before this check, so settings that arrive without a context are
  // kept and go out with the next call that finds one.
  if (!library_.has_context()) {
    PW_LOG_ERROR("algorithm_ctx is null");
    return;
  }
  PW_LOG_INFO("Config user param with height_cm=%u weight_100g=%u age=%u sex=%d rhr=%u",
              static_cast<unsigned>(user_.height_cm), static_cast<unsigned>(user_.weight_100g),
              static_cast<unsigned>(user_.age), static_cast<int>(user_.sex),
              static_cast<unsigned>(user_.resting_heart_rate));
  algo_body_data_t body{};
  // Read before write: values the user has not configured are taken from here instead of being
  // replaced by defaults.
  library_.GetBodyData(&body);
  body = BodyDataFromConfig(user_, body);
  PW_LOG_INFO(
      "Config body data with height_mm=%u decikilogram=%u age=%u is_female=%d "
      "bmr_times_10k=%u rhr=%u",
      static_cast<unsigned>(body.height_mm), static_cast<unsigned>(body.weight_dg),
      static_cast<unsigned>(body.age), static_cast<int>(body.is_female),
      static_cast<unsigned>(body.bmr_times_10k), static_cast<unsigned>(body.resting_hr));
  const int err = library_.SetBodyData(body);
  PW_LOG_INFO("User profile updated with err=%d", err);
}

}  // namespace chre::tarvix
