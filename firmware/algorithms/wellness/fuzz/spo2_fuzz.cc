// Arbitrary raw batches and session changes through the SpO2 engine:
// nothing may crash, trip an assertion or overflow, the queues and the ring
// stay in range and every delivered record carries codes in range.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "spo2_ops.h"
#include "wellness/spo2.h"

// Turns a failed assertion into an abort, which the fuzzer reports as a crash.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

using namespace spo2_fuzz;

// Once the data runs out, Byte returns 0 without moving, so a cut-off batch is filled up with
// zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The code packs two values: the low nine bits may be at most 500 and the bits above them at most
// 100, so the largest code accepted is 100 * 512 + 500 = 51700. Bit 1 of the flags must be clear.
void OnMinute(void*, const spo2_minute_record_t* r) {
  if ((r->code & 0x1FF) > 500 || (r->code >> 9) > 100 || (r->flags & 0x2)) std::abort();
}
// The average must lie between the bounds, equality included, and must not exceed 1000.
void OnSummary(void*, const spo2_summary_t* s) {
  if (s->lower > s->average || s->upper < s->average || s->average > 1000) std::abort();
}

// A length may equal SPO2_QUEUE, a full queue, but a head is an index and must stay below it.
void Check(const spo2_context_t* ctx) {
  for (const spo2_channel_t& c : ctx->channel) {
    if (c.sync.accel_len > SPO2_QUEUE || c.sync.ppg_len > SPO2_QUEUE ||
        c.sync.accel_head >= SPO2_QUEUE || c.sync.ppg_head >= SPO2_QUEUE)
      std::abort();
  }
  if (ctx->post.index >= SPO2_RING) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);
  // Allocated once and reused by later inputs. Each run initialises it and then registers both
  // callbacks again, so neither has to survive the initialisation.
  static auto ctx = std::make_unique<spo2_context_t>();
  txalg_spo2_init(ctx.get());
  txalg_spo2_register_minute_callback(ctx.get(), OnMinute, nullptr);
  txalg_spo2_register_summary_callback(ctx.get(), OnSummary);
  // One clock pair per channel number, with a third for the number the engine refuses, so that ch
  // can index them directly.
  uint64_t accel_ms[3] = {1000000, 1000000, 1000000}, ppg_ms[3] = {1000000, 1000000, 1000000};
  while (!r.Empty()) {
    switch (r.Byte() % kNumOps) {
      case kStart:
        txalg_spo2_process_state_change(ctx.get(), 1);
        break;
      case kStop:
        txalg_spo2_process_state_change(ctx.get(), 0);
        break;
      case kBatch: {
        const uint32_t ch = r.Byte() % 3;  // 2: a channel the engine refuses
        spo2_batch_t b;
        std::memset(&b, 0, sizeof b);
        b.driver_change = r.Byte() & 1u;
        b.accel_count = static_cast<uint8_t>(r.Byte() % 27);
        b.ppg_count = static_cast<uint8_t>(r.Byte() % 27);
        for (uint32_t i = 0; i < b.accel_count; ++i) {
          // Steps are 0 to 255 ms, so time within a channel can stand still but not go back. The
          // clock keeps its advance even when the batch is refused.
          accel_ms[ch] += r.Byte();
          b.accel[i].time_ms = accel_ms[ch];
          b.accel[i].x = static_cast<int16_t>(static_cast<int8_t>(r.Byte()) * 128);
          b.accel[i].y = static_cast<int16_t>(static_cast<int8_t>(r.Byte()) * 128);
          b.accel[i].z = static_cast<int16_t>(static_cast<int8_t>(r.Byte()) * 128);
        }
        for (uint32_t i = 0; i < b.ppg_count; ++i) {
          ppg_ms[ch] += r.Byte();
          b.ppg[i].time_ms = ppg_ms[ch];
          for (int c = 0; c < 3; ++c) {
            const uint32_t v = static_cast<uint32_t>(r.Byte()) << 8 | r.Byte();
            // The 16-bit value gives a range of 60000 to 322140.
            b.ppg[i].ppg[c] = kPpgBase + v * 4;
          }
        }
        const int rc = txalg_spo2_process_unsynchronized_data(ctx.get(), &b, ch);
        // Refusals are ordinary results here; only a code outside 0 to 3 is a failure.
        if (rc < 0 || rc > 3) std::abort();
        break;
      }
      case kConfig: {
        // The first value runs from 90 to 105.9375 and the second from 0 to just under 1; bytes 64
        // and 36 give 94 and 0.140625.
        const float a = 90.0f + static_cast<float>(r.Byte()) / 16.0f;
        const float g = static_cast<float>(r.Byte()) / 256.0f;
        txalg_spo2_set_device_specific_configs(ctx.get(), a, g, 0);
        break;
      }
    }
    Check(ctx.get());
  }
  // Ends a session the stream left open, so its closing records pass through the callback checks
  // too.
  txalg_spo2_process_state_change(ctx.get(), 0);
  return 0;
}
