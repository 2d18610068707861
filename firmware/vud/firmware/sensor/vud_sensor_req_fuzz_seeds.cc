// Writes the seed corpus of vud_sensor_req_fuzz: sequences of sensor
// requests made by the framework's own builders. To regenerate the
// checked-in corpus, from the source tree:
//   build/host/firmware/vud/firmware/sensor/vud_sensor_req_fuzz_seeds
//   firmware/vud/firmware/sensor/fuzz_corpus
#include <cstdint>
#include <vector>

#include "vud/testing/vud_fuzz_req.h"
#include "vud/testing/vud_fuzz_seeds.h"
#include "vud_sensor_req_fuzz_env.h"

namespace {

using vud::testing::SeedBytes;
using vud::testing::SeedSeq;

// The selector comes from the same table the fuzz target picks request types by, so reordering
// that table can change what checked-in seeds mean until they are regenerated.
SeedBytes Record(int32_t type, const SeedBytes& payload) {
  return vud::testing::FuzzReqRecord(vud::testing::kSensorFuzzReqTypes, type, payload);
}

SeedBytes Start(const vud::testing::StartParams& p) {
  return Record(vud::kVudReqStartSampling, vud::testing::SeedOf(vud::testing::StartPayload(p)));
}

SeedBytes Reconfig(uint32_t id, int64_t period_ns, int64_t latency_ns) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgReconfigSamplingReq(fbb, id, period_ns, latency_ns));
  return Record(vud::kVudReqReconfigSampling, vud::testing::SeedOf(fbb));
}

// Here the id is a sampling id. The target restarts the count at 1 for every input, so a seed can
// name a sampling by the order of its start.
SeedBytes Stop(uint32_t id) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgStopSamplingReq(fbb, id));
  return Record(vud::kVudReqStopSampling, vud::testing::SeedOf(fbb));
}

// A flush goes by client, not by sampling, so the id has to match the client_id of an earlier
// start in the sequence.
SeedBytes Flush(uint32_t client_id) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgFlushReq(fbb, client_id));
  return Record(vud::kVudReqFlush, vud::testing::SeedOf(fbb));
}

}  // namespace

int main(int argc, char** argv) {
  vud::testing::SeedWriter seeds(argc, argv);
  // Finish supplies the exit code on this path too, before any seed is written.
  if (!seeds.ok()) return seeds.Finish();
  using vud::testing::kMs;
  vud::testing::StartParams continuous;
  vud::testing::StartParams batched;
  // The target moves the clock 10 ms after each request, so in batched_flush the flush comes at 10
  // ms and the stop at 20 ms, both inside this 50 ms latency.
  batched.latency_ns = 50 * kMs;
  batched.client_id = 0x10002;
  vud::testing::StartParams on_change;
  on_change.mode = vud::kVudReportingModeOnChange;
  vud::testing::StartParams one_shot;
  one_shot.mode = vud::kVudReportingModeOneShot;
  vud::testing::StartParams passive;
  passive.passive = true;
  passive.non_wake_up = true;
  vud::testing::StartParams src;
  src.enable_src = true;
  src.period_ns = 7 * kMs;
  src.include_runtime_bias = true;

  seeds.Write("info", Record(vud::kVudReqSensorInfo, {}));
  seeds.Write("self_test", Record(vud::kVudReqSelfTest, {}));
  {
    flatbuffers::FlatBufferBuilder fbb(64);
    fbb.Finish(vud::CreateVudMsgUsbChargingCurrent(fbb, 500, 1, 2));
    seeds.Write("usb_charging", Record(vud::kVudReqUsbChargingCurrent, vud::testing::SeedOf(fbb)));
  }
  seeds.Write("start_continuous", SeedSeq({Start(continuous), Stop(1)}));
  seeds.Write("start_on_change", Start(on_change));
  seeds.Write("start_one_shot", Start(one_shot));
  seeds.Write("start_passive_src", SeedSeq({Start(passive), Start(src)}));
  seeds.Write("batched_flush", SeedSeq({Start(batched), Flush(0x10002), Stop(1)}));
  seeds.Write("reconfig",
              SeedSeq({Start(continuous), Reconfig(1, 20 * kMs, 40 * kMs), Flush(0x10001)}));
  // The starts take ids 1 and 2, so Stop(2) ends the batched sampling, while 1 runs on and is
  // reconfigured to a 5 ms period with zero latency.
  seeds.Write("two_clients",
              SeedSeq({Start(continuous), Start(batched), Stop(2), Reconfig(1, 5 * kMs, 0)}));
  // Starting again with the id of a running sampling reconfigures it.
  vud::testing::StartParams again = continuous;
  // The first start in the sequence gets id 1, so the closing Stop(1) ends the sampling both
  // starts refer to.
  again.sampling_id = 1;
  again.period_ns = 40 * kMs;
  seeds.Write("restart_same_id", SeedSeq({Start(continuous), Start(again), Stop(1)}));
  return seeds.Finish();
}
