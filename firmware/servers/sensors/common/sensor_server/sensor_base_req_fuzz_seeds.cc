// Writes the seed corpus of sensor_base_req_fuzz: the sensor bases' requests
// made by the framework's own builders. To regenerate the checked-in corpus,
// from the source tree:
//   build/host/firmware/servers/sensors/common/sensor_server/sensor_base_req_fuzz_seeds
//   firmware/servers/sensors/common/sensor_server/fuzz_corpus
#include <cstdint>
#include <utility>
#include <vector>

#include "sensor_base_req_fuzz_env.h"
#include "vud/testing/vud_fuzz_req.h"
#include "vud/testing/vud_fuzz_seeds.h"

namespace {

using vud::testing::SeedBytes;
using vud::testing::SeedSeq;

// Turns the request type into the selector the fuzz target maps back through the same table, so a
// type has to be listed there.
SeedBytes Record(int32_t type, const SeedBytes& payload) {
  return vud::testing::FuzzReqRecord(vek::sensors::testing::kSensorBaseFuzzReqTypes, type, payload);
}

// The dump and ping handlers don't parse their payload, so any table without fields will do; this
// one is borrowed from another message.
SeedBytes Empty(int32_t type) {
  flatbuffers::FlatBufferBuilder fbb(16);
  fbb.Finish(vud::CreateVudMsgSetGsrEnforceResp(fbb));
  return Record(type, vud::testing::SeedOf(fbb));
}

// Gives the same value to each address. The register tables are built first and the vector after
// them, since FlatBuffers doesn't allow nesting the two.
SeedBytes Write(const std::vector<std::pair<uint32_t, uint32_t>>& page_address, uint32_t value) {
  flatbuffers::FlatBufferBuilder fbb(256);
  std::vector<flatbuffers::Offset<vud::VudMsgRegisterState>> regs;
  for (const auto& [page, address] : page_address) {
    regs.push_back(vud::CreateVudMsgRegisterState(fbb, page, address, value));
  }
  fbb.Finish(vud::CreateVudMsgRegisterWriteReq(fbb, fbb.CreateVector(regs)));
  return Record(vud::kVudReqRegisterWrite, vud::testing::SeedOf(fbb));
}

// Takes a plain number, so operations the sensor doesn't know can be written as well.
SeedBytes Mode(int32_t operation) {
  flatbuffers::FlatBufferBuilder fbb(32);
  fbb.Finish(vud::CreateVudMsgSensorModeReq(fbb, operation));
  return Record(vud::kVudReqSensorMode, vud::testing::SeedOf(fbb));
}

}  // namespace

int main(int argc, char** argv) {
  vud::testing::SeedWriter seeds(argc, argv);
  if (!seeds.ok()) return seeds.Finish();
  seeds.Write("dump", Empty(vud::kVudReqRegisterDump));
  seeds.Write("ping", Empty(vud::kVudReqPingHwSensor));
  // Starting on page 0, each write changes the page, and the last one ends on page 0 again, so
  // nothing is left to restore.
  seeds.Write("write_pages", Write({{1, 0x10}, {2, 0x20}, {0, 0x30}}, 0xBEEF));
  // The second write is refused on page 3, so the third isn't tried and the page goes back to 0.
  // The dump then runs in the same input, after that failure.
  seeds.Write(
      "write_refused",
      SeedSeq({Write({{3, 0x10}, {3, vek::sensors::testing::kFuzzRefusedAddress}, {1, 0x11}}, 7),
               Empty(vud::kVudReqRegisterDump)}));
  // One input with several modes: the enabled flag is reset after the whole input, so each record
  // meets the state left by the one before.
  seeds.Write("modes", SeedSeq({Mode(0), Mode(2), Mode(0), Mode(1), Mode(9)}));
  return seeds.Finish();
}
