// libwlan_client_jni in a Java VM that this test embeds: the natives bound
// by the library's own JNI_OnLoad, called through JNI; the IWLAN service a
// stand-in in this process or in its own; the Java callbacks a recording
// class whose lines the test reads.

#include <android/binder_manager.h>
#include <android/binder_parcel_jni.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <jni.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_iwlan.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"
#include "test_util.h"

// Drives the library through one embedded Java VM, with a new pair of slot clients for each test.
// A call goes from the test through the Java helper class into the natives and on to the fake
// service; the answers come back over the slot's event thread to a Java class that records them as
// lines. JavaCalls polls those lines, and the captured log shows what never reaches Java, such as
// binding and dropped requests. The binding time-outs run on a virtual clock that the tests
// advance themselves.
extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

using iwlan_fake::FakeIWlan;
namespace iwlan = ::aidl::vendor::ovt::hardware::iwlan;

// Creates the VM on first use and keeps the result, a failure included, for the rest of the
// process, since a process cannot count on creating a second VM. The creating thread becomes
// attached, which is why GetEnv in SetUp works without an attach.
JavaVM* Vm() {
  static JavaVM* vm = [] {
    std::string class_path = std::string("-Djava.class.path=") + WLAN_JNI_CLASSES;
    JavaVMOption options[] = {{const_cast<char*>(class_path.c_str()), nullptr}};
    JavaVMInitArgs args{JNI_VERSION_1_6, 1, options, JNI_FALSE};
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
      return static_cast<JavaVM*>(nullptr);
    }
    if (!vek::binder_jni::RegisterParcelNatives(env)) return static_cast<JavaVM*>(nullptr);
    return created;
  }();
  return vm;
}

// The service names count from 1 while the natives count from 0: slot 0 is "/slot1" and slot 1 is
// "/slot2".
std::string Name(int slot) {
  return std::string(iwlan::IIWlan::descriptor) + (slot == 0 ? "/slot1" : "/slot2");
}

class WlanJniVmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(vek::binder_ndk::testing::TestRoot().empty());
    ASSERT_NE(Vm(), nullptr);
    ASSERT_EQ(Vm()->GetEnv(reinterpret_cast<void**>(&env_), JNI_VERSION_1_6), JNI_OK);
    // No System.loadLibrary runs here, so the load hook is called by hand. Repeating it for each
    // test gives both slots unbound clients, though event threads started by earlier tests go on
    // running.
    ASSERT_EQ(JNI_OnLoad(Vm(), nullptr), JNI_VERSION_1_6);
    helper_ = env_->FindClass("vendor/ovt/iwlan/JniHelper");
    client_ = env_->FindClass("vendor/ovt/iwlan/IWlanAidlClient");
    ASSERT_NE(helper_, nullptr);
    ASSERT_NE(client_, nullptr);
  }

  // The arguments pass through C varargs, where nothing checks them against the signature, so
  // callers spell out types such as jint{7}. A failed ASSERT leaves only this helper, and the test
  // itself goes on.
  void Call(const char* name, const char* signature, auto... args) {
    jmethodID m = env_->GetStaticMethodID(helper_, name, signature);
    ASSERT_NE(m, nullptr) << name;
    env_->CallStaticVoidMethod(helper_, m, args...);
    ASSERT_FALSE(env_->ExceptionCheck()) << name;
  }
  void Initialize(jint slot) { Call("initialize", "(I)V", slot); }

  // The Java client's lines once there are `count` (bounded wait).
  std::vector<std::string> JavaCalls(size_t count = 0) {
    // A count of 0 returns after the first look. If the lines do not come within about 10 s (1000
    // rounds of 10 ms), the ones found so far are returned and the caller's comparison shows what
    // is missing.
    std::vector<std::string> out;
    jmethodID m = env_->GetStaticMethodID(client_, "calls", "()[Ljava/lang/String;");
    for (int i = 0; i < 1000; ++i) {
      out.clear();
      auto array = static_cast<jobjectArray>(env_->CallStaticObjectMethod(client_, m));
      for (jsize j = 0; j < env_->GetArrayLength(array); ++j) {
        auto s = static_cast<jstring>(env_->GetObjectArrayElement(array, j));
        const char* chars = env_->GetStringUTFChars(s, nullptr);
        out.emplace_back(chars);
        env_->ReleaseStringUTFChars(s, chars);
        // The test body never returns to Java, so nothing would free these references between the
        // rounds of polling.
        env_->DeleteLocalRef(s);
      }
      env_->DeleteLocalRef(array);
      if (out.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
  }

  std::shared_ptr<FakeIWlan> Publish(int slot) {
    auto service = ndk::SharedRefBase::make<FakeIWlan>();
    // An EXPECT, because ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(AServiceManager_addService(service->asBinder().get(), Name(slot).c_str()), EX_NONE);
    return service;
  }

  // Finds lines logged before the call as well, so a test waiting for a repeated message has to
  // clear the capture first. The wait is in real time, about 10 s at most.
  bool WaitForLog(const std::string& needle) {
    for (int i = 0; i < 1000; ++i) {
      if (log_.Contains(needle)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  JNIEnv* env_ = nullptr;
  jclass helper_ = nullptr;
  jclass client_ = nullptr;
  // Constructed with the fixture, so it already captures what SetUp and JNI_OnLoad log.
  vek::android_log::ScopedCapture log_;
};

TEST_F(WlanJniVmTest, SlotsOutsideZeroAndOneDoNothing) {
  auto service = Publish(0);
  Initialize(0);
  ASSERT_TRUE(WaitForLog("Successfully bound to AIDL service for slot 0"));
  // The first value above the range and two negative ones.
  for (jint slot : {2, -1, -2147483647}) {
    Call("getDataCallList", "(II)V", slot, jint{7});
    Call("initialize", "(I)V", slot);
    Call("responseAcknowledgement", "(I)V", slot);
  }
  // The one recorded call comes from binding slot 0; a request that strayed to that slot would
  // show up here.
  EXPECT_EQ(service->Calls(), std::vector<std::string>{"setResponseFunctions"});
  // Forward logs this line after its slot check, so its absence shows that the call ended there.
  EXPECT_FALSE(log_.Contains("getDataCallList start"));
}

TEST_F(WlanJniVmTest, SetupDataCallUnboundReachesJavaAsAnError) {
  {
    // No service within the 10 s of binding: the slot stays unbound.
    pw::chrono::stl::ScopedVirtualClock virtual_clock;
    // The native initialize blocks until the slot is bound or the time is up, so it runs on a
    // thread of its own while this one moves the clock. That thread must attach to the VM to get a
    // JNIEnv and detach before it ends.
    std::thread slot0([&] {
      JNIEnv* env = nullptr;
      Vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
      env->CallStaticVoidMethod(helper_, env->GetStaticMethodID(helper_, "initialize", "(I)V"), 0);
      Vm()->DetachCurrentThread();
    });
    for (int second = 1; second <= 10; ++second) {
      // Waits until the binding thread sleeps on the virtual clock; advancing before that could
      // leave it waiting for a second that has already passed. Ten steps of one second make up
      // kBindTimeoutSeconds.
      ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
      hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
    }
    slot0.join();
  }
  jmethodID setup = env_->GetStaticMethodID(helper_, "setupDefault", "(II)V");
  env_->CallStaticVoidMethod(helper_, setup, jint{0}, jint{42});
  ASSERT_FALSE(env_->ExceptionCheck());
  // These are the values that SetupDataCall fills in when it has no service; the last number is
  // the slot.
  EXPECT_EQ(JavaCalls(1),
            std::vector<std::string>{"setupDataCallResponse type=0 serial=42 error=1 cause=65535 "
                                     "retry=1000 cid=-1 0"});
  // Other requests are dropped.
  Call("getDataCallList", "(II)V", jint{0}, jint{43});
  EXPECT_TRUE(WaitForLog("Aidl Service is not present"));
}

TEST_F(WlanJniVmTest, BindingChecksEachSecondForTenSeconds) {
  pw::chrono::stl::ScopedVirtualClock virtual_clock;
  auto& clock = hostsim::VirtualClock::Get();
  std::thread slot0([&] {
    JNIEnv* env = nullptr;
    Vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    env->CallStaticVoidMethod(helper_, env->GetStaticMethodID(helper_, "initialize", "(I)V"), 0);
    Vm()->DetachCurrentThread();
  });
  // Checks at 0, 1 and 2 s find nothing; published at 3 s, the fourth
  // check binds.
  for (int second = 1; second <= 2; ++second) {
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
    clock.AdvanceBy(hostsim::kTicksPerSecond);
  }
  // The thread sleeps again, so its check at 2 s is over and a service published now can first be
  // seen at 3 s.
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  EXPECT_FALSE(log_.Contains("Successfully bound"));
  auto service = Publish(0);
  clock.AdvanceBy(hostsim::kTicksPerSecond);
  slot0.join();
  EXPECT_TRUE(log_.Contains("Successfully bound to AIDL service for slot 0"));
  // Exactly one entry: the callbacks were registered once, however many checks came before.
  EXPECT_EQ(service->Calls(), std::vector<std::string>{"setResponseFunctions"});

  // Nothing on slot 1 for 10 s: deinitialised.
  std::thread slot1([&] {
    JNIEnv* env = nullptr;
    Vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    env->CallStaticVoidMethod(helper_, env->GetStaticMethodID(helper_, "initialize", "(I)V"), 1);
    Vm()->DetachCurrentThread();
  });
  // Stops one second short of the limit, so that the absence of the time-out can be checked before
  // the last step brings it about.
  for (int second = 1; second <= 9; ++second) {
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
    clock.AdvanceBy(hostsim::kTicksPerSecond);
  }
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  EXPECT_FALSE(log_.Contains("Timeout"));
  clock.AdvanceBy(hostsim::kTicksPerSecond);
  // Joining first ensures that initialize has returned and its messages are in the log.
  slot1.join();
  EXPECT_TRUE(log_.Contains("Timeout (10 seconds) while waiting for AIDL service for slot 1"));
  EXPECT_TRUE(log_.Contains("Deinitializing AidlClient for slot 1"));
}

TEST_F(WlanJniVmTest, EventsFollowInOrderAndListsBecomeParcelArrays) {
  auto service = Publish(0);
  Initialize(0);
  ASSERT_TRUE(WaitForLog("Successfully bound to AIDL service for slot 0"));
  auto response = service->Response();
  auto indication = service->Indication();
  ASSERT_NE(response, nullptr);
  ASSERT_NE(indication, nullptr);
  // Java holds the event thread inside this first callback until release is called. The next two
  // events therefore have to queue up behind it, which puts their order to the test.
  ASSERT_TRUE(response->acknowledgeRequest(100).isOk());
  ASSERT_EQ(JavaCalls(1).size(), 1u);  // the thread now waits in Java
  ASSERT_TRUE(response->acknowledgeRequest(101).isOk());
  ASSERT_TRUE(indication->dataCallListChanged(1, {}).isOk());
  env_->CallStaticVoidMethod(client_, env_->GetStaticMethodID(client_, "release", "()V"));
  // A request answered by the service, and a callback Java lacks.
  Call("getDataRegistrationState", "(II)V", jint{0}, jint{9});
  ASSERT_TRUE(indication->unthrottleApn(1, {}).isOk());
  // Sent after the callback that Java lacks, so its answer shows that the event thread carried on.
  // Six events thus give five lines.
  Call("getDataCallList", "(II)V", jint{0}, jint{10});
  EXPECT_EQ(JavaCalls(5),
            (std::vector<std::string>{
                "acknowledgeRequest 100 0 (blocking)",
                "acknowledgeRequest 101 0",
                "dataCallListChanged 1 entries=0 0",
                "getDataRegistrationStateResponse type=0 serial=9 error=0 regState=1 0",
                "getDataCallListResponse type=0 serial=10 error=0 entries=0 0",
            }));
  EXPECT_TRUE(log_.Contains("getJavaCallbackClass End midIs[0]"));
}

TEST_F(WlanJniVmTest, AServiceDeathOnSlotOneIsReportedAndTheSlotBindsAgain) {
  using vek::binder_ndk::testing::ChildProcess;
  // A separate process, because a binder object living in this one could not die on its own and no
  // death notice would come. The argument 2 is the number in the service name, which is slot 1 for
  // the natives.
  auto service =
      std::make_unique<ChildProcess>(std::vector<std::string>{FAKE_IWLAN, "--slot", "2"});
  // Waits for the child to register, so that the first check of the binding already succeeds.
  for (int i = 0; i < 1000; ++i) {
    ndk::SpAIBinder found(AServiceManager_checkService(Name(1).c_str()));
    if (found.get()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Initialize(1);
  // No waiting is needed, as initialize returns only after binding.
  ASSERT_TRUE(log_.Contains("Successfully bound to AIDL service for slot 1"));
  jmethodID setup = env_->GetStaticMethodID(helper_, "setupDefault", "(II)V");
  env_->CallStaticVoidMethod(helper_, setup, jint{1}, jint{7});
  EXPECT_EQ(JavaCalls(1), std::vector<std::string>{
                              "setupDataCallResponse type=0 serial=7 error=0 cause=0 retry=-1 "
                              "cid=1 1"});

  ASSERT_EQ(::kill(service->pid(), SIGKILL), 0);
  service->Stop();
  // The recorded lines add up over the test, so the death notice is the second and the later setup
  // response the third.
  EXPECT_EQ(JavaCalls(2).back(), "aidlServiceDied 1");
  // The first binding logged the same message; left in place, it would satisfy the wait below at
  // once.
  log_.Clear();
  // The event thread binds "/slot2" again once the service is back.
  service = std::make_unique<ChildProcess>(std::vector<std::string>{FAKE_IWLAN, "--slot", "2"});
  EXPECT_TRUE(WaitForLog("Successfully bound to AIDL service for slot 1"));
  env_->CallStaticVoidMethod(helper_, setup, jint{1}, jint{8});
  EXPECT_EQ(JavaCalls(3).back(),
            "setupDataCallResponse type=0 serial=8 error=0 cause=0 retry=-1 cid=1 1");
  // This child was not killed, so its exit status can be checked.
  EXPECT_EQ(service->Stop(), 0);
}

}  // namespace
