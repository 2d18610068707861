// Writes the seed corpus of ppg_found_encoder_fuzz: one valid record of each
// type, in the byte form of ppg_found_fuzz_record.h. To regenerate the checked-in
// corpus, from the source tree:
//   build/host/firmware/servers/sensors/ppg_found/ppg_found_encoder_fuzz_seeds
//   firmware/servers/sensors/ppg_found/fuzz_corpus
#include "fuzz_testing/seed_writer.h"
#include "ppg_found_fuzz_record.h"

namespace {

vek::fuzz::Seed Bytes(const vek::sensors::ppg_found::PpgFoundData& record) {
  return vek::sensors::ppg_found::fuzz_record::Write(record);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vek::sensors::ppg_found;
  vek::fuzz::SeedWriter seeds;
  if (!seeds.Open(argc, argv)) return 2;
  AccelBatch accel;
  accel.num_samples = 3;
  accel.samples[0] = {0, 100, -5, 7};
  accel.samples[1] = {10, -100, 0, 7};
  accel.samples[2] = {25, -100, 32767, -32768};
  seeds.Add("accel", Bytes(PpgFoundData::Accel(accel)));
  // Steps and deltas beyond 32 bits.
  accel.samples[1].timestamp = 42949672967;
  accel.samples[2].timestamp = 107374182407;
  seeds.Add("accel_wide_steps", Bytes(PpgFoundData::Accel(accel)));
  GyroBatch gyro;
  gyro.num_samples = 1;
  gyro.samples[0] = {123456789, 1, 2, 3};
  seeds.Add("gyro", Bytes(PpgFoundData::Gyro(gyro)));
  PpgBatch ppg;
  ppg.num_samples = 2;
  ppg.samples[0] = {1000, {10, 20, 30, 40, 50, 1048575}};
  ppg.samples[1] = {1040, {11, 18, 30, 40, 50, 0}};
  seeds.Add("ppg", Bytes(PpgFoundData::Ppg(ppg)));
  seeds.Add("controller", Bytes(PpgFoundData::Controller({77, 12, kNoOperationId, 2.5f})));
  seeds.Add("start", Bytes(PpgFoundData::Start({5000, 1})));
  Metadata metadata;
  metadata.sample_counts = {45, 30, 12, 1};
  metadata.end = 9000;
  seeds.Add("metadata", Bytes(PpgFoundData::Meta(metadata)));
  return seeds.Finish();
}
