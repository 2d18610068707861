// Seeds of calibration_restore_fuzz: calibrations as the store keeps them
// (an offset with its temperature, a gyroscope model) followed by readings
// of a watch at rest.
//   calibration_restore_fuzz_seeds firmware/algorithms/calibration/manager/fuzz/corpus
#include <cstdint>
#include <cstring>

#include "fuzz_testing/seed_writer.h"

namespace {

struct Params {  // the calibration interface's 72-byte record
  float offset[3];
  float offset_temp;
  float sensitivity[3];
  float intercept[3];
  float scale[3];
  float cross[3];
  uint8_t sources[6];
  uint8_t reserved[2];
};
// Sixteen floats take 64 bytes and the two byte arrays 8, so there is no padding and the struct
// can be copied raw. A field of another size would shift whatever follows it in the seed.
static_assert(sizeof(Params) == 72, "the kept record is 72 bytes");

void Append(vek::fuzz::Seed& seed, const void* bytes, size_t n) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  seed.insert(seed.end(), b, b + n);
}

// Mirrors x onto the second axis and leaves the third at zero: x = 0.01 gives offsets 0.01, -0.01,
// 0. The model fills the first axis alone.
Params Stored(float x, float temp, bool model) {
  Params p = {};
  p.offset[0] = x;
  p.offset[1] = -x;
  p.offset_temp = temp;
  p.sources[0] = p.sources[1] = 2;
  if (model) {
    p.sensitivity[0] = 1e-4f;
    p.intercept[0] = 0.01f;
    p.sources[2] = p.sources[3] = 2;
  }
  return p;
}

// Packs 1 + 4 + 12 = 17 bytes field by field, since a struct would bring padding after the kind
// byte.
void Reading(vek::fuzz::Seed& seed, uint8_t kind, uint32_t step_us, float x, float y, float z) {
  seed.push_back(kind);
  Append(seed, &step_us, 4);
  const float v[3] = {x, y, z};
  Append(seed, v, 12);
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  vek::fuzz::Seed at_rest;
  const Params accel = Stored(0.1f, 25.0f, false), gyro = Stored(0.01f, 30.0f, true),
               mag = Stored(20.0f, 25.0f, false);
  // The target tells the records apart by position, so this order must stay.
  Append(at_rest, &accel, sizeof(accel));
  Append(at_rest, &gyro, sizeof(gyro));
  Append(at_rest, &mag, sizeof(mag));
  Reading(at_rest, 3, 0, 25.0f, 0, 0);
  for (int i = 0; i < 200; ++i) {
    Reading(at_rest, 0, 10000, 0.0f, 0.0f, 9.81f);
    Reading(at_rest, 1, 1, 0.01f, -0.01f, 0.0f);
    if (i % 2 == 0) Reading(at_rest, 2, 1, 20.0f, 10.0f, -40.0f);
  }
  writer.Add("at_rest", at_rest);
  // At 17 bytes this is shorter than one 72-byte record, so the target marks all three
  // calibrations absent and reads it as a sample.
  vek::fuzz::Seed nothing_kept;
  Reading(nothing_kept, 2, 20000, 500.0f, 0.0f, 0.0f);
  writer.Add("nothing_kept", nothing_kept);
  vek::fuzz::Seed model_only;
  Params no_offset = Stored(0.0f, 0.0f, true);
  no_offset.sources[0] = 0;
  // No readings follow, so this seed exercises just the restoring of the records.
  for (int i = 0; i < 3; ++i) Append(model_only, &no_offset, sizeof(no_offset));
  writer.Add("model_only", model_only);
  return writer.Finish();
}
