// Writes the seed corpus of vud_test_msg_fuzz: test messages made by the
// framework's own builder, in order, with gaps, repeats and damage, and a
// new consumer between series.
// To regenerate the checked-in corpus, from the source tree:
//   build/host/firmware/vud/firmware/test_server/vud_test_msg_fuzz_seeds
//   firmware/vud/firmware/test_server/fuzz_corpus/msg
#include <cstdint>
#include <vector>

#include "vud/testing/vud_fuzz_seeds.h"
#include "vud_test_fuzz_env.h"

namespace {

using vud::testing::SeedBytes;
using vud::testing::SeedSeq;

SeedBytes Msg(uint64_t timestamp, uint64_t seqnum, uint32_t size, int damaged_byte = -1) {
  std::vector<uint8_t> payload(size);
  vud::VudFillIncrementalPattern(payload.data(), size);
  if (damaged_byte >= 0 && static_cast<uint32_t>(damaged_byte) < size) payload[damaged_byte] ^= 1;
  flatbuffers::FlatBufferBuilder fbb(1024);
  fbb.Finish(vud::CreateVudMsgTest(fbb, timestamp, seqnum, fbb.CreateVector(payload)));
  return vud::testing::FuzzRecordBytes(vud::testing::kTestMsgFuzzMessage,
                                       vud::testing::SeedOf(fbb));
}

SeedBytes Reset(uint8_t repetitions, uint8_t size) {
  return vud::testing::FuzzRecordBytes(vud::testing::kTestMsgFuzzReset, {repetitions, size});
}

}  // namespace

int main(int argc, char** argv) {
  vud::testing::SeedWriter seeds(argc, argv);
  if (!seeds.ok()) return seeds.Finish();
  seeds.Write("in_order",
              SeedSeq({Msg(10, 1, 16), Msg(20, 2, 16), Msg(30, 3, 16), Msg(40, 4, 16)}));
  seeds.Write("anomalies", SeedSeq({Msg(10, 1, 16), Msg(20, 3, 16), Msg(15, 2, 16), Msg(5, 2, 16),
                                    Msg(50, 4, 15), Msg(60, 5, 16, 7)}));
  seeds.Write("reset_then_series",
              SeedSeq({Reset(1, 200), Msg(1, 1, 200), Msg(2, 2, 200, 199), Msg(3, 3, 200)}));
  seeds.Write("empty_payload", SeedSeq({Reset(0, 0), Msg(1, 1, 0)}));
  return seeds.Finish();
}
