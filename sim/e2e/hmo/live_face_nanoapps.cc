// The built-in nanoapps of the host image's live-face test configuration:
// the image's data nanoapps (the offload data provider hands its samples to
// the UI data service) and a health-metrics nanoapp whose volatile
// heart-rate consumer, once the health service starts tracking, is fed
// three heart rates of 72. The consumer posts each one to the offload data
// provider, as the sensor publisher's consumer does with the sensor's.
// Built with VEK_LIVE_FACE_ROTATION_VECTOR, a rotation-vector nanoapp stands
// in for the UI data service's rotation client: every 200 ms it hands the
// service a sample of a wrist rolled 40 degrees, its z alternating between 0
// and 0.01 so that each sample changes the value a face listens to.

#include "chre/platform/static_nanoapps.h"
#include "chre/re.h"
#include "chre/target_platform/static_nanoapp.h"
#include "data_static/data_static_nanoapps.h"
#include "hmo/batching_parameters.h"
#include "hmo/health_metrics_provider.h"
#include "hmo/volatile_consumer.h"
#include "hmo_test_nanoapp.h"
#include "pw_log/log.h"
#if VEK_LIVE_FACE_ROTATION_VECTOR
#include "vek/mf_services/uidata/ui_data_service.h"
#include "vek/msgframework/service_registry.h"
#endif

namespace {

using HeartRateConsumer =
    hmo::VolatileHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE,
                                       hmo::HeartRateBatchingParameters>;

class HeartRateProvider : public hmo::HealthMetricsProvider {
 public:
  explicit HeartRateProvider(HeartRateConsumer& consumer)
      : HealthMetricsProvider(Name("LiveFace", 8)), consumer_(consumer) {}

  void StartTracking(hmo::CanonicalType, hmo::ExerciseType) override {
    for (int i = 0; i < 3; ++i) {
      consumer_.OnSample(hmo::Sample<float>{chreGetTime(), 3, 72.f}, /*skip_zero=*/true);
    }
  }
  void StopTracking(hmo::CanonicalType) override {}

 private:
  HeartRateConsumer& consumer_;
};

class LiveHeartRateNanoapp : public vek::chre::StaticNanoapp {
 public:
  LiveHeartRateNanoapp() : StaticNanoapp("LiveHeartRate", hmo_e2e::kTestNanoappAppId, 1, 0) {}

  bool DoStart() override {
    consumer_.SetCapabilityCallback(
        [](hmo::ExerciseType type) { return type == hmo::ExerciseType::EXERCISE_TYPE_RUNNING; });
    const bool ok = provider_.RegisterConsumer(consumer_).ok();
    PW_LOG_INFO("Live heart-rate nanoapp started: %d", ok ? 1 : 0);
    return ok;
  }
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override {
    provider_.HandleChreEvent(sender, type, data);
  }

 private:
  HeartRateConsumer consumer_;
  HeartRateProvider provider_{consumer_};
};

LiveHeartRateNanoapp heart_rate_nanoapp;
::chre::UniquePtr<::chre::Nanoapp> LoadHeartRateNanoapp() {
  return vek::chre::Load(heart_rate_nanoapp);
}

#if VEK_LIVE_FACE_ROTATION_VECTOR
// A roll of -40 degrees: the quaternion's y = -sin 20 degrees.
constexpr float kRollY = -0.342020f;
constexpr float kRollW = 0.939693f;
constexpr uint64_t kRotationPeriodNs = 200'000'000;

class LiveRotationVectorNanoapp : public vek::chre::StaticNanoapp {
 public:
  LiveRotationVectorNanoapp()
      : StaticNanoapp("LiveRotationVector", hmo_e2e::kTestNanoappAppId + 1, 1, 0) {}

  bool DoStart() override {
    const bool ok =
        chreTimerSet(kRotationPeriodNs, nullptr, /*oneShot=*/false) != CHRE_TIMER_INVALID;
    PW_LOG_INFO("Live rotation-vector nanoapp started: %d", ok ? 1 : 0);
    return ok;
  }
  void DoHandleEvent(uint32_t, uint16_t type, const void*) override {
    if (type != CHRE_EVENT_TIMER) return;
    namespace uidata = vek::mf_services::uidata;
    auto& service = vek::tasks::ServiceRegistry::GetServiceOrDie<
        uidata::UiDataService, vek::tasks::GloballyAvailableServiceId::kUiData>();
    const float z = (samples_++ % 2) == 0 ? 0.0f : 0.01f;
    service.OnSensorSample(
        uidata::RotationSample{uidata::RotationData{chreGetTime(), 0.0f, kRollY, z, kRollW, 3.0f}});
  }

 private:
  uint32_t samples_ = 0;
};

LiveRotationVectorNanoapp rotation_vector_nanoapp;
::chre::UniquePtr<::chre::Nanoapp> LoadRotationVectorNanoapp() {
  return vek::chre::Load(rotation_vector_nanoapp);
}
#endif

}  // namespace

namespace chre {
StaticNanoappInitFunction* const kStaticNanoappList[] = {
    DATA_STATIC_NANOAPPS,
    LoadHeartRateNanoapp,
#if VEK_LIVE_FACE_ROTATION_VECTOR
    LoadRotationVectorNanoapp,
#endif
};
const size_t kStaticNanoappCount = sizeof(kStaticNanoappList) / sizeof(kStaticNanoappList[0]);
}  // namespace chre
