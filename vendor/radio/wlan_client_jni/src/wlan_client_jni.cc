// libwlan_client_jni: the natives of "vendor/ovt/iwlan/JniHelper" and the
// library's load.

#include <android/binder_parcel_jni.h>
#include <android/binder_process.h>
#include <android/log.h>
#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "aidl_client.h"

// Turns the static natives of the Java helper class into requests on the AidlClient of the slot
// passed as first argument. JNI_OnLoad has to run before any of them: it makes one client per slot
// and then binds the native table. Java's initialize next starts that client's event thread and
// its binding. Each request asks the client for the service anew, because the pointer is null
// while the slot is unbound. Answers do not come back as return values; they travel as events
// through the client's queue to Java.
#define LOG_TAG "IWlanJni"
#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, __VA_ARGS__)
#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, LOG_TAG, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, __VA_ARGS__)

namespace iwlan_jni {

namespace {

// Indexed by slot and written only by JNI_OnLoad. The natives read the entries without a lock, so
// a load must not overlap with native calls.
AidlClient* g_clients[kSlots] = {nullptr, nullptr};
// Set near the end of JNI_OnLoad and null when the class was not found, so users of the two
// accessors have to allow for null.
jclass g_callback_class = nullptr;
jclass g_parcel_class = nullptr;

constexpr char kHelperClass[] = "vendor/ovt/iwlan/JniHelper";

// The client of a slot; every slot outside 0-1 (negative ones too) has none.
AidlClient* Client(jint slot) {
  if (slot < 0 || slot >= kSlots) return nullptr;
  return g_clients[slot];
}

// Lets the AIDL type P parse itself from the native data behind the Java Parcel. False means
// either that no view could be had, and out is untouched, or that parsing stopped at an error, and
// out may be partly filled.
template <typename P>
bool ReadParcel(JNIEnv* env, jobject parcel, P* out) {
  AParcel* view = AParcel_fromJavaParcel(env, parcel);
  if (view == nullptr) return false;
  return out->readFromParcel(view) == STATUS_OK;
}

void Initialize(JNIEnv*, jclass, jint slot) {
  // The service answers through callback objects in this process, which need binder threads to run
  // on, so the pool starts before the binding does. Repeating the call for the second slot has no
  // further effect.
  ABinderProcess_startThreadPool();
  if (AidlClient* client = Client(slot)) client->initialize();
}

void SetupDataCall(JNIEnv* env, jclass, jint slot, jint serial, jint access_network,
                   jobject profile_parcel, jboolean roaming_allowed, jint reason,
                   jobjectArray address_parcels, jobjectArray dns_strings, jint pdu_session_id,
                   jobject slice_parcel, jboolean match_all_rule_allowed) {
  AidlClient* client = Client(slot);
  if (client == nullptr) return;
  LOGD("setupDataCall start");
  // The local shared_ptr keeps the service object alive to the end of this call, even if the
  // client lets go of it on another thread meanwhile.
  auto service = client->service();
  if (!service) {
    LOGE("setupDataCall: AIDL service not available, sending error response");
    // Without a service nobody would answer this serial, so an error response is made up here. It
    // goes through the queue like a real one and reaches Java on the event thread: serial 42 on
    // slot 0 arrives as error=1, cause=65535, retry=1000, cid=-1.
    CallbackEvent ev;
    ev.type = kSetupDataCallResponse;
    ev.slot = slot;
    ev.serial = serial;
    ev.radioResponseInfo = {radio::RadioResponseType::SOLICITED, serial,
                            radio::RadioError::RADIO_NOT_AVAILABLE};
    ev.setupResult.cause = 65535;
    ev.setupResult.suggestedRetryTime = 1000;
    ev.setupResult.cid = -1;
    client->pushEv(ev);
    return;
  }
  data::DataProfileInfo profile;
  data::SliceInfo slice;
  ReadParcel(env, profile_parcel, &profile);
  ReadParcel(env, slice_parcel, &slice);
  std::vector<data::LinkAddress> addresses;
  if (address_parcels != nullptr) {
    for (jsize i = 0; i < env->GetArrayLength(address_parcels); ++i) {
      jobject parcel = env->GetObjectArrayElement(address_parcels, i);
      data::LinkAddress address;
      ReadParcel(env, parcel, &address);
      addresses.push_back(std::move(address));
      // Frees the reference on each turn; otherwise a long array would pile up local references
      // until the native returns.
      env->DeleteLocalRef(parcel);
    }
  }
  std::vector<std::string> dnses;
  if (dns_strings != nullptr) {
    for (jsize i = 0; i < env->GetArrayLength(dns_strings); ++i) {
      auto text = static_cast<jstring>(env->GetObjectArrayElement(dns_strings, i));
      std::string dns;
      if (text != nullptr) {
        // GetStringUTFChars can return null when memory runs out. Then, as for a null element, an
        // empty string is added, so the positions still match the Java array.
        if (const char* chars = env->GetStringUTFChars(text, nullptr)) {
          dns = chars;
          env->ReleaseStringUTFChars(text, chars);
        }
        env->DeleteLocalRef(text);
      }
      dnses.push_back(std::move(dns));
    }
  }
  service->setupDataCall(serial, access_network, profile, roaming_allowed == JNI_TRUE, reason,
                         addresses, dnses, pdu_session_id, slice,
                         match_all_rule_allowed == JNI_TRUE);
}

// The natives that pass their arguments on as they are.
template <typename Call>
void Forward(jint slot, const char* name, Call call) {
  AidlClient* client = Client(slot);
  if (client == nullptr) return;
  LOGD("%s start", name);
  auto service = client->service();
  if (!service) {
    // Only a log line marks the dropped request: unlike setupDataCall, Java gets no response for
    // its serial.
    LOGD("Aidl Service is not present");
    return;
  }
  // Runs before Forward returns, so the callers' lambdas may capture their arguments by reference.
  call(*service);
}

void DeactivateDataCall(JNIEnv*, jclass, jint slot, jint serial, jint cid, jint reason) {
  Forward(slot, "deactivateDataCall",
          [&](iwlan::IIWlan& s) { s.deactivateDataCall(serial, cid, reason); });
}
void GetDataCallList(JNIEnv*, jclass, jint slot, jint serial) {
  Forward(slot, "getDataCallList", [&](iwlan::IIWlan& s) { s.getDataCallList(serial); });
}
void GetDataRegistrationState(JNIEnv*, jclass, jint slot, jint serial) {
  Forward(slot, "getDataRegistrationState",
          [&](iwlan::IIWlan& s) { s.getDataRegistrationState(serial); });
}
void GetAllQualifiedNetworks(JNIEnv*, jclass, jint slot, jint serial) {
  Forward(slot, "getAllQualifiedNetworks",
          [&](iwlan::IIWlan& s) { s.getAllQualifiedNetworks(serial); });
}
void ResponseAcknowledgement(JNIEnv*, jclass, jint slot) {
  Forward(slot, "responseAcknowledgement", [&](iwlan::IIWlan& s) { s.responseAcknowledgement(); });
}

// The casts suit a jni.h that declares both strings as plain char*; RegisterNatives only reads
// them.
JNINativeMethod Method(const char* name, const char* signature, void* fn) {
  return JNINativeMethod{const_cast<char*>(name), const_cast<char*>(signature), fn};
}

bool RegisterNativeMethods(JNIEnv* env) {
  LOGD("registerNativeMethods");
  jclass cls = env->FindClass(kHelperClass);
  if (cls == nullptr) {
    // A failed FindClass leaves an exception pending, and most JNI calls are not allowed until it
    // is cleared.
    env->ExceptionClear();
    LOGE("Native registration unable to find class '%s'", kHelperClass);
    return false;
  }
  // The casts hide the function types from the compiler, so each signature must be kept equal to
  // its C++ parameters by hand. For setupDataCall, "III" is slot, serial and access_network, then
  // come the profile Parcel, "Z" roaming_allowed and "I" reason.
  const JNINativeMethod methods[] = {
      Method("initialize", "(I)V", reinterpret_cast<void*>(Initialize)),
      Method("setupDataCall",
             "(IIILandroid/os/Parcel;ZI[Landroid/os/Parcel;[Ljava/lang/String;ILandroid/os/"
             "Parcel;Z)V",
             reinterpret_cast<void*>(SetupDataCall)),
      Method("deactivateDataCall", "(IIII)V", reinterpret_cast<void*>(DeactivateDataCall)),
      Method("getDataCallList", "(II)V", reinterpret_cast<void*>(GetDataCallList)),
      Method("getDataRegistrationState", "(II)V",
             reinterpret_cast<void*>(GetDataRegistrationState)),
      Method("getAllQualifiedNetworks", "(II)V", reinterpret_cast<void*>(GetAllQualifiedNetworks)),
      Method("responseAcknowledgement", "(I)V", reinterpret_cast<void*>(ResponseAcknowledgement)),
  };
  bool ok = env->RegisterNatives(cls, methods, sizeof(methods) / sizeof(methods[0])) == JNI_OK;
  env->DeleteLocalRef(cls);
  if (!ok) {
    env->ExceptionClear();
    LOGE("RegisterNatives failed for '%s'", kHelperClass);
  }
  return ok;
}

// FindClass gives a reference valid only on this thread and until the native returns. The global
// one can be used later by the event thread, where a lookup by name might not see the
// application's classes.
jclass GlobalClass(JNIEnv* env, const char* name) {
  jclass local = env->FindClass(name);
  if (local == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  auto global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  return global;
}

}  // namespace

jclass CallbackClass() { return g_callback_class; }
jclass ParcelClass() { return g_parcel_class; }

}  // namespace iwlan_jni

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  using namespace iwlan_jni;
  LOGI("JNI_OnLoad entry");
  for (int slot = 0; slot < kSlots; ++slot) {
    // A client whose event thread runs stays alive for the process (the
    // thread uses it); any other earlier one is destroyed.
    if (g_clients[slot] != nullptr && !g_clients[slot]->threadStarted()) delete g_clients[slot];
    // Made before the natives are registered, so a Java call that follows at once finds its
    // client.
    g_clients[slot] = new AidlClient(slot, vm);
  }
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
    LOGE("JNI_OnLoad GetEnv failed");
    // A value that is no JNI version makes the VM refuse the library.
    return -1;
  }
  if (!RegisterNativeMethods(env)) {
    LOGE("registerNativeMethods failed");
    return -1;
  }
  g_callback_class = GlobalClass(env, "vendor/ovt/iwlan/IWlanAidlClient");
  // A missing class here does not fail the load, in contrast to the helper class above.
  if (g_callback_class == nullptr) LOGD("Java callback class not found");
  g_parcel_class = GlobalClass(env, "android/os/Parcel");
  if (g_parcel_class == nullptr) LOGD("Find class returned NULL");
  LOGD("JNI_OnLoad exit");
  return JNI_VERSION_1_6;
}
