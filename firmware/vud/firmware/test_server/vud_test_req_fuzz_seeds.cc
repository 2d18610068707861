// Writes the seed corpus of vud_test_req_fuzz: test requests made by the
// framework's own builders, alone and in the sequences a host sends.
// To regenerate the checked-in corpus, from the source tree:
//   build/host/firmware/vud/firmware/test_server/vud_test_req_fuzz_seeds
//   firmware/vud/firmware/test_server/fuzz_corpus/req
#include <cstdint>

#include "vud/testing/vud_fuzz_seeds.h"
#include "vud_test_fuzz_env.h"

namespace {

using vud::testing::SeedBytes;
using vud::testing::SeedSeq;

// Wraps one test table into a request and then into a fuzz record with selector 0, as the target
// lists a single request type. `table` must have been built in this same `fbb`, because a
// flatbuffers offset only means something inside its own builder.
SeedBytes Record(flatbuffers::FlatBufferBuilder& fbb, vud::VudTestInstruction tag,
                 flatbuffers::Offset<void> table) {
  fbb.Finish(vud::CreateVudMsgTestReq(fbb, tag, table));
  return vud::testing::FuzzRecordBytes(0, vud::testing::SeedOf(fbb));
}

SeedBytes Cancel() {
  flatbuffers::FlatBufferBuilder fbb(64);
  return Record(fbb, vud::VudTestInstruction::VudTestCancelAllTests,
                vud::CreateVudTestCancelAllTests(fbb).Union());
}
SeedBytes Sleep(uint32_t ns, uint32_t n, bool quiet) {
  flatbuffers::FlatBufferBuilder fbb(64);
  return Record(fbb, vud::VudTestInstruction::VudTestStartSleepTest,
                vud::CreateVudTestStartSleepTest(fbb, ns, n, quiet).Union());
}
SeedBytes OneShot(uint32_t ns, uint32_t n, bool quiet) {
  flatbuffers::FlatBufferBuilder fbb(64);
  return Record(fbb, vud::VudTestInstruction::VudTestStartOneShotTimerTest,
                vud::CreateVudTestStartOneShotTimerTest(fbb, ns, n, quiet).Union());
}
SeedBytes Recurring(uint32_t ns, uint32_t n, bool quiet) {
  flatbuffers::FlatBufferBuilder fbb(64);
  return Record(fbb, vud::VudTestInstruction::VudTestStartRecurringTimerTest,
                vud::CreateVudTestStartRecurringTimerTest(fbb, ns, n, quiet).Union());
}
SeedBytes Work(uint32_t n, bool quiet) {
  flatbuffers::FlatBufferBuilder fbb(64);
  return Record(fbb, vud::VudTestInstruction::VudTestStartWorkSchedulingTest,
                vud::CreateVudTestStartWorkSchedulingTest(fbb, n, quiet).Union());
}
SeedBytes Profiling() {
  flatbuffers::FlatBufferBuilder fbb(64);
  return Record(fbb, vud::VudTestInstruction::VudTestStartProfilingTest,
                vud::CreateVudTestStartProfilingTest(fbb).Union());
}
// The arguments are duration, packet size and interval, in that order. Bounded drops a stress
// request whose duration or interval is 0, so a seed needs both to reach the server.
SeedBytes Stress(uint32_t ms, uint32_t size, uint32_t interval) {
  flatbuffers::FlatBufferBuilder fbb(64);
  return Record(fbb, vud::VudTestInstruction::VudTestStartTransportStressTest,
                vud::CreateVudTestStartTransportStressTest(fbb, ms, size, interval).Union());
}
// `type` picks the branch in RunTransportBandwidthTest: 1 makes a consumer, 2 a producer, 3 both
// over a loopback client, and 4 asks for the result.
SeedBytes Bandwidth(uint32_t n, uint32_t size, uint32_t type) {
  flatbuffers::FlatBufferBuilder fbb(64);
  return Record(fbb, vud::VudTestInstruction::VudTestStartTransportBandwidthTest,
                vud::CreateVudTestStartTransportBandwidthTest(fbb, n, size, type).Union());
}

}  // namespace

int main(int argc, char** argv) {
  vud::testing::SeedWriter seeds(argc, argv);
  if (!seeds.ok()) return seeds.Finish();
  seeds.Write("cancel", Cancel());
  seeds.Write("sleep", Sleep(1000000, 2, false));
  seeds.Write("one_shot_quiet", OneShot(2000000, 3, true));
  // 1000000 ns is the shortest recurring period that Bounded accepts. Three repetitions need four
  // timer firings.
  seeds.Write("recurring", Recurring(1000000, 3, false));
  seeds.Write("work_then_busy", SeedSeq({Work(4, false), OneShot(1000000, 2, false)}));
  seeds.Write("profiling", Profiling());
  // 20 ms is the longest duration Bounded accepts. At one message per 5 ms that is room for four
  // messages.
  seeds.Write("stress_cancel", SeedSeq({Stress(20, 32, 5), Cancel()}));
  // Seven messages of 64 bytes go round the loopback. The type 4 request is delivered only if the
  // consumer is complete by then.
  seeds.Write("loopback_result", SeedSeq({Bandwidth(7, 64, 3), Bandwidth(0, 0, 4)}));
  seeds.Write("to_host", Bandwidth(3, 16, 2));
  // Type 1 sets up a consumer and sends nothing itself. Type 5 has no branch, so it is answered
  // with kErrNotFound.
  seeds.Write("from_host_no_result", SeedSeq({Bandwidth(3, 16, 1), Bandwidth(0, 0, 5)}));
  return seeds.Finish();
}
