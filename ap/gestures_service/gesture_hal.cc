#include "gesture_hal.h"

#include <android/log.h>
#include <hardware_legacy/power.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <string>
#include <utility>

#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"

namespace aidl::vendor::norvale_hathwick::gestures {
namespace {

constexpr char kTag[] = "GestureHal";
constexpr char kPetcNode[] = "/algo/ohg";
constexpr char kPetcProperty[] = "petc_enabled";
constexpr int kQueueIdent = 1;
constexpr size_t kEventBatch = 16;
constexpr auto kResponseWait = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::seconds(1);
constexpr auto kWakeLockLimit = std::chrono::seconds(1);

#define GLOGE(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)
#define GLOGW(...) __android_log_print(ANDROID_LOG_WARN, kTag, __VA_ARGS__)
#define GLOGI(...) __android_log_print(ANDROID_LOG_INFO, kTag, __VA_ARGS__)

ndk::ScopedAStatus NotInitialized(const char* operation) {
  GLOGE("%s - HAL is not initialized.", operation);
  return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_STATE,
                                                          "HAL is not initialized.");
}

void Sleep(std::chrono::seconds duration) {
  pw::chrono::stl::SleepFor(
      std::chrono::duration_cast<pw::chrono::SystemClock::duration>(duration));
}

int64_t UptimeMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             pw::chrono::SystemClock::now().time_since_epoch())
      .count();
}

// The flag the wake-up's drain and its watchdog share: whichever sets it
// first lets the wake lock go.
struct WakeLockRelease {
  std::atomic<bool> released{false};
};

}  // namespace

GestureHal::GestureHal()
    : GestureHal(std::make_unique<ConcreteNdkWrapper>(), std::make_unique<ConcreteVudWrapper>()) {}

GestureHal::GestureHal(std::unique_ptr<NdkWrapper> ndk, std::unique_ptr<VudWrapper> vud)
    : ndk_(std::move(ndk)), vud_(std::move(vud)) {
  InitializeSensors();
  looper_ = ndk_->ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
  if (looper_ == nullptr) {
    GLOGE("Failed to prepare ALooper for sensor thread.");
    return;
  }
  running_ = true;
  vud::VudErr err = vud_->VudClientMgr_Init();
  if (err != vud::kErrNone) {
    GLOGE("Failed to initialize VUD client manager, err %d", err);
    running_ = false;
    return;
  }
  err = vud_->VudWorkMgr_CreateWorker(kWorkerName, &worker_);
  if (err != vud::kErrNone || worker_ == nullptr) {
    GLOGE("Failed to create VUD worker, err %d", err);
    running_ = false;
    return;
  }
  // The service registers at once; the connection (up to about 100 s when
  // the MCU does not answer) is made on the worker, and every call answers
  // "HAL is not initialized." until it is.
  worker_->Post([this] { FirstConnect(); });
}

GestureHal::~GestureHal() {
  running_ = false;
  // The worker first: the connection attempts end at their next check of
  // running, and nothing starts the looper thread after this.
  if (worker_ != nullptr) vud_->Worker_Stop(*worker_);
  if (looper_ != nullptr) ndk_->ALooper_wake(looper_);
  if (looper_thread_.joinable()) looper_thread_.join();
  {
    std::lock_guard lock(lock_);
    if (client_ != nullptr) {
      if (listener_ != nullptr) {
        vud_->Event_RemoveListener(vud_->TransportClient_GetConnectionEventType(*client_),
                                   listener_);
        listener_ = nullptr;
      }
      vud_->TransportClient_Disconnect(*client_);
      client_.reset();
    }
    vud_state_ = VudState::kDisconnected;
    if (death_recipient_ != nullptr) {
      ndk_->AIBinder_DeathRecipient_delete(death_recipient_);
      death_recipient_ = nullptr;
    }
    initialized_ = false;
  }
  worker_.reset();
  std::lock_guard lock(lock_);
  DropQueueLocked();
}

// --- interface ---

ndk::ScopedAStatus GestureHal::getSupportedGestures(std::vector<GestureType>* result) {
  if (!initialized_) return NotInitialized("getSupportedGestures");
  if (result == nullptr) {
    return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT,
                                                            "Nullable aidl_return");
  }
  // The sensor service may have come up after this one, while the looper
  // thread sleeps with nothing subscribed: look for it now.
  InitializeSensors();
  std::lock_guard lock(lock_);
  result->assign(supported_.begin(), supported_.end());
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus GestureHal::setEnabledGestures(const std::vector<GestureSubscription>& subs) {
  if (!initialized_) return NotInitialized("setEnabledGestures");
  InitializeSensors();  // as getSupportedGestures
  bool wake = false;
  {
    std::lock_guard lock(lock_);
    enabled_.clear();
    bool has_one = false;
    bool has_five = false;
    bool refused = false;
    for (const GestureSubscription& sub : subs) {
      if (supported_.count(sub.gesture) == 0) {
        enabled_.clear();
        GLOGE("setEnabledGestures - Gesture %d not supported.", static_cast<int>(sub.gesture));
        refused = true;
        break;
      }
      enabled_[sub.gesture] = sub.mode;
      has_one |= sub.gesture == GestureType::DOUBLE_PINCH;
      has_five |= sub.gesture == GestureType::DOUBLE_PINCH_PALM_UP;
    }
    if (!refused) merge_five_into_one_ = has_one && !has_five;
    wake = (!enabled_.empty() && event_queue_ == nullptr) ||
           (enabled_.empty() && event_queue_ != nullptr);
    if (refused) {
      if (wake) ndk_->ALooper_wake(looper_);  // stops listening, as the list is empty
      return ndk::ScopedAStatus::fromExceptionCodeWithMessage(
          EX_TRANSACTION_FAILED, "Attempted to enable unsupported gesture type.");
    }
  }
  if (wake) ndk_->ALooper_wake(looper_);
  if (ApplyPetc() != vud::kErrNone) {
    return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_TRANSACTION_FAILED,
                                                            "Failed to update PETC state");
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus GestureHal::setCallback(const std::shared_ptr<IGestureCallback>& callback) {
  if (!initialized_) return NotInitialized("setCallback");
  {
    std::lock_guard lock(lock_);
    if (callback == callback_) return ndk::ScopedAStatus::ok();
  }
  AIBinder_DeathRecipient* recipient = nullptr;
  if (callback != nullptr) {
    recipient = ndk_->AIBinder_DeathRecipient_new(OnBinderDied);
    ndk::SpAIBinder binder = callback->asBinder();
    const binder_status_t status = binder.get() == nullptr
                                       ? STATUS_UNEXPECTED_NULL
                                       : ndk_->AIBinder_linkToDeath(binder.get(), recipient, this);
    if (status != STATUS_OK) {
      GLOGE("setCallback - Registration failed: %d", status);
      ndk_->AIBinder_DeathRecipient_delete(recipient);
      return ndk::ScopedAStatus::fromStatus(status);
    }
  }
  std::lock_guard lock(lock_);
  if (death_recipient_ != nullptr) ndk_->AIBinder_DeathRecipient_delete(death_recipient_);
  callback_ = callback;
  death_recipient_ = recipient;
  return ndk::ScopedAStatus::ok();
}

void GestureHal::OnBinderDied(void* cookie) {
  auto* self = static_cast<GestureHal*>(cookie);
  GLOGW("GestureHal::OnBinderDied - Framework callback died.");
  ALooper* looper = nullptr;
  {
    std::lock_guard lock(self->lock_);
    self->callback_.reset();
    if (self->death_recipient_ != nullptr) {
      self->ndk_->AIBinder_DeathRecipient_delete(self->death_recipient_);
      self->death_recipient_ = nullptr;
    }
    // The queue is destroyed before it is forgotten: its samples would
    // otherwise keep arriving on the looper.
    self->DropQueueLocked();
    self->sensor_manager_ = nullptr;
    self->sensor_handle_.reset();
    GLOGI("Sensor resources invalidated.");
    looper = self->looper_;
  }
  if (looper != nullptr) self->ndk_->ALooper_wake(looper);
}

// --- the connection to the sensor framework ---

void GestureHal::FirstConnect() {
  if (ConnectVud() != vud::kErrNone || !running_) {
    running_ = false;
    return;
  }
  initialized_ = true;
  looper_thread_ = std::thread([this] { LooperThreadFunc(); });
  GLOGI("GestureHal initialized.");
}

vud::VudErr GestureHal::ConnectVud() {
  {
    std::lock_guard lock(lock_);
    if (vud_state_ != VudState::kDisconnected) {
      GLOGW("Connect called in non-disconnected state: %d", static_cast<int>(vud_state_));
      return vud::kErrNone;
    }
    vud_state_ = VudState::kConnecting;
  }
  auto fail = [this](vud::VudErr err) {
    std::lock_guard lock(lock_);
    vud_state_ = VudState::kDisconnected;
    return err;
  };
  int failed = 0;
  std::shared_ptr<vud::VudTransportClient> client;
  while (true) {
    if (!running_) return fail(vud::kErrCancelled);
    vud::VudErr err = vud_->VudTransportClient_Create(&client);
    if (err != vud::kErrNone || client == nullptr) {
      GLOGE("Failed to create VUD transport client, err %d", err);
      return fail(err != vud::kErrNone ? err : vud::kErrFailure);
    }
    err = vud_->TransportClient_Connect(*client);
    if (err == vud::kErrNone) break;
    ++failed;
    GLOGW("Failed to connect to VUD on attempt %d, err %d", failed, err);
    client.reset();
    if (failed >= kConnectAttempts) {
      GLOGE("Failed to connect to VUD after %d retries, giving up.", kConnectAttempts);
      return fail(err);
    }
    Sleep(kRetryPause);
  }
  {
    std::lock_guard lock(lock_);
    client_ = client;
    vud_state_ = VudState::kConnected;
    GLOGI("Successfully connected to VUD after %d retries.", failed);
    const vud::VudErr err =
        vud_->Event_AddListener(vud_->TransportClient_GetConnectionEventType(*client_), worker_,
                                VudConnectionEventHandler, this, &listener_);
    if (err != vud::kErrNone) {
      GLOGE("Failed to add connection listener, err %d", err);
      if (listener_ != nullptr) {
        vud_->Event_RemoveListener(vud_->TransportClient_GetConnectionEventType(*client_),
                                   listener_);
        listener_ = nullptr;
      }
      vud_->TransportClient_Disconnect(*client_);
      client_.reset();
      vud_state_ = VudState::kDisconnected;
      return err;
    }
    GLOGI("Applying petc_enabled state on VUD connect/reconnect.");
  }
  if (ApplyPetc(/*force=*/true) != vud::kErrNone) {
    GLOGW("Failed to set initial PETC state on connect. This may recover.");
  }
  return vud::kErrNone;
}

void GestureHal::VudConnectionEventHandler(void* context, const vud::VudConnectionEvent& event) {
  auto* self = static_cast<GestureHal*>(context);
  {
    std::lock_guard lock(self->lock_);
    if (event.connected) {
      GLOGW("Unexpected VUD transport connected event received.");
      return;
    }
    GLOGW("VUD transport disconnected. Attempting to reconnect...");
    self->registry_handle_ = 0;
    if (self->client_ != nullptr) {
      if (self->listener_ != nullptr) {
        self->vud_->Event_RemoveListener(
            self->vud_->TransportClient_GetConnectionEventType(*self->client_), self->listener_);
        self->listener_ = nullptr;
      }
      self->vud_->TransportClient_Disconnect(*self->client_);
      self->client_.reset();
    }
    self->vud_state_ = VudState::kDisconnected;
  }
  self->ConnectVud();
}

bool GestureHal::DesiredPetcLocked() const {
  return !enabled_.empty() &&
         std::all_of(enabled_.begin(), enabled_.end(), [](const auto& e) { return e.second == 1; });
}

vud::VudErr GestureHal::ApplyPetc(bool force) {
  std::lock_guard petc(petc_mutex_);
  bool desired = false;
  {
    std::lock_guard lock(lock_);
    desired = DesiredPetcLocked();
    if (!force && desired == petc_enabled_) return vud::kErrNone;
  }
  const vud::VudErr err = SetPetcEnabled(desired);
  if (err == vud::kErrNone) {
    std::lock_guard lock(lock_);
    petc_enabled_ = desired;
  }
  return err;
}

vud::VudErr GestureHal::SetPetcEnabled(bool enabled) {
  std::shared_ptr<vud::VudTransportClient> client;
  uint32_t handle = 0;
  {
    std::lock_guard lock(lock_);
    client = client_;
    handle = registry_handle_;
  }
  if (client == nullptr) {
    GLOGW("SetPetcEnabled - VUD transport client is not connected.");
    return vud::kErrInvalidState;
  }
  if (handle == 0) {
    const vud::VudErr err = vud_->VudClientGetServer(*client, vud::kVudRegistryServerUuid, &handle);
    if (err != vud::kErrNone) {
      GLOGE("Failed to get registry server handle, err %d", err);
      return err;
    }
    std::lock_guard lock(lock_);
    if (client_ == client) registry_handle_ = handle;  // until the next disconnection
  }
  const char* value = enabled ? "1" : "0";
  GLOGI("Setting %s/%s to %s", kPetcNode, kPetcProperty, value);
  vud::VudReqSyncCallback callback;
  vud::VudErr err = vud_->TransportClient_SendRequest(
      *client, handle, vud::VudRegistrySetRequest{kPetcNode, kPetcProperty, value}, callback);
  if (err != vud::kErrNone) {
    GLOGE("Failed to send petc_enabled set request, err %d", err);
    return err;
  }
  callback.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kResponseWait));
  err = callback.err();  // a time-out without answer: kErrTimeout
  if (err != vud::kErrNone) {
    GLOGE("Received error for petc_enabled set request, err %d", err);
    return err;
  }
  GLOGI("Successfully set petc_enabled.");
  return vud::kErrNone;
}

// --- the sensor ---

void GestureHal::InitializeSensors() {
  std::lock_guard lock(lock_);
  if (sensor_manager_ != nullptr) return;
  sensor_manager_ = ndk_->ASensorManager_getInstanceForPackage(kSensorPackage);
  if (sensor_manager_ == nullptr) {
    GLOGE("Failed to get ASensorManager");
    return;
  }
  if (FindOhgSensor() == nullptr) {
    GLOGW("No gesture sensors found matching type.");
    return;
  }
  supported_.insert(GestureType::WRIST_TURN);
  supported_.insert(GestureType::DOUBLE_PINCH);
  supported_.insert(GestureType::DOUBLE_PINCH_PALM_UP);
  GLOGI("Initialized with %zu supported gesture sensors.", supported_.size());
}

ASensor const* GestureHal::FindOhgSensor() {
  if (sensor_manager_ == nullptr) {
    GLOGE("FindOhgSensor - sensor_manager_ is NULL");
    return nullptr;
  }
  ASensorList list = nullptr;
  const int count = std::max(0, ndk_->ASensorManager_getSensorList(sensor_manager_, &list));
  auto right = [this](ASensor const* sensor) {
    const char* type = ndk_->ASensor_getStringType(sensor);
    return type != nullptr && std::strcmp(type, kGestureSensorType) == 0 &&
           ndk_->ASensor_isWakeUpSensor(sensor);
  };
  if (sensor_handle_.has_value()) {
    for (int i = 0; i < count; ++i) {
      if (ndk_->ASensor_getHandle(list[i]) != *sensor_handle_) continue;
      if (right(list[i])) return list[i];
      const char* type = ndk_->ASensor_getStringType(list[i]);
      GLOGW(
          "Found matching sensor handle %d but with wrong type '%s' or it's not a wake-up "
          "sensor. Stale handle detected.",
          *sensor_handle_, type != nullptr ? type : "");
      break;
    }
    GLOGW("Could not find gesture sensor with handle %d. Will rescan by type.", *sensor_handle_);
  }
  for (int i = 0; i < count; ++i) {
    if (!right(list[i])) continue;
    const int handle = ndk_->ASensor_getHandle(list[i]);
    if (sensor_handle_ == handle) return list[i];
    GLOGI("Found gesture sensor with new handle %d, type: %s", handle,
          ndk_->ASensor_getStringType(list[i]));
    sensor_handle_ = handle;
    return list[i];
  }
  if (sensor_handle_.has_value()) {
    GLOGE("Gesture sensor has disappeared.");
    sensor_handle_.reset();
  }
  return nullptr;
}

bool GestureHal::HandleRegistrationFailure(const char* reason) {
  GLOGE("%s", reason);
  if (event_queue_ != nullptr) {
    if (sensor_manager_ != nullptr) {
      ndk_->ASensorManager_destroyEventQueue(sensor_manager_, event_queue_);
    } else {
      GLOGE("HandleRegistrationFailure - sensor_manager_ is NULL, cannot destroy event queue.");
    }
  }
  event_queue_ = nullptr;
  return false;
}

bool GestureHal::RegisterSensorListener() {
  std::lock_guard lock(lock_);
  if (enabled_.empty()) {
    GLOGI("RegisterSensorListener: Registration aborted, no gestures currently desired.");
    return true;
  }
  if (event_queue_ != nullptr) return true;
  if (looper_ == nullptr) return HandleRegistrationFailure("Looper is not initialized");
  ASensorManager* manager = ndk_->ASensorManager_getInstanceForPackage(kSensorPackage);
  if (manager == nullptr) {
    return HandleRegistrationFailure("ASensorManager instance is NULL during registration");
  }
  if (manager != sensor_manager_) {
    GLOGI("Sensor manager instance changed. Resetting queue.");
    sensor_manager_ = manager;
    event_queue_ = nullptr;
    sensor_handle_.reset();
  }
  event_queue_ =
      ndk_->ASensorManager_createEventQueue(manager, looper_, kQueueIdent, NdkCallback, this);
  if (event_queue_ == nullptr) return HandleRegistrationFailure("Failed to create event queue");
  ASensor const* sensor = FindOhgSensor();
  if (sensor == nullptr) return HandleRegistrationFailure("Failed to find OHG sensor");
  if (ndk_->ASensorEventQueue_enableSensor(event_queue_, sensor) < 0) {
    GLOGW("Failed to enable sensor, attempting to rediscover.");
    sensor_handle_.reset();
    sensor = FindOhgSensor();
    if (sensor == nullptr) {
      return HandleRegistrationFailure("Failed to find OHG sensor on second attempt.");
    }
    if (ndk_->ASensorEventQueue_enableSensor(event_queue_, sensor) < 0) {
      return HandleRegistrationFailure("Failed to enable sensor on second attempt.");
    }
    GLOGI("Successfully enabled sensor on second attempt.");
  }
  if (ndk_->ASensorEventQueue_setEventRate(event_queue_, sensor,
                                           ndk_->ASensor_getMinDelay(sensor)) < 0) {
    GLOGW("Failed to set event rate");
  }
  return true;
}

void GestureHal::UnregisterSensorListenerLocked() {
  if (!enabled_.empty()) {
    GLOGI("UnregisterSensorListener: Unregistration aborted, gestures are now desired.");
    return;
  }
  if (event_queue_ == nullptr) return;
  const bool service_up = ndk_->AServiceManager_checkService(kSensorServiceInstance);
  if (service_up && ndk_->ASensorManager_getInstanceForPackage(kSensorPackage) == sensor_manager_) {
    if (ASensor const* sensor = FindOhgSensor()) {
      ndk_->ASensorEventQueue_disableSensor(event_queue_, sensor);
    }
    ndk_->ASensorManager_destroyEventQueue(sensor_manager_, event_queue_);
    event_queue_ = nullptr;
    ndk_->ALooper_wake(looper_);
    return;
  }
  GLOGW(service_up ? "UnregisterSensorListener - Sensor manager instance changed. Old queue is "
                     "already invalid."
                   : "UnregisterSensorListener - Sensor service is dead. Skipping explicit "
                     "unregistration.");
  DropQueueLocked();
  sensor_manager_ = nullptr;
  sensor_handle_.reset();
  GLOGI("Sensor resources invalidated.");
  ndk_->ALooper_wake(looper_);
}

void GestureHal::DropQueueLocked() {
  // A queue of a sensor service that ended is let go through the manager
  // it came from: its descriptor leaves the looper and it is freed (its
  // service can no longer be told).
  if (event_queue_ != nullptr && sensor_manager_ != nullptr) {
    ndk_->ASensorManager_destroyEventQueue(sensor_manager_, event_queue_);
  }
  event_queue_ = nullptr;
}

void GestureHal::LooperThreadFunc() {
  while (running_) {
    if (ndk_->AServiceManager_checkService(kSensorServiceInstance)) {
      // A service that restarted before this thread looked is another
      // instance: what was held belongs to the one that ended.
      ASensorManager* current = ndk_->ASensorManager_getInstanceForPackage(kSensorPackage);
      bool held = false;
      {
        std::lock_guard lock(lock_);
        if (sensor_manager_ != nullptr && current != nullptr && current != sensor_manager_) {
          DropQueueLocked();
          sensor_manager_ = nullptr;
          sensor_handle_.reset();
          GLOGI("Sensor resources invalidated.");
        }
        held = sensor_manager_ != nullptr;
      }
      if (!held) InitializeSensors();
      bool desired = false;
      bool registered = false;
      {
        std::lock_guard lock(lock_);
        desired = !enabled_.empty();
        registered = event_queue_ != nullptr;
      }
      bool failed = false;
      if (desired && !registered) {
        if (!RegisterSensorListener()) {
          GLOGW("Failed to register sensor listener. Will retry automatically.");
          failed = true;
        }
      } else if (!desired && registered) {
        std::lock_guard lock(lock_);
        UnregisterSensorListenerLocked();
      }
      {
        std::lock_guard lock(lock_);
        desired = !enabled_.empty();
        registered = event_queue_ != nullptr;
      }
      if (!running_) break;
      // A queue dropped since it was made (the client died meanwhile) is
      // made again at once: only a failed registration waits for its retry.
      if (desired && !registered && !failed) continue;
      // A retry of the registration once a second: the looper's own time-out
      // is on the host's clock, so the pause is a wait on the program's clock
      // followed by a poll that does not block.
      int result = 0;
      if (desired && !registered) {
        Sleep(kRetryPause);
        result = ndk_->ALooper_pollOnce(0);
      } else {
        result = ndk_->ALooper_pollOnce(-1);
      }
      if (result == ALOOPER_POLL_ERROR) {
        GLOGE("ALooper_pollOnce failed with result: %d", result);
        Sleep(kRetryPause);
      }
    } else {
      bool desired = false;
      {
        std::lock_guard lock(lock_);
        if (sensor_manager_ != nullptr) {
          DropQueueLocked();
          sensor_manager_ = nullptr;
          sensor_handle_.reset();
          GLOGI("Sensor resources invalidated.");
        }
        desired = !enabled_.empty();
      }
      if (!running_) break;
      if (desired) {
        Sleep(kRetryPause);
      } else {
        ndk_->ALooper_pollOnce(-1);
      }
    }
  }
}

int GestureHal::NdkCallback(int /*fd*/, int events, void* data) {
  static_cast<GestureHal*>(data)->HandleLooperCallback(events);
  return 1;
}

void GestureHal::HandleLooperCallback(int events) {
  if ((events & ALOOPER_EVENT_INPUT) == 0) {
    GLOGW("unexpected events: %d", events);
    return;
  }
  acquire_wake_lock(PARTIAL_WAKE_LOCK, kWakeLockName);
  auto release = std::make_shared<WakeLockRelease>();
  std::thread([release] {
    Sleep(kWakeLockLimit);
    if (!release->released.exchange(true)) {
      GLOGE("Wakelock timeout reached! Forcing release. Potential hang in event loop.");
      release_wake_lock(kWakeLockName);
    }
  }).detach();
  ASensorEvent batch[kEventBatch];
  while (true) {
    ssize_t n = 0;
    {
      std::lock_guard lock(lock_);
      if (event_queue_ == nullptr) {
        GLOGE("Sensor event queue is null, exiting.");
        break;
      }
      n = ndk_->ASensorEventQueue_getEvents(event_queue_, batch, kEventBatch);
    }
    if (n < 1) break;
    for (ssize_t i = 0; i < n; ++i) HandleSingleSensorEvent(batch[i]);
  }
  if (!release->released.exchange(true)) release_wake_lock(kWakeLockName);
}

void GestureHal::HandleSingleSensorEvent(const ASensorEvent& event) {
  std::shared_ptr<IGestureCallback> callback;
  int gesture = 0;
  bool screen_on = false;
  int64_t timestamp = 0;
  int32_t mode = 0;
  {
    std::lock_guard lock(lock_);
    if (has_last_event_ && event.timestamp == last_event_.timestamp) {
      GLOGW("Received duplicate timestamp %" PRId64 ", dropping.", event.timestamp);
      return;
    }
    if (!sensor_handle_.has_value() || event.sensor != *sensor_handle_) return;
    gesture = static_cast<int>(event.data[0]);
    if (merge_five_into_one_ && gesture == 5) gesture = 1;
    if (gesture < 1 || gesture > 5) {
      GLOGW("Unknown gesture value from sensor: %d", gesture);
      return;
    }
    screen_on = static_cast<int>(event.data[1]) != 0;
    timestamp = std::max<int64_t>(0, UptimeMs() - 500);
    GLOGI("Received sensor event: gesture=%d, screen_on=%d, timestamp=%" PRId64, gesture,
          screen_on ? 1 : 0, timestamp);
    if (callback_ == nullptr) {
      GLOGW("HandleSingleSensorEvent - No callback set, dropping event and disabling sensor.");
      UnregisterSensorListenerLocked();
      return;
    }
    last_event_ = event;
    has_last_event_ = true;
    auto it = enabled_.find(static_cast<GestureType>(gesture));
    if (it == enabled_.end()) {
      // (logged below, without the lock)
      mode = -1;
    } else {
      mode = it->second;
    }
    callback = callback_;
  }
  if (mode == -1) {
    GLOGI("Gesture event %d not enabled, dropping.", gesture);
    return;
  }
  if (mode == 1 && !screen_on) {
    GLOGI("Dropping gesture event %d because screen is off.", gesture);
    return;
  }
  GLOGI("Dispatching gesture event %d to framework.", gesture);
  GestureEvent out;
  out.timestampMs = timestamp;
  out.gesture = static_cast<GestureType>(gesture);
  out.screenOn = screen_on;
  const ndk::ScopedAStatus status = callback->onGestureDetected(out);
  if (status.isOk()) {
    GLOGI("Successfully dispatched gesture event %d to framework.", gesture);
  } else {
    GLOGE("Failed to send gesture event to framework: %s", status.getDescription().c_str());
  }
}

}  // namespace aidl::vendor::norvale_hathwick::gestures
