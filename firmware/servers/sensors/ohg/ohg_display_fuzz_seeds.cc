// Writes the seed corpus of ohg_display_fuzz: display information requests
// (VudMsgDisplayInfoEvent) of every display status and one beyond, made
// with the framework's builders. To regenerate the checked-in corpus, from
// the source tree:
//   build/host/firmware/servers/sensors/ohg/ohg_display_fuzz_seeds
//   firmware/servers/sensors/ohg/fuzz_corpus
#include <cstdint>
#include <string>

#include "flatbuffers/flatbuffers.h"
#include "fuzz_testing/seed_writer.h"
#include "vud/vud_msg.h"

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter seeds;
  if (!seeds.Open(argc, argv)) return 2;
  for (uint8_t status = 0; status <= 7; ++status) {
    flatbuffers::FlatBufferBuilder fbb(64);
    vud::VudMsgDisplayInfoEventBuilder b(fbb);
    b.add_status(status);
    if (status == 1) {
      b.add_brightness(400);
      b.add_refresh_rate(60);
    }
    fbb.Finish(b.Finish());
    vek::fuzz::Seed seed(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
    seeds.Add("status_" + std::to_string(status), seed);
  }
  return seeds.Finish();
}
