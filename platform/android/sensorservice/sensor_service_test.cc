// The sensor service's queues through its interface: a client whose
// callback fails is gone, and its queue stops sampling; an unknown sensor
// is refused.

#include "vek/sensorservice/sensor_service.h"

#include <aidl/android/frameworks/sensorservice/BnEventQueueCallback.h>

#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace vek::sensorservice {
namespace {

// Records each sample before answering, so a delivery that it then fails is still in `timestamps`.
class Client : public ss::BnEventQueueCallback {
 public:
  ndk::ScopedAStatus onEvent(const ss::SensorEvent& event) override {
    timestamps.push_back(event.timestamp);
    return gone ? ndk::ScopedAStatus::fromStatus(STATUS_DEAD_OBJECT) : ndk::ScopedAStatus::ok();
  }
  bool gone = false;
  std::vector<int64_t> timestamps;
};

ss::SensorEvent Sample(int64_t timestamp) {
  ss::SensorEvent event;
  event.sensorHandle = 9;
  event.timestamp = timestamp;
  event.data = {1.0f, 1.0f};
  return event;
}

TEST(SensorService, ClientWhoseCallbackFailsIsDropped) {
  ss::SensorInfo sensor;
  sensor.handle = 9;
  // Declared before the service, because the listener writes to it by reference until the last
  // queue is gone.
  std::vector<std::pair<int32_t, bool>> changes;
  auto service = ndk::SharedRefBase::make<SensorService>(
      std::vector<ss::SensorInfo>{sensor},
      [&changes](int32_t handle, bool on) { changes.emplace_back(handle, on); });
  auto staying = ndk::SharedRefBase::make<Client>();
  auto leaving = ndk::SharedRefBase::make<Client>();
  std::shared_ptr<ss::IEventQueue> staying_queue;
  std::shared_ptr<ss::IEventQueue> leaving_queue;
  ASSERT_TRUE(service->createEventQueue(staying, &staying_queue).isOk());
  ASSERT_TRUE(service->createEventQueue(leaving, &leaving_queue).isOk());
  ASSERT_TRUE(staying_queue->enableSensor(9, 0, 0).isOk());
  ASSERT_TRUE(leaving_queue->enableSensor(9, 0, 0).isOk());

  EXPECT_EQ(service->Post(Sample(1)), 2);
  leaving->gone = true;
  // Both clients are called, but the failed call is not counted and takes its queue off the
  // service's list.
  EXPECT_EQ(service->Post(Sample(2)), 1);
  EXPECT_EQ(service->Post(Sample(3)), 1);
  // Sample 2 was recorded before the failure came back; sample 3 never arrived, although
  // `leaving_queue` still holds the queue.
  EXPECT_EQ(leaving->timestamps, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(staying->timestamps, (std::vector<int64_t>{1, 2, 3}));

  // The sensor stays enabled while the other queue wants it.
  EXPECT_TRUE(service->IsEnabled(9));
  // This is the queue's last strong reference, so its destructor runs here and reports the sensor
  // off.
  staying_queue.reset();
  EXPECT_FALSE(service->IsEnabled(9));
  // Neither the second enabling nor the dropped client changed whether some queue wanted sensor 9,
  // so only the start and the end are reported.
  EXPECT_EQ(changes, (std::vector<std::pair<int32_t, bool>>{{9, true}, {9, false}}));
}

TEST(SensorService, UnknownSensorOrNoCallbackIsRefused) {
  ss::SensorInfo sensor;
  sensor.handle = 9;
  // With no listener given, the service keeps an empty function and skips the call.
  auto service = ndk::SharedRefBase::make<SensorService>(std::vector<ss::SensorInfo>{sensor});
  std::shared_ptr<ss::IEventQueue> queue;
  EXPECT_EQ(service->createEventQueue(nullptr, &queue).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  ASSERT_TRUE(service->createEventQueue(ndk::SharedRefBase::make<Client>(), &queue).isOk());
  EXPECT_EQ(queue->enableSensor(4, 0, 0).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(queue->disableSensor(4).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  // Sensor 9 is known, so here it is the negative period that is refused.
  EXPECT_EQ(queue->enableSensor(9, -1, 0).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_FALSE(service->IsEnabled(9));
}

}  // namespace
}  // namespace vek::sensorservice
