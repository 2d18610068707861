// Writes the seed corpus of vud_debug_req_fuzz: records logged and read
// back through debug-buffer requests made by the framework's own builders.
// To regenerate the checked-in corpus, from the source tree:
//   build/host/firmware/vud/firmware/debug/vud_debug_req_fuzz_seeds
//   firmware/vud/firmware/debug/fuzz_corpus
#include <cstdint>
#include <cstring>
#include <vector>

#include "vud/testing/vud_fuzz_seeds.h"
#include "vud_debug_req_fuzz_env.h"

namespace {

using vud::testing::SeedBytes;
using vud::testing::SeedSeq;

// Packs every word low byte first, so 5000 (0x1388) becomes 88 13 00 00, and a list of n words
// gives 4n bytes.
SeedBytes Words(const std::vector<uint32_t>& words) {
  SeedBytes out(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) {
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
  return out;
}

// The five words must keep this order: the fuzz target reads them by position and scales them to
// nanoseconds, `ms` by 1000000 and `period_us` and `latency_us` by 1000.
SeedBytes LogConfig(uint32_t sensor, uint32_t client, uint32_t ms, uint32_t period_us,
                    uint32_t latency_us) {
  return vud::testing::FuzzRecordBytes(vud::testing::kDebugFuzzLogConfig,
                                       Words({sensor, client, ms, period_us, latency_us}));
}

SeedBytes LogStop(uint32_t sensor, uint32_t client, uint32_t ms) {
  return vud::testing::FuzzRecordBytes(vud::testing::kDebugFuzzLogStop,
                                       Words({sensor, client, ms}));
}

// The payload is the bare request table without a VudMsgReq around it, because the target hands
// these bytes to its transport as the request's table.
SeedBytes Read(bool clear) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgDebugBufferReq(fbb, clear));
  return vud::testing::FuzzRecordBytes(vud::testing::kDebugFuzzReadReq, vud::testing::SeedOf(fbb));
}

SeedBytes Echo(const char* text) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgEchoReq(fbb, vud::VudMsgCreateUCString(fbb, text)));
  return vud::testing::FuzzRecordBytes(vud::testing::kDebugFuzzEchoReq, vud::testing::SeedOf(fbb));
}

}  // namespace

int main(int argc, char** argv) {
  vud::testing::SeedWriter seeds(argc, argv);
  // When the writer is not usable no seed is built, and Finish() supplies the exit code here just
  // as it does at the end.
  if (!seeds.ok()) return seeds.Finish();
  seeds.Write("read_empty", Read(false));
  seeds.Write("echo", Echo("debug"));
  // The two records take 24 + 16 = 40 of the 64 bytes, so nothing is evicted; the first read
  // leaves the log as it is and the second empties it.
  seeds.Write("log_peek_read", SeedSeq({LogConfig(1, 7, 100, 10000, 0), LogStop(1, 7, 200),
                                        Read(false), Read(true)}));
  // More records than the 64-byte ring holds: the oldest are dropped.
  seeds.Write("log_wraps",
              SeedSeq({LogConfig(1, 1, 1, 5000, 0), LogConfig(2, 2, 2, 20000, 100000),
                       LogStop(1, 1, 3), LogConfig(4, 3, 4, 10000, 0), LogStop(2, 2, 5),
                       Read(false), LogStop(4, 3, 6), Read(true), Read(true)}));
  return seeds.Finish();
}
