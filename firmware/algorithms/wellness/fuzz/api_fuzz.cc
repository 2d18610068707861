// Arbitrary sequences of library calls and accelerometer batches, each made
// within the API's documented contract (the assertions are the caller's
// duty), must neither crash nor trip an assertion.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api_ops.h"
#include "wellness/algo.h"
#include "wellness/clients.h"
#include "wellness/mode_manager.h"
#include "wellness/sampling.h"

// Receives the library's failed assertions. Aborting turns each into a crash that the fuzzer
// records together with its input.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

// Simulated clock, moved only by the tick and step operations, so an input replays with the same
// times on each run.
uint64_t g_mono = 0;
int64_t g_offset = 0;
uint64_t Mono() { return g_mono; }
uint64_t Real() {
  // The sum is signed so that an offset below minus the monotonic time clamps to 0 instead of
  // wrapping to a huge value.
  int64_t r = static_cast<int64_t>(g_mono) + g_offset;
  return r < 0 ? 0 : static_cast<uint64_t>(r);
}
// The callbacks do nothing; they exist so that the library has something to call.
void OnEvent(void*, uint32_t, const void*, size_t) {}
void OnSite(void*, uint32_t, const void*, size_t) {}

// Hands out the input byte by byte without owning it. Past the end it yields 0, so an operation
// cut short still completes with zero arguments and the main loop then stops.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wellness_fuzz;
  // Words of 64 bits give the context 8-byte alignment. The division rounds down and the two extra
  // words more than make up for it: 100 bytes give 14 words, or 112 bytes. Being static, the
  // storage is reused by later inputs, so each run initialises it again.
  static std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2);
  static uint8_t stats[ALGO_PERSISTENT_STATS_BYTES];
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  g_mono = 1000;
  g_offset = 1'700'000'000'000LL;
  algo_init_unsafe(ctx);
  algo_set_time_hooks_unsafe(ctx, Mono, Real);
  algo_set_site_data_callback_unsafe(ctx, OnSite);
  // The statistics buffer must be attached before the reset that follows, and both come before the
  // start.
  algo_set_persistent_stats_ptr_unsafe(ctx, stats);
  algo_reset_persistent_stats_unsafe(ctx, 0, 0);
  algo_start_unsafe(ctx);

  Reader in(data, size);
  // Runs on across batches, so the accelerometer wave keeps its phase however the input splits it.
  uint32_t sample_index = 0;
  int64_t setting_ms = 900;
  while (!in.Empty()) {
    // The modulo maps every byte to a number below kNumOps, so no input byte is wasted on an
    // unknown operation number.
    switch (in.Byte() % kNumOps) {
      case kTick: {
        // Only a zero byte selects the short period. The clock moves by the same amount as the
        // tick reports, and before it, so the hooks agree with the tick.
        uint32_t period = in.Byte() == 0 ? 100 : 1000;
        g_mono += period;
        algo_process_tick_unsafe(ctx, period);
        break;
      }
      case kAccelBatch: {
        // Gives 1 to 32 samples, never an empty batch and never more than the array holds.
        uint32_t n = 1 + in.Byte() % 32;
        int amp = in.Byte() * 64;
        // HZ_0 is a programming error of the caller (an assertion).
        uint8_t hz = static_cast<uint8_t>(1 + in.Byte() % (NUM_FREQUENCIES + 1));
        algo_accel_sample_t batch[32];
        for (uint32_t i = 0; i < n; ++i, ++sample_index) {
          // Square wave around 4096 that changes sign every 25 samples. With amp at most 255 * 64
          // = 16320, z runs from -12224 to 20416, within int16_t.
          int z = 4096 + ((sample_index / 25) % 2 ? amp : -amp);
          // The second argument of the sample word is true only for the last sample of the batch.
          batch[i] = {ALGO_SAMPLE_WORD(g_mono + i * 10, i == n - 1), static_cast<int16_t>(amp / 3),
                      static_cast<int16_t>(-amp / 5), static_cast<int16_t>(z > 32767 ? 32767 : z),
                      0};
        }
        algo_process_accel_data_unsafe(ctx, batch, n, hz);
        break;
      }
      case kEnable: {
        // Read into a variable first because C++ does not fix the order in which call arguments
        // are evaluated; two reads in one call could decode the same input differently between
        // compilers.
        uint8_t id = in.Byte();
        algo_enable_processing_unsafe(ctx, id, in.Byte() & 1);
        break;
      }
      case kEventCallback:
        algo_set_event_callback_unsafe(ctx, in.Byte(), OnEvent);
        break;
      case kAppInteraction:
        algo_process_app_interaction(ctx, in.Byte());
        break;
      case kStep:
        // Moves the clock by 0 to 2550 ahead of the step, so repeated steps may share a time but
        // never go back.
        g_mono += in.Byte() * 10u;
        algo_increment_step_override_unsafe(ctx, g_mono * 1000000ull);
        break;
      case kOffWrist:
        algo_set_offwrist_unsafe(ctx, in.Byte() & 1);
        break;
      case kWallJump:
        // Shifts only the wall clock, by -128000 to 127000; the monotonic clock is untouched, as
        // when a user changes the time.
        g_offset += static_cast<int8_t>(in.Byte()) * 1000LL;
        break;
      case kBodyData: {
        bool null = in.Byte() & 1;
        algo_body_data_t body;
        auto* bytes = reinterpret_cast<uint8_t*>(&body);
        // Fills the structure with arbitrary bytes, and consumes them even when null is passed, so
        // the flag does not shift the meaning of the later input.
        for (size_t i = 0; i < sizeof body; ++i) bytes[i] = in.Byte();
        algo_set_body_data_unsafe(ctx, null ? nullptr : &body);
        break;
      }
      case kAlgoSignal:
        // Limits the signal to 0..21.
        mode_manager_process_algo_interaction(ctx, in.Byte() % 22);
        break;
      case kHeartRate: {
        uint8_t bpm = in.Byte();
        algo_set_heartrate_bpm_unsafe(ctx, bpm, in.Byte());
        break;
      }
      case kResetStats: {
        int daily = in.Byte() & 1;
        algo_reset_persistent_stats_unsafe(ctx, daily, in.Byte() & 1);
        break;
      }
      case kClient: {
        static const uint8_t kClients[] = {CLIENT_ACCEL_100HZ,
                                           CLIENT_HR_PREPROCESSOR,
                                           CLIENT_ALTIM_1HZ_POLLED,
                                           CLIENT_IMU_PREPROCESSOR,
                                           CLIENT_PPG_GENERIC,
                                           CLIENT_EDA,
                                           CLIENT_THERM_WRIST_60S_POLLED,
                                           CLIENT_EDA_IMPEDANCE};
        // The number comes from the table while the id may be any byte. The elements are one byte
        // wide, so sizeof equals their count.
        uint8_t number = kClients[in.Byte() % sizeof kClients];
        uint8_t id = in.Byte();
        // The two calls are independent: a client may be deregistered without having been
        // registered, or registered twice.
        if (in.Byte() & 1) {
          generic_client_register_algorithm(ctx, number, id);
        } else {
          generic_client_deregister_algorithm(ctx, number, id);
        }
        break;
      }
      case kPpgSetting: {
        // The setting time has its own clock, apart from g_mono, and can run backwards by up to
        // 1280 a step.
        setting_ms += static_cast<int8_t>(in.Byte()) * 10;
        algo_measurement_setting_t setting{};
        // Clamps only the value passed on: from 900 a step of -1280 sends 0 while setting_ms stays
        // at -380, so later steps must climb back first.
        setting.time_ms = setting_ms < 0 ? 0 : static_cast<uint64_t>(setting_ms);
        for (int c = 0; c < ALGO_PPG_CHANNELS; ++c) setting.enabled[c] = 1;
        setting.channel[3].drive = in.Byte();
        algo_process_optical_settings_unsafe(ctx, &setting);
        break;
      }
      case kPpgBatch: {
        uint32_t n = 1 + in.Byte() % 25;
        // A gap of 0 gives the whole batch one timestamp; 255 puts the 25th sample 6120 ahead of
        // the clock. The clock does not follow, so consecutive batches may overlap in time.
        uint32_t gap = in.Byte();
        static const uint8_t kHz[] = {HZ_25, HZ_100, HZ_200, HZ_400, HZ_20};
        uint8_t hz = kHz[in.Byte() % sizeof kHz];
        algo_ppg_sample_t batch[25];
        for (uint32_t i = 0; i < n; ++i) {
          batch[i] = {ALGO_SAMPLE_WORD(g_mono + i * gap, i == n - 1), {1, 2, 3, 4, 5}, 0};
        }
        algo_process_photocurrent_data_unsafe(ctx, batch, n, hz);
        break;
      }
      case kImuBatch: {
        // Picks one of three streams; the three tests below exclude each other, so each batch goes
        // to exactly one of them.
        uint8_t stream = in.Byte() % 3;
        uint32_t n = 1 + in.Byte() % 25;
        uint32_t gap = in.Byte();
        algo_accel_sample_t batch[25];
        for (uint32_t i = 0; i < n; ++i) {
          batch[i] = {ALGO_SAMPLE_WORD(g_mono + i * gap, i == n - 1), 1, 2, 3, 4};
        }
        if (stream == 0) algo_process_imu_accel_data_unsafe(ctx, batch, n, HZ_25);
        if (stream == 1) algo_process_imu_gyro_data_unsafe(ctx, batch, n, HZ_25);
        if (stream == 2) algo_process_imu_quaternion_data_unsafe(ctx, batch, n, HZ_25);
        break;
      }
      case kAltimBatch: {
        // A batch of one sample, which is therefore also marked as the last.
        algo_accel_sample_t p = {ALGO_SAMPLE_WORD(g_mono, 1), 1000, 0, 0, 0};
        algo_process_altim_data_unsafe(ctx, &p, 1, in.Byte() & 1 ? HZ_ONCE : HZ_1);
        break;
      }
      case kSleepState: {
        uint8_t state = in.Byte() % 4;
        algo_override_sleep_state_unsafe(ctx, state, in.Byte() & 1);
        break;
      }
      case kThermBatch: {
        const uint8_t sensor = in.Byte() & 1 ? THERM_WRIST : THERM_INTERNAL;
        const uint32_t n = 1 + in.Byte() % 32;
        // The signed byte covers both sides of zero, from -12800 to 12700, and the value is the
        // same for the whole batch.
        const int32_t value = static_cast<int8_t>(in.Byte()) * 100;
        algo_therm_sample_t batch[32];
        for (uint32_t i = 0; i < n; ++i)
          batch[i] = {ALGO_SAMPLE_WORD(g_mono + i, i == n - 1), value, 0};
        algo_process_temperature_unsafe(ctx, batch, n, HZ_ONCE, sensor);
        break;
      }
      case kEdaBatch: {
        const uint32_t n = 1 + in.Byte() % 32;
        // Real and imaginary parts range from -12800 to 12700 independently, so both may be zero
        // or negative. The samples are 40 ms apart, matching the 25 Hz passed below.
        const float re = static_cast<int8_t>(in.Byte()) * 100.0f;
        const float im = static_cast<int8_t>(in.Byte()) * 100.0f;
        algo_eda_impedance_sample_t batch[32];
        for (uint32_t i = 0; i < n; ++i)
          batch[i] = {ALGO_SAMPLE_WORD(g_mono + i * 40, i == n - 1), re, im};
        algo_process_eda_impedance_unsafe(ctx, batch, n, HZ_25);
        break;
      }
      case kAlertThresholds: {
        const bool null = in.Byte() & 1;
        // Braces evaluate their elements from left to right, so two reads in one initialiser are
        // well ordered here, unlike in a call.
        algo_skellin_thresholds_t t{static_cast<float>(in.Byte()), static_cast<float>(in.Byte())};
        // The result is ignored and the setter runs either way, so it also meets thresholds in an
        // arbitrary order.
        algo_check_skellin_thresholds_valid_unsafe(ctx, &t);
        algo_set_skellin_thresholds_unsafe(ctx, null ? nullptr : &t);
        const uint8_t bits = in.Byte();
        // The lowest bit fills the first field and the other seven the second, which therefore
        // ranges from 0 to 127.
        const algo_skellin_override_t ov{static_cast<uint8_t>(bits & 1),
                                         static_cast<uint8_t>(bits >> 1)};
        algo_process_skellin_override_unsafe(ctx, &ov);
        break;
      }
      case kTimebase:
        // Sets a time base of 0 to 255000 with no relation to g_mono, so it may lie before or
        // after the current time.
        algo_set_hrm_timebase(ctx, in.Byte() * 1000ull);
        break;
      default:
        break;
    }
  }
  return 0;
}
