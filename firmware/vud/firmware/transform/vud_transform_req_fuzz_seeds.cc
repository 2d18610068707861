// Writes the seed corpus of vud_transform_req_fuzz: transform and
// data-injection sessions made by the framework's own builders (request
// tables, compact sample batches). To regenerate the checked-in corpus,
// from the source tree:
//   build/host/firmware/vud/firmware/transform/vud_transform_req_fuzz_seeds
//   firmware/vud/firmware/transform/fuzz_corpus
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vud/testing/vud_fuzz_req.h"
#include "vud/testing/vud_fuzz_seeds.h"
#include "vud/vud_compact_sample_batch.h"
#include "vud_transform_req_fuzz_env.h"

namespace {

using vud::testing::SeedBytes;
using vud::testing::SeedOf;
using vud::testing::SeedSeq;

// Builds sessions of request records and writes each under its own name as a seed. The small
// helpers each make one record, most of them by serialising a request table, and SeedSeq joins
// them in the order given, which is the order the target replays. Order therefore matters:
// sampling starts before injection where samples should reach a reporter, and waits follow the
// batches so that timers can fire. A request type must be one of those in kTransformFuzzReqTypes.
SeedBytes Record(int32_t type, const SeedBytes& payload) {
  return vud::testing::FuzzReqRecord(vud::testing::kTransformFuzzReqTypes, type, payload);
}

// Uses the selector just past the requests, 10 for the ten types, which the target takes as time
// passing. The target reduces the byte modulo 64, so 63 is the longest wait and 64 would be none.
SeedBytes Wait(uint8_t ms) {
  return vud::testing::FuzzRecordBytes(vud::testing::kTransformFuzzReqTypeCount, {ms});
}

SeedBytes StartInjection(int32_t mode, int64_t time_ref, int64_t vud_time_ref, uint64_t buffer) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgStartSampleInjectionReq(fbb, mode, time_ref, vud_time_ref, false, 0,
                                                      buffer, false));
  return Record(vud::kVudReqStartDataInjection, SeedOf(fbb));
}

// `n` accelerometer samples `step_ms` apart from `t0_ms`, as a compact batch.
SeedBytes Inject(uint32_t n, uint64_t t0_ms, uint64_t step_ms) {
  // Sized in full at the start because each sample points into it; growing it later would leave
  // those pointers dangling.
  std::vector<float> values(3 * n);
  std::vector<vud::VudCompactSample> samples(n);
  for (uint32_t i = 0; i < n; ++i) {
    // The index appears in the first two axes with opposite signs, so samples and axes can be told
    // apart: sample 2 is {2, -2, 9.81}.
    values[3 * i] = static_cast<float>(i);
    values[3 * i + 1] = -static_cast<float>(i);
    values[3 * i + 2] = 9.81f;
    // Milliseconds become nanoseconds: Inject(4, 100, 10) stamps its samples 100000000, 110000000,
    // 120000000 and 130000000.
    samples[i] = {(t0_ms + i * step_ms) * 1000000u, 3, 3, &values[3 * i]};
  }
  SeedBytes batch(vud::VudCompactSampleBatchMsg::BufferSizeFrom(n, 3));
  // Stops the program on failure, so a broken batch does not end up in the corpus.
  if (vud::VudCompactSampleBatchMsg::Write(samples.data(), n, 1, 0x10001, 1, false, batch.data(),
                                           batch.size()) != vud::kErrNone) {
    std::abort();
  }
  flatbuffers::FlatBufferBuilder fbb(256);
  fbb.Finish(vud::CreateVudMsgSampleInjectionReq(fbb, fbb.CreateVector(batch)));
  return Record(vud::kVudReqDataInjection, SeedOf(fbb));
}

SeedBytes Empty(int32_t type) { return Record(type, {}); }

// The dimension is the offset's length, so the matrix needs that number squared of values or the
// sensor refuses the request.
SeedBytes SetTransform(int32_t level, const std::vector<float>& matrix,
                       const std::vector<float>& offset) {
  flatbuffers::FlatBufferBuilder fbb(128);
  auto m = fbb.CreateVector(matrix);
  auto o = fbb.CreateVector(offset);
  fbb.Finish(vud::CreateVudMsgSetSampleTransformReq(fbb, level,
                                                    static_cast<uint32_t>(offset.size()), m, o, 3));
  return Record(vud::kVudReqSetSampleTransform, SeedOf(fbb));
}

SeedBytes ClearTransform(int32_t level) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgSetSampleTransformReq(fbb, level));
  return Record(vud::kVudReqClearSampleTransform, SeedOf(fbb));
}

SeedBytes GetTransform(int32_t level) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgGetSampleTransformReq(fbb, level));
  return Record(vud::kVudReqGetSampleTransform, SeedOf(fbb));
}

SeedBytes StartSampling() {
  return Record(vud::kVudReqStartSampling, SeedOf(vud::testing::StartPayload({})));
}

}  // namespace

int main(int argc, char** argv) {
  vud::testing::SeedWriter seeds(argc, argv);
  if (!seeds.ok()) return seeds.Finish();
  // Swaps the first two axes and negates the third. With the offset below, {1, 2, 3} becomes {0.5,
  // 2.25, 3} and then {2.25, 0.5, -3}.
  const std::vector<float> swap = {0, 1, 0, 1, 0, 0, 0, 0, -1};
  const std::vector<float> shift = {0.5f, -0.25f, 0};
  // The last read asks for level 0 after it was cleared, while level 2 is still set, and so covers
  // the reply without arrays.
  seeds.Write("transform_set_get_clear",
              SeedSeq({SetTransform(0, swap, shift), GetTransform(0), StartSampling(), Wait(30),
                       SetTransform(2, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1}), GetTransform(2),
                       ClearTransform(0), GetTransform(0)}));
  seeds.Write("transform_2d", SeedSeq({SetTransform(1, {0, 1, 1, 0}, {1, 1}), GetTransform(1)}));
  // Injection modes 0-3 and 6: arrival, relative to the first sample,
  // reference, fixed offset and the injector's own time.
  const int32_t modes[] = {0, 1, 2, 3, 6};
  for (int32_t mode : modes) {
    seeds.Write("inject_mode" + std::to_string(mode),
                SeedSeq({StartSampling(), StartInjection(mode, 1000000, 0, 32),
                         Empty(vud::kVudReqDataInjectionStatus), Inject(4, 100, 10), Wait(50),
                         Inject(2, 200, 5), Empty(vud::kVudReqDataInjectionStatus), Wait(30),
                         Empty(vud::kVudReqStopDataInjection)}));
  }
  // Has no stop record; the target itself stops the injection after each input.
  seeds.Write("inject_loop", SeedSeq({StartSampling(), StartInjection(5, 0, 0, 16),
                                      Inject(3, 0, 10), Empty(vud::kVudReqDataInjectionRepeated),
                                      Wait(40), Empty(vud::kVudReqDataInjectionStatus)}));
  // Both samples carry time 0, so the batch itself has no length in time.
  seeds.Write("inject_loop_gap", SeedSeq({StartInjection(5, 20000000, 0, 8), Inject(2, 0, 0),
                                          Empty(vud::kVudReqDataInjectionRepeated), Wait(63)}));
  // A single record with no start before it, for a batch that arrives outside an injection.
  seeds.Write("inject_without_start", Inject(1, 0, 0));
  return seeds.Finish();
}
