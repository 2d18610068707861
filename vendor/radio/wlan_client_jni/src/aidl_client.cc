/*
 * Binds to the IWLAN service of one slot and carries its callbacks to Java. The callback objects
 * copy their arguments into a CallbackEvent and pushEv() queues it; a worker thread takes the
 * events in order, attaches itself to the VM, calls the Java method of that event and detaches.
 * The death of the service travels through the same queue, so unlinking, telling Java and binding
 * again happen on the worker and in order with the other events. service_mutex_ guards the binder
 * objects and queue_mutex_ the queue.
 */
#include "aidl_client.h"

#include <android/binder_manager.h>
#include <android/binder_parcel_jni.h>
#include <android/log.h>

#include <string>
#include <thread>

#include "pw_chrono_stl/time_source.h"

#define LOG_TAG "IWlanJni"
#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, __VA_ARGS__)
#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, LOG_TAG, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, __VA_ARGS__)

namespace iwlan_jni {

namespace {

using ndk::ScopedAStatus;

// The callback objects given to the service: each call becomes an event.
class IWlanServiceResponse : public iwlan::BnIWlanResponse {
 public:
  // The client is borrowed, not owned, so it has to outlive the calls that arrive through this
  // object.
  IWlanServiceResponse(AidlClient* client, int32_t slot) : client_(client), slot_(slot) {}
  ScopedAStatus acknowledgeRequest(int32_t serial) override {
    CallbackEvent ev = New(kAcknowledgeRequest);
    ev.serial = serial;
    return Push(ev);
  }
  ScopedAStatus setupDataCallResponse(const iwlan::IWlanResponseInfo& info,
                                      const data::SetupDataCallResult& result) override {
    CallbackEvent ev = New(kSetupDataCallResponse);
    // This answer is turned into the radio HAL's response type, as is the one for the data call
    // list; the other answers keep the IWLAN type. handleEvent() parcels the field that was filled
    // here, so both places have to change together.
    ev.radioResponseInfo = {static_cast<radio::RadioResponseType>(info.type), info.serial,
                            static_cast<radio::RadioError>(info.error)};
    ev.setupResult = result;
    return Push(ev);
  }
  ScopedAStatus deactivateDataCallResponse(const iwlan::IWlanResponseInfo& info) override {
    CallbackEvent ev = New(kDeactivateDataCallResponse);
    ev.iwlanResponseInfo = info;
    return Push(ev);
  }
  ScopedAStatus getDataCallListResponse(
      const iwlan::IWlanResponseInfo& info,
      const std::vector<data::SetupDataCallResult>& results) override {
    CallbackEvent ev = New(kGetDataCallListResponse);
    ev.radioResponseInfo = {static_cast<radio::RadioResponseType>(info.type), info.serial,
                            static_cast<radio::RadioError>(info.error)};
    ev.results = results;
    return Push(ev);
  }
  ScopedAStatus getDataRegistrationStateResponse(
      const iwlan::IWlanResponseInfo& info, const iwlan::IWlanDataRegStateResult& reg) override {
    CallbackEvent ev = New(kGetDataRegistrationStateResponse);
    ev.iwlanResponseInfo = info;
    ev.regResult = reg;
    return Push(ev);
  }
  ScopedAStatus getAllQualifiedNetworksResponse(
      const iwlan::IWlanResponseInfo& info,
      const std::vector<iwlan::QualifiedNetworks>& networks) override {
    CallbackEvent ev = New(kGetAllQualifiedNetworksResponse);
    ev.iwlanResponseInfo = info;
    ev.networks = networks;
    return Push(ev);
  }

 private:
  // Sets just the type and the slot. Each callback fills the fields its event needs, and
  // handleEvent() must read no others for that type.
  CallbackEvent New(int32_t type) const {
    CallbackEvent ev;
    ev.type = type;
    ev.slot = slot_;
    return ev;
  }
  // The service gets ok as soon as the event is queued, which says nothing about whether Java has
  // received it. The event holds copies because the arguments end with the binder call, while the
  // worker reads them later.
  ScopedAStatus Push(const CallbackEvent& ev) {
    client_->pushEv(ev);
    return ScopedAStatus::ok();
  }
  AidlClient* client_;
  int32_t slot_;
};

// Calls the service makes unasked take the same path as responses. They have no serial; two of
// them carry an indication type instead.
class IWlanServiceIndication : public iwlan::BnIWlanIndication {
 public:
  IWlanServiceIndication(AidlClient* client, int32_t slot) : client_(client), slot_(slot) {}
  ScopedAStatus modemSupportNotPresent() override { return Push(New(kModemSupportNotPresent)); }
  ScopedAStatus dataRegistrationStateChangeIndication() override {
    return Push(New(kDataRegistrationStateChange));
  }
  ScopedAStatus dataCallListChanged(int32_t type,
                                    const std::vector<data::SetupDataCallResult>& list) override {
    CallbackEvent ev = New(kDataCallListChanged);
    ev.indicationType = type;
    ev.results = list;
    return Push(ev);
  }
  ScopedAStatus qualifiedNetworksChangeIndication(
      const std::vector<iwlan::QualifiedNetworks>& networks) override {
    CallbackEvent ev = New(kQualifiedNetworksChange);
    ev.networks = networks;
    return Push(ev);
  }
  ScopedAStatus unthrottleApn(int32_t type, const data::DataProfileInfo& profile) override {
    CallbackEvent ev = New(kUnthrottleApn);
    ev.indicationType = type;
    ev.dataProfile = profile;
    return Push(ev);
  }

 private:
  CallbackEvent New(int32_t type) const {
    CallbackEvent ev;
    ev.type = type;
    ev.slot = slot_;
    return ev;
  }
  ScopedAStatus Push(const CallbackEvent& ev) {
    client_->pushEv(ev);
    return ScopedAStatus::ok();
  }
  AidlClient* client_;
  int32_t slot_;
};

// Java arguments of one event: parcels first built, then the call.
class JavaCall {
 public:
  explicit JavaCall(JNIEnv* env) : env_(env) {}
  // The worker has no Java frame whose return would free local references, so they are released
  // here. This must happen while the thread is still attached, which is why callers put the object
  // in an inner block.
  ~JavaCall() {
    for (jobject ref : refs_) env_->DeleteLocalRef(ref);
  }
  template <typename P>
  jobject Parcel(const P& parcelable) {
    jobject parcel = NewParcel();
    if (parcel == nullptr) return nullptr;
    // The native view belongs to the Java parcel; nothing to free here.
    AParcel* view = AParcel_fromJavaParcel(env_, parcel);
    binder_status_t status = view ? parcelable.writeToParcel(view) : STATUS_BAD_VALUE;
    // A failed write is logged but the parcel is still handed on, so Java gets its call with the
    // other arguments intact.
    if (status != STATUS_OK) LOGE("Write to Parcel Failed, error : [%d]", status);
    // Writing leaves the position at the end; without the rewind Java would start reading behind
    // the data.
    if (view) AParcel_setDataPosition(view, 0);
    return parcel;
  }
  template <typename P>
  jobjectArray Array(const std::vector<P>& list) {
    jclass cls = ParcelClass();
    if (cls == nullptr) {
      LOGD("Failed to get Parcel class");
      return nullptr;
    }
    // An empty list becomes an array of length 0, not null.
    jobjectArray array = env_->NewObjectArray(static_cast<jsize>(list.size()), cls, nullptr);
    if (array == nullptr) return nullptr;
    refs_.push_back(array);
    for (size_t i = 0; i < list.size(); ++i) {
      // An element whose parcel could not be made stays null. The references all live until the
      // JavaCall ends: a list of 3 holds 3 parcels and the array, 4 in all.
      env_->SetObjectArrayElement(array, static_cast<jsize>(i), Parcel(list[i]));
    }
    return array;
  }
  // The callback object (no constructor run) when the method exists.
  jobject Target(const char* name, const char* signature, jmethodID* method) {
    LOGD("getJavaCallbackClass start");
    jclass cls = CallbackClass();
    *method = cls ? env_->GetMethodID(cls, name, signature) : nullptr;
    // A failed lookup leaves a Java exception pending, and few JNI calls are allowed in that
    // state. Clearing it makes a missing method a skipped event.
    if (*method == nullptr) env_->ExceptionClear();
    LOGD("getJavaCallbackClass End midIs[%d]", *method != nullptr ? 1 : 0);
    if (*method == nullptr) return nullptr;
    jobject object = env_->AllocObject(cls);
    if (object) refs_.push_back(object);
    return object;
  }

 private:
  jobject NewParcel() {
    jclass cls = ParcelClass();
    if (cls == nullptr) {
      LOGD("Failed to get Parcel class");
      return nullptr;
    }
    jmethodID obtain = env_->GetStaticMethodID(cls, "obtain", "()Landroid/os/Parcel;");
    if (obtain == nullptr) {
      env_->ExceptionClear();
      return nullptr;
    }
    jobject parcel = env_->CallStaticObjectMethod(cls, obtain);
    // A returned object cannot be relied on while an exception is pending, so this is checked
    // before the result is used.
    if (env_->ExceptionCheck()) {
      env_->ExceptionClear();
      return nullptr;
    }
    if (parcel) refs_.push_back(parcel);
    return parcel;
  }
  JNIEnv* env_;
  std::vector<jobject> refs_;
};

}  // namespace

AidlClient::~AidlClient() { deinitialize(); }

// Hands out a counted copy, so the proxy stays valid for the caller even if the binding is dropped
// meanwhile. Null means not bound.
std::shared_ptr<iwlan::IIWlan> AidlClient::service() {
  std::lock_guard lock(service_mutex_);
  return service_;
}

void AidlClient::initialize() {
  {
    std::lock_guard lock(wake_mutex_);
    // The worker is started once and its loop has no exit, so a later initialize() finds it
    // running and only binds again.
    if (!thread_started_) {
      thread_started_ = true;
      std::thread([this] { jniMainThread(); }).detach();
    }
  }
  // Binding runs on the caller's thread and can hold it for the whole timeout.
  bindToServiceWithTimeout(kBindTimeoutSeconds);
}

// Looks for the service once a second and tests the time after each look, so even a timeout of 0
// gives one try. With 3 seconds the looks come at about 0, 1, 2 and 3 s, and the fourth failure
// gives up. An existing binding is left as it is.
void AidlClient::bindToServiceWithTimeout(int seconds) {
  // Slots count from 0 here but from 1 in the published name: slot_ 0 looks for "/slot1" and 1 for
  // "/slot2".
  const std::string name =
      std::string(iwlan::IIWlan::descriptor) + (slot_ == 0 ? "/slot1" : "/slot2");
  if (service()) return;
  const auto start = pw::chrono::SystemClock::now();
  for (;;) {
    ndk::SpAIBinder binder(AServiceManager_checkService(name.c_str()));
    if (binder.get() != nullptr) {
      auto found = iwlan::IIWlan::fromBinder(binder);
      std::lock_guard lock(service_mutex_);
      service_ = found;
    }
    // Tests the typed proxy and not the binder, because fromBinder() gives null for an object of
    // another interface; the loop then goes on looking.
    if (service()) {
      setupService();
      LOGI("Successfully bound to AIDL service for slot %d", slot_);
      return;
    }
    if (pw::chrono::SystemClock::now() - start >= std::chrono::seconds(seconds)) {
      LOGE("Timeout (%d seconds) while waiting for AIDL service for slot %d", seconds, slot_);
      // Giving up clears what an earlier binding left behind. Nothing tries again until
      // initialize() is called.
      deinitialize();
      return;
    }
    pw::chrono::stl::SleepFor(std::chrono::seconds(1));
  }
}

void AidlClient::setupService() {
  auto response = ndk::SharedRefBase::make<IWlanServiceResponse>(this, slot_);
  auto indication = ndk::SharedRefBase::make<IWlanServiceIndication>(this, slot_);
  std::shared_ptr<iwlan::IIWlan> service;
  {
    std::lock_guard lock(service_mutex_);
    response_ = response;
    indication_ = indication;
    // After a death the old cookie and recipient are still here, since handleServiceDeath() drops
    // only service_; they are replaced for the new binding.
    delete death_cookie_;
    death_cookie_ = new DeathCookie{this, slot_};
    if (death_recipient_) AIBinder_DeathRecipient_delete(death_recipient_);
    death_recipient_ = AIBinder_DeathRecipient_new(&AidlClient::deathCallback);
    // Linked before the callbacks are registered, so a service that dies during registration is
    // still reported.
    AIBinder_linkToDeath(service_->asBinder().get(), death_recipient_, death_cookie_);
    service = service_;
  }
  // Called on the local copy with the mutex released, so a slow service does not block others that
  // ask for service().
  service->setResponseFunctions(response, indication);
}

// Only queues the death. Unlinking and binding again need service_mutex_ and may take seconds, so
// they are left to the worker.
void AidlClient::deathCallback(void* cookie) {
  auto* c = static_cast<DeathCookie*>(cookie);
  CallbackEvent ev;
  ev.type = kServiceDied;
  ev.slot = c->slot;
  c->client->pushEv(ev);
}

// Can be called in any state, also twice or when never bound: each step checks for null or accepts
// it, and the raw pointers are nulled afterwards.
void AidlClient::deinitialize() {
  LOGE("Deinitializing AidlClient for slot %d", slot_);
  std::lock_guard lock(service_mutex_);
  if (service_) {
    if (death_recipient_) {
      // Unlinking needs the binder, the recipient and the cookie, so it comes before any of them
      // is released.
      AIBinder_unlinkToDeath(service_->asBinder().get(), death_recipient_, death_cookie_);
    }
    service_.reset();
  }
  delete death_cookie_;
  death_cookie_ = nullptr;
  indication_.reset();
  response_.reset();
  if (death_recipient_) {
    AIBinder_DeathRecipient_delete(death_recipient_);
    death_recipient_ = nullptr;
  }
}

void AidlClient::pushEv(const CallbackEvent& event) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(event);
  }
  // Notified after the lock is released, so the woken worker does not run straight into a held
  // mutex.
  cv_.notify_all();
}

void AidlClient::jniMainThread() {
  for (;;) {
    // Drains the queue before the first wait, so events queued before the thread ran are handled
    // too. The lock taken below ends with each turn, which lets handleEvents() take it again.
    handleEvents();
    std::unique_lock lock(queue_mutex_);
    // The condition is checked under the lock, so an event pushed just before the wait is not
    // missed and a spurious wakeup is ignored.
    cv_.wait(lock, [&] { return !queue_.empty(); });
    LOGD("new aidl event arrived");
  }
}

void AidlClient::handleEvents() {
  std::unique_lock lock(queue_mutex_);
  while (!queue_.empty()) {
    CallbackEvent ev = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while the event is handled: a Java call or a new binding can take long, and binder
    // threads must be able to queue meanwhile. The event was moved out first, so it no longer
    // depends on the queue.
    lock.unlock();
    handleEvent(ev);
    lock.lock();
  }
}

// Despite its name this attaches the thread when needed and returns its environment, or null if
// there is no VM or attaching fails. Callers detach when done, so the next event attaches afresh.
JNIEnv* AidlClient::isThreadAttached() {
  LOGD("isThreadAttached start");
  if (vm_ == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  jint result = vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (result == JNI_EDETACHED) {
    LOGD("jni detached");
    if (vm_->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
      LOGE("Failed to attach jni");
      return nullptr;
    }
    return env;
  }
  if (result != JNI_OK) {
    LOGE("JNI ERROR, %d", result);
    return nullptr;
  }
  LOGD("jni attached");
  return env;
}

void AidlClient::handleServiceDeath(int32_t slot) {
  LOGD("handleServiceDeath");
  {
    std::lock_guard lock(service_mutex_);
    if (service_ && death_recipient_) {
      AIBinder_unlinkToDeath(service_->asBinder().get(), death_recipient_, death_cookie_);
    }
    // Without this reset bindToServiceWithTimeout() would see a binding, return at once and keep
    // the dead service.
    service_.reset();
  }
  if (JNIEnv* env = isThreadAttached()) {
    LOGD("handleservice death post event to java");
    {
      JavaCall call(env);
      jmethodID method;
      if (jobject target = call.Target("aidlServiceDied", "(I)V", &method)) {
        env->CallVoidMethod(target, method, slot);
        if (env->ExceptionCheck()) env->ExceptionClear();
      }
    }
    LOGD("handleservicedied sent to java");
    vm_->DetachCurrentThread();
  }
  // Runs even if Java could not be told. It keeps the worker busy until the service is found or
  // the time is up; events that arrive meanwhile wait in the queue.
  bindToServiceWithTimeout(kBindTimeoutSeconds);
}

void AidlClient::handleEvent(const CallbackEvent& ev) {
  LOGD("handleEvent %d", ev.type);
  // Handled before the thread is attached, because handleServiceDeath() attaches and detaches on
  // its own.
  if (ev.type == kServiceDied) {
    handleServiceDeath(ev.slot);
    return;
  }
  // The bound relies on kGetAllQualifiedNetworksResponse being the highest type dispatched below.
  // A new type numbered above it would be refused here even if it had a case.
  if (ev.type < 0 || ev.type > kGetAllQualifiedNetworksResponse) {
    LOGE("No known event found");
    return;
  }
  JNIEnv* env = isThreadAttached();
  if (env == nullptr) return;
  {
    JavaCall call(env);
    jmethodID m = nullptr;
    // Sets m as well as returning the object, so it has to run before each call below. When the
    // method is missing, the condition fails and no parcels are built.
    auto target = [&](const char* name, const char* signature) {
      LOGD("%s start", name);
      return call.Target(name, signature, &m);
    };
    const jint slot = ev.slot;
    jobject t = nullptr;
    switch (ev.type) {
      case kModemSupportNotPresent:
        if ((t = target("modemSupportNotPresent", "(I)V"))) env->CallVoidMethod(t, m, slot);
        break;
      case kAcknowledgeRequest:
        if ((t = target("acknowledgeRequest", "(II)V"))) env->CallVoidMethod(t, m, ev.serial, slot);
        break;
      case kDataRegistrationStateChange:
        if ((t = target("dataRegistrationStateChangeIndication", "(I)V"))) {
          env->CallVoidMethod(t, m, slot);
        }
        break;
      case kDataCallListChanged:
        // JNI does not check the arguments against the signature, so they must agree in number,
        // order and type. Here that is an int, a parcel array and an int. The slot comes last in
        // each callback.
        if ((t = target("dataCallListChanged", "(I[Landroid/os/Parcel;I)V"))) {
          env->CallVoidMethod(t, m, ev.indicationType, call.Array(ev.results), slot);
        }
        break;
      case kQualifiedNetworksChange:
        if ((t = target("qualifiedNetworksChangeIndication", "([Landroid/os/Parcel;I)V"))) {
          env->CallVoidMethod(t, m, call.Array(ev.networks), slot);
        }
        break;
      case kUnthrottleApn:
        if ((t = target("unthrottleApn", "(ILandroid/os/Parcel;I)V"))) {
          env->CallVoidMethod(t, m, ev.indicationType, call.Parcel(ev.dataProfile), slot);
        }
        break;
      case kSetupDataCallResponse:
        if ((t = target("setupDataCallResponse", "(Landroid/os/Parcel;Landroid/os/Parcel;I)V"))) {
          env->CallVoidMethod(t, m, call.Parcel(ev.radioResponseInfo), call.Parcel(ev.setupResult),
                              slot);
        }
        break;
      case kDeactivateDataCallResponse:
        if ((t = target("deactivateDataCallResponse", "(Landroid/os/Parcel;I)V"))) {
          env->CallVoidMethod(t, m, call.Parcel(ev.iwlanResponseInfo), slot);
        }
        break;
      case kGetDataCallListResponse:
        if ((t = target("getDataCallListResponse",
                        "(Landroid/os/Parcel;[Landroid/os/Parcel;I)V"))) {
          env->CallVoidMethod(t, m, call.Parcel(ev.radioResponseInfo), call.Array(ev.results),
                              slot);
        }
        break;
      case kGetDataRegistrationStateResponse:
        if ((t = target("getDataRegistrationStateResponse",
                        "(Landroid/os/Parcel;Landroid/os/Parcel;I)V"))) {
          env->CallVoidMethod(t, m, call.Parcel(ev.iwlanResponseInfo), call.Parcel(ev.regResult),
                              slot);
        }
        break;
      case kGetAllQualifiedNetworksResponse:
        if ((t = target("getAllQualifiedNetworksResponse",
                        "(Landroid/os/Parcel;[Landroid/os/Parcel;I)V"))) {
          env->CallVoidMethod(t, m, call.Parcel(ev.iwlanResponseInfo), call.Array(ev.networks),
                              slot);
        }
        break;
      default:
        break;
    }
    // An exception thrown by the Java callback is dropped here, so one failing event does not stop
    // the ones after it.
    if (env->ExceptionCheck()) env->ExceptionClear();
  }
  // Stays outside the block above: env is invalid once the thread is detached, and the JavaCall
  // destructor still needs it.
  vm_->DetachCurrentThread();
}

}  // namespace iwlan_jni
