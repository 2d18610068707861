// Arbitrary PPG and accelerometer batches through the heart-rate
// synchroniser, every window it completes through the one-second pipeline:
// nothing may crash, trip an assertion or overflow, and the synchroniser's
// indexes stay in range.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hr_sync_ops.h"
#include "wellness/hr_algo.h"
#include "wellness/hr_control.h"
#include "wellness/hr_sync.h"

// Ends the process on a failed assertion, so that the fuzzer records the input as a crash instead
// of running on.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

using namespace hr_sync_fuzz;

// Reads past the end yield 0 and leave the position alone, so a truncated operation is completed
// with zeros. The main loop still ends, as each round takes at least its opcode byte.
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

// Outlives a single input; hr_algo_init clears it at the start of each run, so no result depends
// on the inputs before.
hr_state_t g_state;

// An index must stay below its limit, while accel_count may equal HRM_SAMPLES, which is a full
// buffer.
void Check() {
  const hrm_sync_t* s = dev_GetSyncState();
  if (s->ppg_index >= HRM_SAMPLES || s->ppg_write >= HRM_SYNC_BUFFERS ||
      s->accel_write >= HRM_SYNC_BUFFERS || s->read >= HRM_SYNC_BUFFERS) {
    std::abort();
  }
  for (const auto& b : s->buffers) {
    if (b.accel_count > HRM_SAMPLES) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);
  dev_Reset();
  hr_algo_init(&g_state);
  uint8_t mode = 0;
  // PPG and accelerometer time advance separately, so a stream can let one sensor run ahead of the
  // other.
  uint64_t ppg_ms = 1000, accel_ms = 1000;
  const algo_measurement_setting_t setting = {
      0, {{100, 1, 1}, {0, 0, 0}, {90, 1, 1}, {80, 1, 1}, {0, 0, 0}}, {1, 1, 1, 1, 1}, {0, 0, 0}};
  while (!r.Empty()) {
    switch (r.Byte() % kNumOps) {
      case kPpg: {
        // The remainder is at most 26, the length of the samples array below.
        const uint32_t n = r.Byte() % 27;  // 26: a batch the synchroniser refuses
        const int skew = static_cast<int>(r.Byte()) - 128;
        const uint8_t valid = r.Byte();
        const uint8_t changed_byte = r.Byte();
        if (n == 0) break;
        algo_ppg_sample_t samples[26];
        std::memset(samples, 0, sizeof samples);
        // ppg_ms is the time of the batch's last sample. From 1000, a batch of 5 with skew byte
        // 128 moves it to 1200 and stamps 1040, 1080, 1120, 1160 and 1200; skew byte 100 is -28 ms
        // and ends at 1172.
        ppg_ms += 40 * n;
        // The comparison keeps the unsigned clock from wrapping below zero; a skew too large for
        // it is dropped.
        if (skew < 0 && ppg_ms > static_cast<uint64_t>(-skew))
          ppg_ms -= static_cast<uint64_t>(-skew);
        if (skew > 0) ppg_ms += static_cast<uint64_t>(skew);
        for (uint32_t i = 0; i < n; ++i) {
          const uint32_t v = static_cast<uint32_t>(r.Byte()) << 8 | r.Byte();
          samples[i].word = ALGO_SAMPLE_WORD(ppg_ms - 40 * (n - 1 - i), 0);
          samples[i].p[0] = static_cast<int32_t>(kPpgBase + v * 8);
          samples[i].p[1] = 1000;
          samples[i].p[2] = static_cast<int32_t>(v * 4);
          samples[i].p[3] = static_cast<int32_t>(v * 2);
          samples[i].p[4] = 5000;
        }
        algo_measurement_setting_t s = setting;
        // Bit k of the byte enables channel k, so 0x1F enables channels 0 to 4.
        for (int k = 0; k < ALGO_PPG_CHANNELS; ++k) s.enabled[k] = (valid >> k) & 1u;
        uint8_t changed[ALGO_PPG_CHANNELS];
        for (int k = 0; k < ALGO_PPG_CHANNELS; ++k) changed[k] = (changed_byte >> k) & 1u;
        hrm_queue_ppg(samples, n, &s, changed);
        break;
      }
      case kAccel: {
        const uint32_t n = r.Byte() % 41;
        const uint8_t stamped = r.Byte();
        if (n == 0) break;
        algo_accel_sample_t samples[40];
        // The clock advances for unstamped batches too, so a later stamped batch continues after
        // the time they took.
        accel_ms += 10 * n;
        for (uint32_t i = 0; i < n; ++i) {
          samples[i].word = stamped ? ALGO_SAMPLE_WORD(accel_ms - 10 * (n - 1 - i), 0) : 0;
          // A signed byte times 128 spans -16384 to 16256, which fits 16 bits.
          samples[i].x = static_cast<int16_t>(static_cast<int8_t>(r.Byte()) * 128);
          samples[i].y = static_cast<int16_t>(static_cast<int8_t>(r.Byte()) * 128);
          samples[i].z = static_cast<int16_t>(static_cast<int8_t>(r.Byte()) * 128);
          samples[i].spare = 0;
        }
        hrm_queue_acceleration(samples, n, 10000);
        break;
      }
      case kRead: {
        hrm_window_t w;
        while (dev_GetSyncData(&w) == 0) {
          uint32_t ppg[HRM_SAMPLES];
          for (int i = 0; i < HRM_SAMPLES; ++i)
            ppg[i] = hrm_convert_signal_a(w.signal[0]->values[i]);
          hr_input_t in{};
          in.mode = mode;
          in.ppg = ppg;
          in.changed = w.signal[0]->changed;
          in.x = w.x;
          in.y = w.y;
          in.z = w.z;
          // These inputs come from the window itself and take no bytes from the stream. Steps
          // reach 59, and three times that, 177, exceeds the pipeline's limit of 120, so its clamp
          // is exercised as well.
          in.steps_10s = static_cast<int16_t>(ppg[0] % 60);
          in.resting_hr = static_cast<uint8_t>(ppg[1] % 100);
          in.age = static_cast<int16_t>(ppg[2] % 90);
          const uint32_t result =
              hr_algo_process_samples_1Hz(&g_state, &in, hralgo_get_config_constants());
          // Bits 8 to 15 are the confidence, 0 to 3, and bits 16 to 23 the source, 0 to 2.
          if (((result >> 8) & 0xFF) > 3 || ((result >> 16) & 0xFF) > 2) std::abort();
          // The window is released after the pipeline has run, because its PPG values are reached
          // through a pointer.
          dev_FreeSyncData();
        }
        break;
      }
      case kReset:
        // Only the synchroniser restarts; the pipeline state, the mode and both clocks carry on.
        dev_Reset();
        break;
      case kMode:
        mode = r.Byte() % 7;
        if (mode == HR_MODE_DISABLED) mode = HR_MODE_DEFAULT;
        // The mask drops bit 2, so this holds for modes 1 and 5, the ones the pipeline treats as
        // running.
        if ((mode & 0xFB) == 1) hr_algo_restart_trackers(&g_state);
        break;
    }
    Check();
  }
  return 0;
}
