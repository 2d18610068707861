#pragma once

// The gestures service object: serves IGestures, listens to the MCU's
// one-handed-gesture wake-up sensor ("com.norvale.sensor.velquin") on its
// looper thread while some gesture is subscribed, forwards each matching
// event to the one registered callback, and keeps the MCU's PETC switch
// ("petc_enabled" of "/algo/ohg") in step with the subscriptions over
// libsensorlink.
//
// Threads: binder threads (the interface, OnBinderDied); the looper thread
// (sensor events); one short watchdog thread per wake-up; the worker
// "GestureHalWorker" (the connection to the sensor framework: the first
// connection, made in the background so that the service registers at once,
// and every reconnection). One mutex guards the members; PETC updates are
// made one at a time under their own mutex and wait for the MCU's answer
// without the service lock. Every wait runs on pw_chrono_stl's clock.

#include <aidl/vendor/norvale_hathwick/gestures/BnGestures.h>
#include <android/sensor.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "wrappers.h"

namespace aidl::vendor::norvale_hathwick::gestures {

inline constexpr char kGestureSensorType[] = "com.norvale.sensor.velquin";
inline constexpr char kSensorPackage[] = "gestures_hal";
inline constexpr char kSensorServiceInstance[] =
    "android.frameworks.sensorservice.ISensorManager/default";
inline constexpr char kWakeLockName[] = "GestureHalWakeLock";
inline constexpr char kWorkerName[] = "GestureHalWorker";
inline constexpr int kConnectAttempts = 100;

class GestureHal : public BnGestures {
 public:
  GestureHal();
  GestureHal(std::unique_ptr<NdkWrapper> ndk, std::unique_ptr<VudWrapper> vud);
  ~GestureHal() override;

  ndk::ScopedAStatus getSupportedGestures(std::vector<GestureType>* result) override;
  ndk::ScopedAStatus setEnabledGestures(const std::vector<GestureSubscription>& subs) override;
  ndk::ScopedAStatus setCallback(const std::shared_ptr<IGestureCallback>& callback) override;

  bool initialized() const { return initialized_; }

 private:
  enum class VudState { kDisconnected = 0, kConnecting = 1, kConnected = 2 };

  static void OnBinderDied(void* cookie);
  static int NdkCallback(int fd, int events, void* data);
  static void VudConnectionEventHandler(void* context, const vud::VudConnectionEvent& event);

  // The first connection (worker): completes start-up or gives up.
  void FirstConnect();
  vud::VudErr ConnectVud();
  // Brings the MCU's switch to what the subscriptions ask (one update at a
  // time; the stored value changes only when the MCU took it).
  vud::VudErr ApplyPetc(bool force = false);
  // Sends `enabled` (service lock not held); the answer's error.
  vud::VudErr SetPetcEnabled(bool enabled);
  bool DesiredPetcLocked() const;

  void InitializeSensors();
  ASensor const* FindOhgSensor();  // lock held
  bool RegisterSensorListener();
  void UnregisterSensorListenerLocked();
  bool HandleRegistrationFailure(const char* reason);  // lock held
  void DropQueueLocked();  // destroys the queue (if any) through the held manager
  void LooperThreadFunc();
  void HandleLooperCallback(int events);
  void HandleSingleSensorEvent(const ASensorEvent& event);
  void WakeLooper();

  const std::unique_ptr<NdkWrapper> ndk_;
  const std::unique_ptr<VudWrapper> vud_;
  std::mutex lock_;
  ASensorManager* sensor_manager_ = nullptr;
  ALooper* looper_ = nullptr;
  ASensorEventQueue* event_queue_ = nullptr;
  std::shared_ptr<IGestureCallback> callback_;
  AIBinder_DeathRecipient* death_recipient_ = nullptr;
  std::set<GestureType> supported_;
  std::map<GestureType, int32_t> enabled_;
  std::optional<int32_t> sensor_handle_;
  std::atomic<bool> initialized_{false};
  ASensorEvent last_event_{};
  bool has_last_event_ = false;
  std::thread looper_thread_;
  std::atomic<bool> running_{false};
  bool merge_five_into_one_ = false;
  VudState vud_state_ = VudState::kDisconnected;
  std::shared_ptr<vud::VudWorker> worker_;
  std::shared_ptr<vud::VudTransportClient> client_;
  uint32_t registry_handle_ = 0;
  vud::VudEventType::Listener* listener_ = nullptr;
  bool petc_enabled_ = false;  // what the MCU last took
  std::mutex petc_mutex_;      // one PETC update at a time
};

}  // namespace aidl::vendor::norvale_hathwick::gestures
