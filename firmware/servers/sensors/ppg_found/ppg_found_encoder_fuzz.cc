// Encodes arbitrary records (their byte form: ppg_found_fuzz_record.h) and
// reads every message back: a refused record writes nothing, and
// every accepted message decodes to the record's timestamps and values.
#include <cstddef>
#include <cstdint>

#include "ppg_found_fuzz_record.h"
#include "pw_assert/check.h"
#include "pw_protobuf/stream_decoder.h"
#include "vek/sensors/ppg_found/ppg_found_encoder.h"

namespace {

using vek::sensors::ppg_found::PpgFoundData;
using vek::sensors::ppg_found::PpgFoundEncoder;
using State = PpgFoundEncoder::State;

// Rebuilds one batch message (field `field` of the top level) and checks
// it against the record: timestamps, and the value `value_field` of each
// element against `expect(i)`.
template <typename Samples, typename Expect>
void CheckBatch(pw::ConstByteSpan message, uint32_t field, uint32_t samples_field,
                uint32_t num_samples, const Samples& samples, uint32_t value_field, Expect expect) {
  // Walks the message by field number with the generic decoder, so the check does not lean on the
  // generated code that wrote it.
  pw::protobuf::StreamDecoder top(message);
  bool found = false;
  while (top.Next().ok()) {
    if (*top.FieldNumber() != field) continue;
    found = true;
    auto batch = top.GetNestedDecoder();
    PW_CHECK(batch.ok());
    uint64_t base_ts = 0;
    int64_t base_delta = 0;
    uint32_t i = 0;
    uint64_t t = 0;
    int64_t v = 0;
    while (batch->Next().ok()) {
      const uint32_t n = *batch->FieldNumber();
      // Both base fields must precede the samples, as the running time is computed while reading.
      // Fields not named here, such as the batch type, are skipped.
      if (n == 1) base_ts = *batch->ReadUint64();
      if (n == 2) base_delta = *batch->ReadSint64();
      if (n != samples_field) continue;
      auto elem = batch->GetNestedDecoder();
      PW_CHECK(elem.ok());
      int64_t dt = 0;
      int64_t dv = 0;
      while (elem->Next().ok()) {
        if (*elem->FieldNumber() == 1) dt = *elem->ReadSint64();
        if (*elem->FieldNumber() == value_field) dv = *elem->ReadSint64();
      }
      // The base is the smallest step, so no remainder can be negative.
      PW_CHECK(dt >= 0, "element %u: delta %lld", static_cast<unsigned>(i),
               static_cast<long long>(dt));
      // Undoes the delta coding: a start at 0, base 10 and deltas 0 and 5 give 0, 10 and 25.
      // Values are summed in the same way from the first, absolute one.
      t = i == 0 ? base_ts : t + static_cast<uint64_t>(base_delta) + static_cast<uint64_t>(dt);
      v = i == 0 ? dv : v + dv;
      // Keeps the reads of samples[i] within the batch; the equality after the loop catches
      // missing elements.
      PW_CHECK_UINT_LT(i, num_samples);
      PW_CHECK(t == samples[i].timestamp);
      PW_CHECK(v == expect(i));
      ++i;
    }
    PW_CHECK_UINT_EQ(i, num_samples);
  }
  PW_CHECK(found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const PpgFoundData record = vek::sensors::ppg_found::fuzz_record::Read(data, size);

  PpgFoundEncoder encoder;
  std::byte buffer[1024];
  // A PPG record needs one call for each of its six groups, with the same record every time; the
  // other types must finish in the first round.
  for (int call = 0; call < 6; ++call) {
    // Read before Encode, which advances it; it selects the expected values further down.
    const size_t group = encoder.next_group();
    const PpgFoundEncoder::Result result = encoder.Encode(record, buffer);
    // Refusal is an accepted outcome as long as it hands out no bytes.
    if (result.state == State::kError) {
      PW_CHECK(result.bytes.empty());
      return 0;
    }
    switch (record.type) {
      case PpgFoundData::Type::kAccelBatch: {
        const auto& b = record.payload.accel;
        // The batch is field 2 of the message and its samples are field 3; elements are compared
        // by x, their field 2.
        CheckBatch(result.bytes, 2, 3, b.num_samples, b.samples, 2,
                   [&](uint32_t i) { return int64_t{b.samples[i].x}; });
        break;
      }
      case PpgFoundData::Type::kGyroBatch: {
        const auto& b = record.payload.gyro;
        // Gyroscope elements are compared by z, their field 4.
        CheckBatch(result.bytes, 3, 3, b.num_samples, b.samples, 4,
                   [&](uint32_t i) { return int64_t{b.samples[i].z}; });
        break;
      }
      case PpgFoundData::Type::kPpgBatch: {
        const auto& b = record.payload.ppg;
        CheckBatch(result.bytes, 4, 5, b.num_samples, b.samples, 2,
                   [&](uint32_t i) { return int64_t{b.samples[i].values[group]}; });
        break;
      }
      default: {
        // These records are only parsed to the end; their values are not compared.
        pw::protobuf::StreamDecoder top(result.bytes);
        while (top.Next().ok()) {
        }
        break;
      }
    }
    if (result.state == State::kComplete) return 0;
    PW_CHECK(record.type == PpgFoundData::Type::kPpgBatch);
  }
  // Reached when the sixth message still announces more.
  PW_CHECK(false, "a PPG record ends after six messages");
  return 0;
}
