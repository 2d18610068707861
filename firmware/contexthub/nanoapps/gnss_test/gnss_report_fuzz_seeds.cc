// Seeds of nanoapp_gnss_report_fuzz: a fix and measurement reports of 0, 1
// and 3 measurements in the runtime's event layout, ordinary and extreme.
//   nanoapp_gnss_report_fuzz_seeds firmware/contexthub/nanoapps/gnss_test/fuzz_corpus
#include <cstdint>
#include <cstring>
#include <vector>

#include "chre/gnss.h"
#include "fuzz_testing/seed_writer.h"

namespace {

using vek::fuzz::Seed;

// Copies the record as it lies in memory, padding included, because the fuzz target reads it back
// with memcpy. T must be trivially copyable.
template <typename T>
void Append(Seed& seed, const T& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  seed.insert(seed.end(), bytes, bytes + sizeof(record));
}

// The order must match the target's reads: fix, header, then measurements. Three measurements give
// 48 + 56 + 3 * 64 = 296 bytes.
Seed Input(const chreGnssLocationEvent& fix, const chreGnssDataEvent& header,
           const std::vector<chreGnssMeasurement>& measurements) {
  Seed seed;
  Append(seed, fix);
  chreGnssDataEvent copy = header;
  // An address here would make the seed differ from run to run.
  copy.measurements_slot = 0;
  Append(seed, copy);
  for (const chreGnssMeasurement& measurement : measurements) Append(seed, measurement);
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  chreGnssLocationEvent fix{};
  fix.timestamp = 1'700'000'000'000ull;
  fix.latitude_deg_e7 = 473977000;
  fix.longitude_deg_e7 = 85456000;
  fix.accuracy = 3.9996f;
  fix.altitude_accuracy = 5.0f;
  fix.speed = 2.5f;
  // measurement_count stays 0 in all seeds, since the target sets it from the number of bytes
  // left.
  chreGnssDataEvent header{};
  header.version = 2;
  header.clock.time_ns = 1'000'000;
  header.clock.full_bias_ns = -123456789;
  chreGnssMeasurement measurement{};
  measurement.svid = 12;
  measurement.c_n0_dbhz = 40.0f;
  measurement.state = 0x4F;

  writer.Add("fix_no_measurements", Input(fix, header, {}));
  writer.Add("one_measurement", Input(fix, header, {measurement}));
  measurement.svid = -7;
  writer.Add("three_measurements", Input(fix, header, {measurement, measurement, measurement}));

  chreGnssLocationEvent extreme;
  // All bits set makes each float a NaN and each unsigned integer its maximum, so the altitude
  // accuracy takes the encoder's NaN path.
  std::memset(&extreme, 0xFF, sizeof(extreme));
  extreme.latitude_deg_e7 = INT32_MIN;
  // 1e30 m is finite but far beyond int32 in millimetres, so it saturates.
  extreme.accuracy = 1e30f;
  chreGnssMeasurement worst;
  std::memset(&worst, 0xFF, sizeof(worst));
  writer.Add("extremes", Input(extreme, header, {worst, worst}));
  return writer.Finish();
}
