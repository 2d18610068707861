// Seeds of heartrate_zones_config_fuzz: predefined zone configurations
// encoded with nanopb from the health service's schema.
//   heartrate_zones_config_fuzz_seeds firmware/contexthub/nanoapps/heartrate_zones/fuzz_corpus
#include "fuzz_testing/seed_writer.h"
#include "hsvq_hal_oem_heart_rate_zones.pb.h"
#include "pb_encode.h"

namespace {

vek::fuzz::Seed Encode(int32_t fat_burn, int32_t cardio, int32_t peak) {
  hsvq_hal_oem_heart_rate_zones_PredefinedHeartRateZonesConfig config =
      hsvq_hal_oem_heart_rate_zones_PredefinedHeartRateZonesConfig_init_zero;
  // nanopb skips an optional field whose has_ flag is false, so without these a bound would be
  // missing from the seed whatever its value.
  config.has_fat_burn_bpm = config.has_cardio_bpm = config.has_peak_bpm = true;
  config.fat_burn_bpm = fat_burn;
  config.cardio_bpm = cardio;
  config.peak_bpm = peak;
  vek::fuzz::Seed bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  pb_encode(&stream, hsvq_hal_oem_heart_rate_zones_PredefinedHeartRateZonesConfig_fields, &config);
  // Cuts the seed to the encoded length; the unused zero bytes would otherwise be parsed as part
  // of the message.
  bytes.resize(stream.bytes_written);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("default_zones", Encode(110, 135, 166));
  // FatBurn would run from 100 to 90 here, so this seed reaches the refusal of an empty zone.
  writer.Add("overlapping", Encode(100, 90, 150));
  return writer.Finish();
}
