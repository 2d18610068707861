#pragma once

// The WLAN data client of one SIM slot: its binding to the slot's IWLAN
// data service, the callback objects given to the service, and the event
// queue that the slot's event thread delivers to Java.

#include <aidl/android/hardware/radio/RadioResponseInfo.h>
#include <aidl/android/hardware/radio/data/DataProfileInfo.h>
#include <aidl/android/hardware/radio/data/SetupDataCallResult.h>
#include <aidl/vendor/ovt/hardware/iwlan/BnIWlanIndication.h>
#include <aidl/vendor/ovt/hardware/iwlan/BnIWlanResponse.h>
#include <aidl/vendor/ovt/hardware/iwlan/IIWlan.h>
#include <jni.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace iwlan_jni {

namespace iwlan = ::aidl::vendor::ovt::hardware::iwlan;
namespace data = ::aidl::android::hardware::radio::data;
namespace radio = ::aidl::android::hardware::radio;

inline constexpr int kSlots = 2;
inline constexpr int kBindTimeoutSeconds = 10;

enum EventType : int32_t {
  kServiceDied = 0,
  kModemSupportNotPresent = 1,
  kAcknowledgeRequest = 2,
  kDataRegistrationStateChange = 3,
  kDataCallListChanged = 4,
  kQualifiedNetworksChange = 5,
  kUnthrottleApn = 6,
  kSetupDataCallResponse = 7,
  kDeactivateDataCallResponse = 8,
  kGetDataCallListResponse = 9,
  kGetDataRegistrationStateResponse = 10,
  kGetAllQualifiedNetworksResponse = 11,
};

struct CallbackEvent {
  int32_t serial = 0;
  int32_t type = 0;
  iwlan::IWlanResponseInfo iwlanResponseInfo;
  iwlan::IWlanDataRegStateResult regResult;
  data::DataProfileInfo dataProfile;
  radio::RadioResponseInfo radioResponseInfo;
  data::SetupDataCallResult setupResult;
  int32_t indicationType = 0;
  int32_t slot = 0;
  std::vector<data::SetupDataCallResult> results;
  std::vector<iwlan::QualifiedNetworks> networks;
};

class AidlClient;

struct DeathCookie {
  AidlClient* client;
  int32_t slot;
};

class AidlClient {
 public:
  AidlClient(int32_t slot, JavaVM* vm) : slot_(slot), vm_(vm) {}
  virtual ~AidlClient();

  int32_t slot() const { return slot_; }
  // Whether the event thread runs (it uses this object until the process
  // ends).
  bool threadStarted() {
    std::lock_guard lock(wake_mutex_);
    return thread_started_;
  }
  // Starts the event thread (once) and binds with the time-out.
  void initialize();
  void bindToServiceWithTimeout(int seconds);
  void deinitialize();
  // The service now held (or null).
  std::shared_ptr<iwlan::IIWlan> service();
  void pushEv(const CallbackEvent& event);

 private:
  void setupService();
  static void deathCallback(void* cookie);
  void jniMainThread();
  void handleEvents();
  void handleEvent(const CallbackEvent& event);
  void handleServiceDeath(int32_t slot);
  JNIEnv* isThreadAttached();

  const int32_t slot_;
  std::mutex service_mutex_;
  std::shared_ptr<iwlan::IIWlan> service_;
  std::shared_ptr<iwlan::IIWlanIndication> indication_;
  std::shared_ptr<iwlan::IIWlanResponse> response_;
  AIBinder_DeathRecipient* death_recipient_ = nullptr;
  DeathCookie* death_cookie_ = nullptr;
  JavaVM* vm_;
  std::mutex wake_mutex_;
  std::mutex queue_mutex_;
  std::condition_variable cv_;
  std::deque<CallbackEvent> queue_;
  bool thread_started_ = false;
};

// The library's Java classes (global references, or null).
jclass CallbackClass();
jclass ParcelClass();

}  // namespace iwlan_jni
