// The built-in nanoapp of the host image's health-metrics test
// configuration: a provider with one volatile heart-rate consumer that
// supports running and hiking. The health service's SetHostId makes it
// report those capabilities; when the service starts tracking, the nanoapp
// feeds the consumer three heart rates (60, 80, 70), which leave as updates
// with the workout statistics. Every event goes to the provider.

#include "hmo_test_nanoapp.h"
#include "chre/platform/static_nanoapps.h"
#include "chre/re.h"
#include "chre/target_platform/static_nanoapp.h"
#include "hmo/batching_parameters.h"
#include "hmo/health_metrics_provider.h"
#include "hmo/volatile_consumer.h"
#include "pw_log/log.h"

namespace {

using HeartRateConsumer =
    hmo::VolatileHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE,
                                       hmo::HeartRateBatchingParameters>;

class HeartRateProvider : public hmo::HealthMetricsProvider {
 public:
  explicit HeartRateProvider(HeartRateConsumer& consumer)
      : HealthMetricsProvider(Name("HmoTest", 7)), consumer_(consumer) {}

  void StartTracking(hmo::CanonicalType, hmo::ExerciseType) override {
    for (float bpm : {60.f, 80.f, 70.f}) {
      consumer_.OnSample(hmo::Sample<float>{chreGetTime(), 3, bpm}, /*skip_zero=*/true);
    }
  }
  void StopTracking(hmo::CanonicalType) override {}

 private:
  HeartRateConsumer& consumer_;
};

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
  HeartRateConsumer consumer_;
  HeartRateProvider provider_{consumer_};
};

HmoTestNanoapp test_nanoapp;
::chre::UniquePtr<::chre::Nanoapp> LoadTestNanoapp() { return vek::chre::Load(test_nanoapp); }

}  // namespace

namespace chre {
StaticNanoappInitFunction* const kStaticNanoappList[] = {LoadTestNanoapp};
const size_t kStaticNanoappCount = 1;
}  // namespace chre
