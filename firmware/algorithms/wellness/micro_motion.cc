// The micro-motion detector (algorithm 35): the research library's state
// machine and algorithm, one static instance, behind a C seam. The 100 Hz
// accelerometer client feeds it; every 30-second feature goes to the host
// as one type-23 site-data record (algo_generate_micro_motion_records).

#include <cstring>
#include <new>

#include "tarvix/algorithms/mm/micro_motion.h"
#include "wellness_internal.h"

namespace {

namespace mm = tarvix::algorithms::mm;

enum : uint32_t { kAlgoMicroMotion = 35, kSiteDataMicroMotion = 23 };

// The context the detector serves: the last one that signalled it or fed
// it a sample (the library runs one context at a time).
sAlgorithmContext* g_ctx = nullptr;

class ClientAccel final : public mm::AccelControl {
 public:
  void Start() override {
    ALGO_ASSERT(generic_client_register_algorithm(g_ctx, CLIENT_ACCEL_100HZ, kAlgoMicroMotion) ==
                ALGO_OK);
  }
  void Stop() override {
    generic_client_deregister_algorithm(g_ctx, CLIENT_ACCEL_100HZ, kAlgoMicroMotion);
  }
};

class LibrarySink final : public mm::WellnessRecordSink {
 public:
  uint64_t ToWallClockMs(uint64_t sensor_ms) override {
    const int64_t wall = static_cast<int64_t>(sensor_ms) + g_ctx->realtime_offset_ms;
    return wall <= 0 ? 0u : static_cast<uint64_t>(wall);
  }
  void GenerateMicroMotionRecords(const Record& record) override {
    uint8_t bytes[MICRO_MOTION_FEATURE_BYTES];
    std::memcpy(bytes, &record.timestamp_ns, sizeof record.timestamp_ns);
    std::memcpy(bytes + 8, record.levels.data(), mm::kLevelsPerFeature);
    bytes[38] = static_cast<uint8_t>(record.mean_x);
    bytes[39] = static_cast<uint8_t>(record.mean_y);
    bytes[40] = static_cast<uint8_t>(record.mean_z);
    algo_generate_micro_motion_records(g_ctx, bytes);
  }
};

static_assert(8 + mm::kLevelsPerFeature + 3 == MICRO_MOTION_FEATURE_BYTES);

ClientAccel g_accel;
LibrarySink g_sink;
mm::Algorithm g_algorithm{[](const mm::Feature& f) { mm::HandFeatureToWellness(f, g_sink); }};
mm::StateMachine g_state_machine{g_algorithm, g_accel};

}  // namespace

extern "C" void algo_generate_micro_motion_records(sAlgorithmContext* ctx, const uint8_t* record) {
  if (ctx->site_data_cb != NULL)
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataMicroMotion, record, MICRO_MOTION_FEATURE_BYTES);
}

extern "C" void micro_motion_signal(sAlgorithmContext* ctx, uint8_t signal) {
  ALGO_ASSERT(signal <= MICRO_MOTION_DROP_REQUEST);
  g_ctx = ctx;
  g_state_machine.Step(static_cast<mm::StateMachine::Signal>(signal));
}

extern "C" void micro_motion_accel_sample(sAlgorithmContext* ctx, uint64_t time_ns, int16_t x,
                                          int16_t y, int16_t z) {
  g_ctx = ctx;
  g_state_machine.ConsumeAccelSample({time_ns, x, y, z});
}

extern "C" void micro_motion_reset(void) {
  g_ctx = nullptr;
  g_state_machine.~StateMachine();
  new (&g_state_machine) mm::StateMachine{g_algorithm, g_accel};
  g_algorithm.Reset();
}

extern "C" uint8_t micro_motion_state(void) {
  return static_cast<uint8_t>(g_state_machine.state());
}
