// vek_sensor_service: the application processor's sensor service. It offers
// the MCU's "One Handed Gestures" (framework type 80) as the Android wake-up
// sensor "com.norvale.sensor.velquin" under
// "android.frameworks.sensorservice.ISensorManager/default", sampling it on
// the MCU while some event queue enables it.
//
//   vek_sensor_service [--channel N]
//
// --channel N: the framework's link channel "vudN" (1-15, default 13).
// The service registers once the MCU's framework has listed the sensor
// (asked again every second until then). When the MCU drops the channel or
// restarts (its supervisor's "vendor.vek.state" turns to "booting") the
// channel is opened again, the sensor found again and its
// sampling started again while it is enabled. Ends on SIGINT or SIGTERM.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android/log.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "android-base/properties.h"
#include "vek/sensorservice/sensor_service.h"
#include "vud/sensorlink.h"
#include "vud_client/channel_client.h"

namespace {

namespace ss = ::aidl::android::frameworks::sensorservice;
using vek::vud_client::ChannelClient;

constexpr char kTag[] = "vek_sensor_service";
constexpr char kUsage[] =
    "usage: vek_sensor_service [--channel N]\n"
    "  --channel N  the framework's link channel (1-15, default 13)\n";
constexpr int32_t kOhgFrameworkType = 80;
constexpr char kOhgStringType[] = "com.norvale.sensor.velquin";
// The handle the Android side knows the sensor by, whatever the MCU's
// handle after a restart.
constexpr int32_t kOhgHandle = 1;

std::atomic<bool> g_stop{false};
void Stop(int) { g_stop = true; }

// The MCU end: the channel, the sensor's handle there and its sampling.
class McuSensor {
 public:
  explicit McuSensor(std::string node) : node_(std::move(node)) {}

  // Opens the channel and finds the sensor (again after a loss); false while
  // the MCU does not list it yet.
  bool Find(ss::SensorInfo* info) {
    std::lock_guard lock(mutex_);
    channel_.reset();
    std::string error;
    std::unique_ptr<ChannelClient> channel = ChannelClient::Open(node_, &error);
    if (channel == nullptr) return false;
    std::vector<int32_t> handles;
    if (channel->SensorList(&handles) != vud::kErrNone) return false;
    for (int32_t handle : handles) {
      vek::vud_client::SensorInfo found;
      if (channel->GetSensorInfo(handle, &found) != vud::kErrNone ||
          found.type != kOhgFrameworkType) {
        continue;
      }
      info->handle = kOhgHandle;
      info->name = found.name;
      info->type = kOhgFrameworkType;
      info->stringType = kOhgStringType;
      info->minDelayUs = static_cast<int32_t>(found.min_delay_ns / 1000);
      info->wakeUp = true;
      mcu_handle_ = handle;
      sampling_id_ = 0;
      {
        std::lock_guard loss(loss_mutex_);
        lost_ = false;
      }
      channel->SetLostHandler([this] { Lost(); });
      channel_ = std::move(channel);
      return true;
    }
    return false;
  }

  // Starts or stops the MCU's sampling.
  void Enable(bool enabled) {
    std::lock_guard lock(mutex_);
    wanted_ = enabled;
    ApplyLocked();
  }

  // Waits until the channel is lost, the MCU restarts (its supervisor's
  // state turns to "booting": the driver keeps the node's connection open
  // across a restart, and the new MCU samples nothing) or the program is
  // asked to stop (each seen within a second).
  void WaitForLoss() {
    std::string state = android::base::GetProperty(vud::kVudMcuStateProperty, "");
    std::unique_lock lock(loss_mutex_);
    while (!lost_ && !g_stop) {
      lost_cv_.wait_for(lock, std::chrono::seconds(1));
      const std::string now = android::base::GetProperty(vud::kVudMcuStateProperty, "");
      if (now != state && now == "booting") lost_ = true;
      state = now;
    }
  }

  // After Find: samples again when enabled.
  void Resume() {
    std::lock_guard lock(mutex_);
    ApplyLocked();
  }

 private:
  void ApplyLocked() {
    if (channel_ == nullptr) return;
    if (wanted_ && sampling_id_ == 0) {
      channel_->SetSampleHandler(
          [this](const vek::vud_client::SampleBatch& batch) { Forward(batch); });
      const vek::vud_client::SamplingRequest on_change{
          .period_ns = 0, .reporting_mode = 2, .android_time = true};
      uint32_t id = 0;
      const vud::VudErr err = channel_->StartSampling(mcu_handle_, on_change, &id);
      if (err == vud::kErrNone) {
        sampling_id_ = id;
        __android_log_print(ANDROID_LOG_INFO, kTag, "Sampling One Handed Gestures (%u)", id);
      } else {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Cannot start sampling: %s",
                            vek::vud_client::ErrName(err).c_str());
      }
    } else if (!wanted_ && sampling_id_ != 0) {
      channel_->StopSampling(mcu_handle_, sampling_id_);
      sampling_id_ = 0;
      __android_log_print(ANDROID_LOG_INFO, kTag, "Stopped sampling One Handed Gestures");
    }
  }

  // The channel's reader thread.
  void Forward(const vek::vud_client::SampleBatch& batch) {
    std::shared_ptr<vek::sensorservice::SensorService> service;
    {
      std::lock_guard lock(service_mutex_);
      service = service_copy_;
    }
    if (batch.sensor_type != static_cast<uint32_t>(kOhgFrameworkType)) return;
    if (service == nullptr) return;
    for (const vek::vud_client::Sample& sample : batch.samples) {
      ss::SensorEvent event;
      event.sensorHandle = kOhgHandle;
      event.type = kOhgFrameworkType;
      event.timestamp = static_cast<int64_t>(sample.timestamp_ns);
      event.data = sample.values;
      service->Post(event);
    }
  }

  // The channel's reader thread (so not under mutex_, which is held while
  // a channel is closed).
  void Lost() {
    {
      std::lock_guard lock(loss_mutex_);
      lost_ = true;
    }
    lost_cv_.notify_all();
  }

 public:
  // The service the samples go to (set once it is registered).
  void SetForwardTarget(std::shared_ptr<vek::sensorservice::SensorService> service) {
    std::lock_guard lock(service_mutex_);
    service_copy_ = std::move(service);
  }

 private:
  const std::string node_;
  std::mutex mutex_;  // the channel and the sampling
  std::unique_ptr<ChannelClient> channel_;
  int32_t mcu_handle_ = 0;
  uint32_t sampling_id_ = 0;
  bool wanted_ = false;
  std::mutex loss_mutex_;
  std::condition_variable lost_cv_;
  bool lost_ = false;  // guarded by loss_mutex_
  std::mutex service_mutex_;
  std::shared_ptr<vek::sensorservice::SensorService> service_copy_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string node = vek::vud_client::ChannelNode(13);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--channel") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      node = vek::vud_client::ChannelNode(*end == '\0' ? static_cast<int>(n) : 0);
      if (!node.empty()) continue;
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = &Stop;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);

  McuSensor mcu(node);
  ss::SensorInfo info;
  while (!g_stop && !mcu.Find(&info)) std::this_thread::sleep_for(std::chrono::seconds(1));
  if (g_stop) return 0;
  auto service = ndk::SharedRefBase::make<vek::sensorservice::SensorService>(
      std::vector<ss::SensorInfo>{info},
      [&mcu](int32_t /*handle*/, bool enabled) { mcu.Enable(enabled); });
  mcu.SetForwardTarget(service);
  ABinderProcess_startThreadPool();
  if (AServiceManager_addService(service->asBinder().get(),
                                 vek::sensorservice::kSensorServiceInstance) != EX_NONE) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Cannot register %s",
                        vek::sensorservice::kSensorServiceInstance);
    return 1;
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "Serving %s: %s as %s", kOhgStringType,
                      info.name.c_str(), vek::sensorservice::kSensorServiceInstance);
  while (!g_stop) {
    mcu.WaitForLoss();
    if (g_stop) break;
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "The MCU dropped the channel; finding the sensor again");
    ss::SensorInfo again;
    while (!g_stop && !mcu.Find(&again)) std::this_thread::sleep_for(std::chrono::seconds(1));
    mcu.Resume();
  }
  mcu.SetForwardTarget(nullptr);
  mcu.Enable(false);
  return 0;
}
