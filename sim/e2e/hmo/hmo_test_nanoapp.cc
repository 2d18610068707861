// The built-in nanoapp of the host image's health-metrics test
// configuration: a provider with one heart-rate consumer that supports
// running and hiking. The health service's SetHostId makes it report those
// capabilities; every event goes to the provider.

#include "hmo_test_nanoapp.h"
#include "chre/platform/static_nanoapps.h"
#include "chre/target_platform/static_nanoapp.h"
#include "hmo/health_metrics_consumer.h"
#include "hmo/health_metrics_provider.h"
#include "pw_log/log.h"

namespace {

class HmoTestNanoapp : public vek::chre::StaticNanoapp {
 public:
  HmoTestNanoapp() : StaticNanoapp("HmoTestApp", hmo_e2e::kTestNanoappAppId, 1, 0) {}

  bool DoStart() override {
    consumer_.SetCapabilityCallback([](hmo::ExerciseType type) {
      return type == hmo::ExerciseType::EXERCISE_TYPE_RUNNING ||
             type == hmo::ExerciseType::EXERCISE_TYPE_HIKING;
    });
    const bool ok = provider_.RegisterConsumer(consumer_).ok();
    PW_LOG_INFO("Health metrics test nanoapp started: %d", ok ? 1 : 0);
    return ok;
  }
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override {
    provider_.HandleChreEvent(sender, type, data);
  }

 private:
  hmo::HealthMetricsProvider provider_{hmo::HealthMetricsProvider::Name("HmoTest", 7)};
  hmo::HealthMetricsConsumer consumer_{hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE};
};

HmoTestNanoapp test_nanoapp;
::chre::UniquePtr<::chre::Nanoapp> LoadTestNanoapp() { return vek::chre::Load(test_nanoapp); }

}  // namespace

namespace chre {
StaticNanoappInitFunction* const kStaticNanoappList[] = {LoadTestNanoapp};
const size_t kStaticNanoappCount = 1;
}  // namespace chre
