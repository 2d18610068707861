// Writes the seeds of afe_ppg_req_fuzz: LED-channel and GSR-enforcement
// requests made by the framework's own builders.
//
// Usage: afe_ppg_req_fuzz_seeds OUT_DIR
//
// To regenerate the checked-in corpus, from the source tree:
//   build/host/firmware/device/palvine/afe/afe_ppg_req_fuzz_seeds
//   firmware/device/palvine/afe/fuzz_corpus

#include <cstdint>
#include <utility>
#include <vector>

#include "afe_ppg_req_fuzz_env.h"
#include "vud/testing/vud_fuzz_req.h"
#include "vud/testing/vud_fuzz_seeds.h"

namespace {

using vek::device::palvine::afe::testing::kPpgReqFuzzTypes;
using vud::testing::SeedBytes;
using vud::testing::SeedSeq;

// Channels go into the message in the order given, and an empty list still writes a vector, of
// length zero.
SeedBytes LedChannels(uint32_t client, const std::vector<std::pair<uint32_t, uint32_t>>& channels) {
  flatbuffers::FlatBufferBuilder fbb(128);
  std::vector<flatbuffers::Offset<vud::VudPpgLedChannel>> entries;
  for (const auto& [led_type, mask] : channels) {
    // FlatBuffers cannot nest table building, so each channel is finished here and only its offset
    // kept for the message.
    entries.push_back(vud::CreateVudPpgLedChannel(fbb, led_type, mask));
  }
  fbb.Finish(vud::CreateVudMsgSetPpgLedChannelsReq(fbb, client, fbb.CreateVector(entries)));
  // The record selects its type through kPpgReqFuzzTypes, so reordering that array would change
  // what stored seeds send.
  return vud::testing::FuzzReqRecord(kPpgReqFuzzTypes, vud::kVudReqSetPpgLedChannels,
                                     vud::testing::SeedOf(fbb));
}

SeedBytes GsrEnforce(uint32_t client, bool enforce) {
  flatbuffers::FlatBufferBuilder fbb(32);
  fbb.Finish(vud::CreateVudMsgSetGsrEnforceReq(fbb, client, enforce));
  return vud::testing::FuzzReqRecord(kPpgReqFuzzTypes, vud::kVudReqSetGsrEnforce,
                                     vud::testing::SeedOf(fbb));
}

}  // namespace

int main(int argc, char** argv) {
  vud::testing::SeedWriter seeds(argc, argv);
  // Finish gives the exit code on this path too, with no seed built.
  if (!seeds.ok()) return seeds.Finish();
  // Mask 0x1 has bit 0 alone; 0x1FFF has bits 0 to 12.
  seeds.Write("led_channels", LedChannels(1, {{0, 0x1}, {2, 0x1FFF}}));
  // Both requests share one input because sessions are cleared only after a whole input, so the
  // empty list meets client 3's earlier channel.
  seeds.Write("led_channels_cleared", SeedSeq({LedChannels(3, {{1, 0x10}}), LedChannels(3, {})}));
  seeds.Write("led_type_refused", LedChannels(2, {{4, 0x1}}));
  // The repeated enforcement reaches a client that has already asked, before the release.
  seeds.Write("gsr_enforce",
              SeedSeq({GsrEnforce(12, true), GsrEnforce(12, true), GsrEnforce(12, false)}));
  seeds.Write("gsr_client_refused", GsrEnforce(13, true));
  seeds.Write("both", SeedSeq({LedChannels(0, {{0, 0x3}}), GsrEnforce(0, true)}));
  return seeds.Finish();
}
