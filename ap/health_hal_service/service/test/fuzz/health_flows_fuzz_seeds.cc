// Seeds of health_data_file_fuzz and health_calibration_file_fuzz: valid
// data files and calibration files.
//   health_flows_fuzz_seeds ap/health_hal_service/service/test/fuzz
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "health_service/calibration_manager.h"

namespace {

using vek::fuzz::Seed;

// Writes the length in groups of seven bits, lowest first, with the top bit set while more follow,
// then the body. A length of 200 gives 0xC8 0x01; a length of 0 still gives one byte, because the
// loop tests at its end.
void Record(Seed* out, size_t length, uint8_t fill) {
  size_t n = length;
  do {
    uint8_t byte = n & 0x7f;
    n >>= 7;
    out->push_back(static_cast<uint8_t>(byte | (n != 0 ? 0x80 : 0)));
  } while (n != 0);
  out->insert(out->end(), length, fill);
}

Seed Serialized(const google::protobuf::MessageLite& m) {
  std::string bytes = m.SerializeAsString();
  return Seed(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  // One file of three records.
  Seed one = {0};
  // The leading 0 makes the target compute 0 % 7 + 1 = 1 file, so no size bytes follow.
  Record(&one, 1, 1);
  Record(&one, 0, 0);
  Record(&one, 200, 2);
  writer.Add("data_file_corpus/one_file", one);
  // Two files, a record running on from the first into the second.
  Seed two = {1, 4};
  // The record takes 7 bytes, a length and six of body. The first file is 4 bytes long, so the
  // last 3 fall into the second.
  Record(&two, 6, 3);
  writer.Add("data_file_corpus/split_record", two);
  // A full batch and one more.
  Seed many = {0};
  // The count has to stay above kMaxEventsPerBatch, or the seed no longer reaches a second batch.
  for (int i = 0; i < 1501; ++i) Record(&many, 3, static_cast<uint8_t>(i));
  writer.Add("data_file_corpus/batch_limit", many);

  hsvq_hal::NanoappCalibrations full;
  auto* calories = full.mutable_calories_user_parameters();
  calories->set_height_cm(180);
  calories->set_weight_kg(70.5f);
  calories->set_age_years(40);
  calories->set_sex(hsvq_hal::tarvix::Request_CaloriesUserParameters::SEX_VALUE_1);
  calories->set_resting_heart_rate_bpm(58);
  full.mutable_low_heart_rate_alert_parameters()->set_threshold_bpm(40);
  full.mutable_elevated_heart_rate_alert_parameters()->set_duration(600);
  full.mutable_cardio_load_user_parameters()->set_resting_heart_rate_bpm(58);
  auto* debounce = full.mutable_threshold_debounce_parameters()->add_debounce_params();
  // The same sensor type as the target's setter uses, so its merge meets an existing entry.
  debounce->set_sensor_type(hsvq_hal::threshold::STEP_COUNT_WORKOUT);
  debounce->set_gte_debounce_ms(1000);
  writer.Add("calibration_corpus/full", Serialized(full));
  // Without calorie parameters in the file, the target's check after Init depends on the store
  // supplying them.
  hsvq_hal::NanoappCalibrations partial;
  partial.mutable_low_heart_rate_alert_parameters()->set_duration(300);
  writer.Add("calibration_corpus/without_calories", Serialized(partial));
  writer.Add("calibration_corpus/empty", {});
  return writer.Finish();
}
