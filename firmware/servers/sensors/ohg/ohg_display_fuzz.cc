// The display information request (1001) of "One Handed Gestures" on
// arbitrary bytes: each input is the payload of one request from the
// application processor to a sampling, worn sensor; when it started a
// display-off grace period, 600 ms of virtual time let it run out. Seeds:
// ohg_display_fuzz_seeds.
#include <cstddef>
#include <cstdint>

#include "vek/sensors/ohg/ohg_sensor.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"

namespace {

using vek::sensors::ohg::OneHandedGesturesAlgoBase;
using vek::sensors::ohg::OneHandedGesturesSensor;

class StillAlgo : public OneHandedGesturesAlgoBase {
 public:
  void Reset() override {}
  bool NeedGravitySamples() override { return false; }
  void ProcessAccelSample(uint64_t, float, float, float) override {}
  void ProcessGravitySample(uint64_t, float, float, float) override {}
  void ProcessGyroSample(uint64_t, float, float, float) override {}
};

// The framework with its application-processor transport.
struct Framework : vud::testing::SensorFuzzEnv {
  using SensorFuzzEnv::NewWorker;
};

struct Env {
  Env() {
    (void)vud::VudRegistryMgr::Init();
    settings = vek::sensors::testing::AddRegistryNode(
        "/settings", {{"wrist_orientation", "0"}, {"charger_online", "0"}});
    node = vek::sensors::testing::AddRegistryNode(OneHandedGesturesSensor::kRegistryPath,
                                                  {{"bypass_low_motion", "0"},
                                                   {"debug_mode", "0"},
                                                   {"force_gesture", "0"},
                                                   {"petc_enabled", "1"}});
    worker = framework.NewWorker("ohg");
    sensor.set_worker(worker);
    (void)sensor.Init(node.get());
    vek::sensors::testing::RunOnWorker(worker.get(), [this] {
      (void)sensor.StartSampling();
      sensor.OnLlobDecision(1.0f);
    });
  }
  Framework framework;
  refcount::reffed_ptr<vud::VudRegistryNode> settings;
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  refcount::reffed_ptr<vud::VudThreadWorker> worker;
  StillAlgo algo;
  OneHandedGesturesSensor sensor{algo, {}};
  int32_t next_id = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* env = new Env();
  env->framework.ap_->Deliver(vud::kVudReqDisplayInfo, env->sensor.handle(), env->next_id++, data,
                              size);
  Framework::Settle();
  if (env->sensor.grace_period()) {
    env->framework.AdvanceMs(600);
    Framework::Settle();
  }
  (void)env->framework.ap_->TakeResponses();
  (void)env->framework.ap_->TakeBatches();
  return 0;
}
