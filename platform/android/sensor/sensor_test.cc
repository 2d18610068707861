// The sensor NDK on the sensor service in this process, with scripted
// sensors: listing, a queue on a looper that samples exactly while its
// sensor is enabled, the queue's bound, and a restarted service whose
// sensors have new handles. Samples reach the queue through the service's
// Post, as the service's owner feeds them.

#include "android/sensor.h"

#include <android/binder_manager.h>

#include <errno.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "test_util.h"
#include "vek/sensorservice/sensor_service.h"

namespace {

namespace ss = ::aidl::android::frameworks::sensorservice;
using vek::sensorservice::SensorService;

// Tests find the gesture sensor by this string and not by its handle, which differs from one
// service instance to the next.
constexpr char kGestureType[] = "com.norvale.sensor.velquin";

// Only the handle, string type and wake-up flag vary. The name follows from the handle, so 9 gives
// "sensor 9", and the minimum period is 20000 microseconds.
ss::SensorInfo Sensor(int32_t handle, const char* string_type, bool wake_up) {
  ss::SensorInfo info;
  info.handle = handle;
  info.name = std::string("sensor ") + std::to_string(handle);
  info.type = 80;
  info.stringType = string_type;
  info.minDelayUs = 20000;
  info.wakeUp = wake_up;
  return info;
}

// Carries two values, which the tests expect back in data[0] and data[1] in this order.
ss::SensorEvent Sample(int32_t handle, int64_t timestamp, float gesture, float screen) {
  ss::SensorEvent event;
  event.sensorHandle = handle;
  event.type = 80;
  event.timestamp = timestamp;
  event.data = {gesture, screen};
  return event;
}

// The on and off switches the service reports, in order, as pairs of handle and state.
struct Enabled {
  std::vector<std::pair<int32_t, bool>> changes;
};

// Each test starts with an empty `enabled_` and sets up its own service through Start, since the
// manager reads the sensor list from whatever is registered when it is first looked up.
class SensorNdkTest : public ::testing::Test {
 protected:
  void SetUp() override { vek::binder_ndk::testing::TestRoot(); }

  // Registers under the name the NDK client looks up. A second call in one test puts the new
  // service in the old one's place, which is how a restart is played.
  std::shared_ptr<SensorService> Start(std::vector<ss::SensorInfo> sensors) {
    auto service = ndk::SharedRefBase::make<SensorService>(
        std::move(sensors),
        [this](int32_t handle, bool on) { enabled_.changes.emplace_back(handle, on); });
    EXPECT_EQ(AServiceManager_addService(service->asBinder().get(),
                                         vek::sensorservice::kSensorServiceInstance),
              EX_NONE);
    return service;
  }

  // The pointer belongs to the manager. A failed listing gives a negative count, so the loop does
  // not run and the result is null.
  ASensor const* Find(ASensorManager* manager, const char* string_type) {
    ASensorList list = nullptr;
    int count = ASensorManager_getSensorList(manager, &list);
    for (int i = 0; i < count; ++i) {
      if (std::string(ASensor_getStringType(list[i])) == string_type) return list[i];
    }
    return nullptr;
  }

  Enabled enabled_;
};

TEST_F(SensorNdkTest, WithoutServiceThereIsNoManager) {
  // Nothing has been registered yet, so the lookup finds no binder.
  EXPECT_EQ(ASensorManager_getInstanceForPackage("gestures_hal"), nullptr);
}

TEST_F(SensorNdkTest, ListsTheServicesSensors) {
  Start({Sensor(3, "android.sensor.accelerometer", false), Sensor(9, kGestureType, true)});
  ASensorManager* manager = ASensorManager_getInstanceForPackage("gestures_hal");
  ASSERT_NE(manager, nullptr);
  // The package name plays no part in the lookup: the same service instance gives the same
  // manager.
  EXPECT_EQ(ASensorManager_getInstanceForPackage("other"), manager);
  ASensorList list = nullptr;
  ASSERT_EQ(ASensorManager_getSensorList(manager, &list), 2);
  // Index 1 relies on the list keeping the order in which the service was given its sensors.
  EXPECT_EQ(ASensor_getHandle(list[1]), 9);
  EXPECT_STREQ(ASensor_getStringType(list[1]), kGestureType);
  EXPECT_STREQ(ASensor_getName(list[1]), "sensor 9");
  EXPECT_EQ(ASensor_getType(list[1]), 80);
  EXPECT_EQ(ASensor_getMinDelay(list[1]), 20000);
  EXPECT_TRUE(ASensor_isWakeUpSensor(list[1]));
  EXPECT_FALSE(ASensor_isWakeUpSensor(list[0]));
}

TEST_F(SensorNdkTest, QueueSamplesWhileEnabled) {
  auto service =
      Start({Sensor(3, "android.sensor.accelerometer", false), Sensor(9, kGestureType, true)});
  ASensorManager* manager = ASensorManager_getInstanceForPackage("gestures_hal");
  ASSERT_NE(manager, nullptr);
  ASensor const* gestures = Find(manager, kGestureType);
  ASSERT_NE(gestures, nullptr);
  // The queue below has no callback, so its looper must allow that and report an identifier
  // instead.
  ALooper* looper = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
  int tag = 0;
  ASensorEventQueue* queue = ASensorManager_createEventQueue(manager, looper, 1, nullptr, &tag);
  ASSERT_NE(queue, nullptr);

  // Post gives 0 while no queue has the sensor enabled and 1 once this queue does.
  EXPECT_EQ(service->Post(Sample(9, 100, 2.0f, 0.0f)), 0);  // not yet enabled
  ASSERT_EQ(ASensorEventQueue_enableSensor(queue, gestures), 0);
  // Equal to the sensor's minimum period, so the rate goes through unchanged. It reaches the
  // service as a second enable, yet adds no entry to `enabled_`.
  EXPECT_EQ(ASensorEventQueue_setEventRate(queue, gestures, 20000), 0);
  EXPECT_TRUE(service->IsEnabled(9));
  EXPECT_FALSE(service->IsEnabled(3));
  EXPECT_EQ(service->Post(Sample(3, 150, 1.0f, 1.0f)), 0);  // another sensor
  EXPECT_EQ(service->Post(Sample(9, 200, 2.0f, 0.0f)), 1);
  EXPECT_EQ(service->Post(Sample(9, 300, 5.0f, 1.0f)), 1);

  int fd = -1;
  void* data = nullptr;
  // Two samples have raised the descriptor, but one poll answers for both. The result is the
  // identifier 1 given at creation, and `data` is the pointer given with it.
  ASSERT_EQ(ALooper_pollOnce(-1, &fd, nullptr, &data), 1);
  EXPECT_EQ(data, &tag);
  ASensorEvent events[16];
  // Only the samples at 200 and 300 arrive: the one at 100 came before the enable, and the one at
  // 150 was for sensor 3.
  ASSERT_EQ(ASensorEventQueue_getEvents(queue, events, 16), 2);
  EXPECT_EQ(events[0].sensor, 9);
  EXPECT_EQ(events[0].timestamp, 200);
  EXPECT_EQ(events[0].data[0], 2.0f);
  EXPECT_EQ(events[0].data[1], 0.0f);
  EXPECT_EQ(events[1].timestamp, 300);
  EXPECT_EQ(events[1].data[0], 5.0f);
  EXPECT_EQ(events[1].data[1], 1.0f);
  EXPECT_EQ(ASensorEventQueue_getEvents(queue, events, 16), 0);
  // Taking the last sample reset the descriptor, so a poll that does not wait finds nothing ready.
  EXPECT_EQ(ALooper_pollOnce(0, nullptr, nullptr, nullptr), ALOOPER_POLL_TIMEOUT);

  ASSERT_EQ(ASensorEventQueue_disableSensor(queue, gestures), 0);
  EXPECT_EQ(service->Post(Sample(9, 400, 1.0f, 1.0f)), 0);
  // Enabled again so that destroying the queue has something to switch off.
  ASSERT_EQ(ASensorEventQueue_enableSensor(queue, gestures), 0);
  EXPECT_EQ(ASensorManager_destroyEventQueue(manager, queue), 0);
  EXPECT_FALSE(service->IsEnabled(9));
  // The first pair comes from the two explicit calls; of the second, the last entry comes from
  // destroyEventQueue alone.
  EXPECT_EQ(enabled_.changes,
            (std::vector<std::pair<int32_t, bool>>{{9, true}, {9, false}, {9, true}, {9, false}}));
}

TEST_F(SensorNdkTest, FullQueueDropsUntilRead) {
  auto service = Start({Sensor(9, kGestureType, true)});
  ASensorManager* manager = ASensorManager_getInstanceForPackage("gestures_hal");
  ASSERT_NE(manager, nullptr);
  ALooper* looper = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
  ASensorEventQueue* queue = ASensorManager_createEventQueue(manager, looper, 1, nullptr, nullptr);
  ASSERT_NE(queue, nullptr);
  ASSERT_EQ(ASensorEventQueue_enableSensor(queue, Find(manager, kGestureType)), 0);
  // Posts 266 samples with timestamps 0 to 265; the first 256 fit and the last ten are dropped.
  for (int i = 0; i < ASENSOR_QUEUE_CAPACITY + 10; ++i) {
    service->Post(Sample(9, i, 1.0f, 1.0f));
  }
  std::vector<ASensorEvent> events(ASENSOR_QUEUE_CAPACITY + 10);
  ASSERT_EQ(ASensorEventQueue_getEvents(queue, events.data(), events.size()),
            ASENSOR_QUEUE_CAPACITY);
  // The newest kept sample is number 255, so the queue drops what comes late and does not push out
  // what is old.
  EXPECT_EQ(events[ASENSOR_QUEUE_CAPACITY - 1].timestamp, ASENSOR_QUEUE_CAPACITY - 1);
  // The read above emptied the queue, so it accepts samples again.
  service->Post(Sample(9, 1000, 1.0f, 1.0f));
  ASSERT_EQ(ASensorEventQueue_getEvents(queue, events.data(), 1), 1);
  EXPECT_EQ(events[0].timestamp, 1000);
  ASensorManager_destroyEventQueue(manager, queue);
}

TEST_F(SensorNdkTest, BadArgumentsAreRefused) {
  Start({Sensor(9, kGestureType, true)});
  ASensorManager* manager = ASensorManager_getInstanceForPackage("gestures_hal");
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(ASensorManager_createEventQueue(manager, nullptr, 1, nullptr, nullptr), nullptr);
  // A looper that takes no identifiers refuses a queue without callback.
  std::thread([manager] {
    // A looper belongs to its thread, so a fresh thread is used to get one with other options than
    // this thread's.
    ALooper* plain = ALooper_prepare(0);
    EXPECT_EQ(ASensorManager_createEventQueue(manager, plain, 1, nullptr, nullptr), nullptr);
  }).join();
  ALooper* looper = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
  ASensorEventQueue* queue = ASensorManager_createEventQueue(manager, looper, 1, nullptr, nullptr);
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(ASensorEventQueue_enableSensor(queue, nullptr), -EINVAL);
  // Refused by the client before any call to the service; a period of 0 would pass that check and
  // be raised to the minimum.
  EXPECT_EQ(ASensorEventQueue_setEventRate(queue, Find(manager, kGestureType), -1), -EINVAL);
  ASensorManager_destroyEventQueue(manager, queue);
}

TEST_F(SensorNdkTest, RestartedServiceIsANewManagerWithNewHandles) {
  // Kept in a variable so that the first service is still there to be posted to after the second
  // has taken its name.
  auto first = Start({Sensor(9, kGestureType, true)});
  ASensorManager* before = ASensorManager_getInstanceForPackage("gestures_hal");
  ASSERT_NE(before, nullptr);
  auto second =
      Start({Sensor(4, "android.sensor.accelerometer", false), Sensor(12, kGestureType, true)});
  ASensorManager* after = ASensorManager_getInstanceForPackage("gestures_hal");
  ASSERT_NE(after, nullptr);
  // The first manager holds its binder, so the second service cannot have the same address and be
  // mistaken for it.
  EXPECT_NE(after, before);
  // The old manager's list is a local copy and stays readable after the service was replaced.
  EXPECT_EQ(ASensor_getHandle(Find(before, kGestureType)), 9);
  EXPECT_EQ(ASensor_getHandle(Find(after, kGestureType)), 12);
  ALooper* looper = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
  ASensorEventQueue* queue = ASensorManager_createEventQueue(after, looper, 1, nullptr, nullptr);
  ASSERT_NE(queue, nullptr);
  // The old handle means nothing to the new instance.
  EXPECT_EQ(ASensorEventQueue_enableSensor(queue, Find(before, kGestureType)), -EINVAL);
  ASSERT_EQ(ASensorEventQueue_enableSensor(queue, Find(after, kGestureType)), 0);
  EXPECT_EQ(second->Post(Sample(12, 5, 2.0f, 1.0f)), 1);
  // The queue was made on the second service, so the first has nobody to deliver to.
  EXPECT_EQ(first->Post(Sample(9, 6, 2.0f, 1.0f)), 0);
  ASensorEvent event;
  // One sample is waiting, from the second service's Post, and it carries the new handle.
  ASSERT_EQ(ASensorEventQueue_getEvents(queue, &event, 1), 1);
  EXPECT_EQ(event.sensor, 12);
  ASensorManager_destroyEventQueue(after, queue);
}

}  // namespace
