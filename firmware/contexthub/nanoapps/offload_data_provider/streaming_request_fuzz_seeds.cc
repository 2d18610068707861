// Seeds of offload_data_provider_request_fuzz: start and stop requests and a
// request whose first field is neither, encoded with pw_protobuf.
//   offload_data_provider_request_fuzz_seeds
//   firmware/contexthub/nanoapps/offload_data_provider/fuzz_corpus
#include <cstdint>

#include "pw_protobuf/encoder.h"
#include "seed_writer.h"

namespace {

vek::fuzz::Seed Request(uint32_t first_field, uint32_t second_field = 0) {
  std::byte buffer[16];
  pw::protobuf::MemoryEncoder encoder(buffer);
  encoder.WriteUint32(first_field, 1);
  if (second_field != 0) encoder.WriteUint32(second_field, 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
  return vek::fuzz::Seed(bytes, bytes + encoder.size());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("start", Request(1));
  writer.Add("stop", Request(2));
  writer.Add("other_then_start", Request(3, 1));
  return writer.Finish();
}
