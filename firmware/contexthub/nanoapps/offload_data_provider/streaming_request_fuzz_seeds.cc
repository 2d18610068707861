// Seeds of offload_data_provider_request_fuzz: start and stop requests, a
// request whose first field is neither, and a metrics-manager message with
// two heart-rate statistics fields, encoded with pw_protobuf.
//   offload_data_provider_request_fuzz_seeds
//   firmware/contexthub/nanoapps/offload_data_provider/fuzz_corpus
#include <cstdint>

#include "fuzz_testing/seed_writer.h"
#include "pw_protobuf/encoder.h"

namespace {

vek::fuzz::Seed Request(uint32_t first_field, uint32_t second_field = 0) {
  std::byte buffer[16];
  pw::protobuf::MemoryEncoder encoder(buffer);
  encoder.WriteUint32(first_field, 1);
  if (second_field != 0) encoder.WriteUint32(second_field, 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
  return vek::fuzz::Seed(bytes, bytes + encoder.size());
}

// NanoappData { 103: HeartRateStatsData { 1: StatsDataFloat {1, 2, 3} } } x2
vek::fuzz::Seed HeartRateStats() {
  std::byte buffer[128];
  pw::protobuf::MemoryEncoder message(buffer);
  for (float average : {118.5f, 121.0f}) {
    pw::protobuf::MemoryEncoder data = message.GetNestedEncoder(103);
    pw::protobuf::MemoryEncoder stats = data.GetNestedEncoder(1);
    stats.WriteFloat(1, 90.0f);
    stats.WriteFloat(2, 150.0f);
    stats.WriteFloat(3, average);
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
  return vek::fuzz::Seed(bytes, bytes + message.size());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("start", Request(1));
  writer.Add("stop", Request(2));
  writer.Add("other_then_start", Request(3, 1));
  writer.Add("heart_rate_stats", HeartRateStats());
  return writer.Finish();
}
