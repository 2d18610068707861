// The built-in nanoapp of the host image's wear test configuration: once a
// second it publishes the heart rates 70, 72 and 75 it "computed" as one
// batch of the nanoapp heart-rate type (193) with accuracy 2 (low), as a
// heart-rate nanoapp hands its results to the heart-rate sensor.

#include "chre.h"
#include "chre/extensions/chrex.h"
#include "chre/platform/static_nanoapps.h"
#include "chre/target_platform/static_nanoapp.h"
#include "pw_log/log.h"
#include "vek/shared/nanoapp_ids.h"

namespace {

constexpr uint64_t kTestNanoappAppId = vek::nanoapp_ids::kWearTest;
constexpr uint64_t kPeriodNs = 1000000000;
constexpr uint8_t kNanoappHeartRateType = 193;

class WearTestNanoapp : public vek::chre::StaticNanoapp {
 public:
  WearTestNanoapp() : StaticNanoapp("WearTestApp", kTestNanoappAppId, 1, 0) {}

  bool DoStart() override {
    const bool ok = chreTimerSet(kPeriodNs, nullptr, false) != CHRE_TIMER_INVALID;
    PW_LOG_INFO("Wear test nanoapp started: %d", ok ? 1 : 0);
    return ok;
  }
  void DoHandleEvent(uint32_t, uint16_t type, const void*) override {
    if (type != CHRE_EVENT_TIMER) return;
    struct {
      chreSensorDataHeader header;
      chreSensorFloatData::chreSensorFloatSampleData readings[3];
    } batch{{chreGetTime(), 0, 3, CHRE_SENSOR_ACCURACY_LOW, 0},
            {{0, 70.0f}, {1000000, 72.0f}, {1000000, 75.0f}}};
    (void)chrexPublishFloatSensorSample(kNanoappHeartRateType,
                                        reinterpret_cast<const chreSensorFloatData*>(&batch));
  }
};

WearTestNanoapp test_nanoapp;
::chre::UniquePtr<::chre::Nanoapp> LoadTestNanoapp() { return vek::chre::Load(test_nanoapp); }

}  // namespace

namespace chre {
StaticNanoappInitFunction* const kStaticNanoappList[] = {LoadTestNanoapp};
const size_t kStaticNanoappCount = 1;
}  // namespace chre
