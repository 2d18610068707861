/*
 * Calls a test service through a proxy inside one process and compares what arrives with what was
 * sent. It also pins the transaction codes, which clients and services built separately rely on.
 */
#include <aidl/vendor/norvale_hathwick/healthservices/BpHealthServices.h>
#include <gtest/gtest.h>

#include "test_health_services.h"

namespace aidl::vendor::norvale_hathwick::healthservices {
namespace {

struct ProxyFixture : ::testing::Test {
  // Declared before proxy, because members are initialized in declaration order and the proxy
  // needs this object's binder.
  std::shared_ptr<TestHealthServices> service = ndk::SharedRefBase::make<TestHealthServices>();
  // A proxy on the local binder: every call goes through the transaction
  // code, the argument marshalling and the stub.
  std::shared_ptr<BpHealthServices> proxy =
      ndk::SharedRefBase::make<BpHealthServices>(service->asBinder());
};

TEST_F(ProxyFixture, CallsCarryTheirArgumentsAndResults) {
  TrackingConfig tracking{ExerciseType::RUNNING, true, 250, false};
  auto offset = DataTypeOffset::make<DataTypeOffset::Tag::metricOffset>(MetricOffset{
      DataType::EXERCISE_STEP_COUNT, MetricValue::make<MetricValue::Tag::intValue>(10)});
  ASSERT_TRUE(
      proxy->startTracking(tracking, {DataType::HEART_RATE_BPM, DataType::SPEED}, {offset}, false)
          .isOk());
  EXPECT_EQ(service->last_call, "startTracking");
  EXPECT_EQ(service->tracking, tracking);
  EXPECT_EQ(service->offsets, std::vector<DataTypeOffset>{offset});

  // Filled on the service side and fetched through the proxy, which checks the reply direction;
  // startTracking above checks the request direction.
  service->mapping = {{{ExerciseType::WALKING}, {DataType::HEART_RATE_BPM}}};
  std::vector<MetricsMapping> mapping;
  ASSERT_TRUE(proxy->getSupportedMetricsMapping(&mapping).isOk());
  EXPECT_EQ(mapping, service->mapping);

  ASSERT_TRUE(proxy->cancelScheduledAggregationTransition().isOk());
  EXPECT_EQ(service->last_call, "cancelScheduledAggregationTransition");
  ASSERT_TRUE(proxy->setDataListener(nullptr).isOk());
  EXPECT_EQ(service->listener, nullptr);

  // Starts at 0 so that a call that reports ok without writing a result would still fail the
  // comparison with 4.
  int32_t version = 0;
  ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 4);
}

// Checks the first, one middle and the last code; a method inserted before the 21st would shift it
// to 22 and fail here.
TEST_F(ProxyFixture, CodesFollowDeclarationOrder) {
  EXPECT_EQ(IHealthServices::TRANSACTION_getSupportedGoals, 1u);
  EXPECT_EQ(IHealthServices::TRANSACTION_setGolfShotDetectionParams, 21u);
  EXPECT_EQ(IHealthServices::TRANSACTION_getAggregationCapabilities, 32u);
  EXPECT_EQ(IHealthServicesCallback::TRANSACTION_onLargeDataUpdates, 6u);
}

}  // namespace
}  // namespace aidl::vendor::norvale_hathwick::healthservices
