// The bridge's up-calls in a Java VM that this test embeds: the natives are
// bound by the library's own JNI_OnLoad, the host is a recording Java
// object, and the engine side is driven directly.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "android/glue_host.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "jni/jni_bridge.h"
#include "jni/jni_host.h"
#include "jni/jni_offload.h"
#include "jni/jni_services.h"
#include "offload/offload_host.h"

namespace {

using ostel_jni::NativeContext;

JavaVM* Vm() {
  static JavaVM* vm = [] {
    std::string class_path = std::string("-Djava.class.path=") + OSTEL_JNI_CLASSES;
    JavaVMOption options[] = {{const_cast<char*>(class_path.c_str()), nullptr},
                              {const_cast<char*>("-Dostel.embedded=true"), nullptr}};
    JavaVMInitArgs args{JNI_VERSION_1_6, 2, options, JNI_FALSE};
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK) return static_cast<JavaVM*>(nullptr);
    if (JNI_OnLoad(created, nullptr) != JNI_VERSION_1_6) return static_cast<JavaVM*>(nullptr);
    return created;
  }();
  return vm;
}

class JniVmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Vm(), nullptr);
    ASSERT_EQ(Vm()->GetEnv(reinterpret_cast<void**>(&env_), JNI_VERSION_1_6), JNI_OK);
    jclass host_class = env_->FindClass("RecordingHost");
    ASSERT_NE(host_class, nullptr);
    host_ = env_->NewObject(host_class, env_->GetMethodID(host_class, "<init>", "()V"));
    take_ = env_->GetMethodID(host_class, "takeCalls", "()Ljava/lang/String;");
    send_result_ = env_->GetFieldID(host_class, "sendResult", "I");
    wake_lock_free_ = env_->GetFieldID(host_class, "wakeLockFree", "Z");
    jclass bridge_class = env_->FindClass("com/norvale/android/hathwick/ostel/TivroBridgeImpl");
    ASSERT_NE(bridge_class, nullptr);
    bridge_ = env_->NewObject(bridge_class, env_->GetMethodID(bridge_class, "<init>", "()V"));
    env_->CallVoidMethod(bridge_, env_->GetMethodID(bridge_class, "onCreateNative", "()V"));
    env_->CallVoidMethod(bridge_, env_->GetMethodID(bridge_class, "registerTivroCallbacksNative",
                                                    "(Lcom/norvale/android/hathwick/ostel/TivroCallbacks;)V"),
                         host_);
    destroy_ = env_->GetMethodID(bridge_class, "onDestroyNative", "()I");
    ASSERT_FALSE(env_->ExceptionCheck());
    jlong pointer = env_->GetLongField(bridge_, env_->GetFieldID(bridge_class, "mNativeContextPtr", "J"));
    context_ = reinterpret_cast<NativeContext*>(static_cast<uintptr_t>(pointer));
    ASSERT_NE(context_, nullptr);
    ASSERT_EQ(static_cast<uint64_t>(pointer), reinterpret_cast<uintptr_t>(context_)) << "kept at full width";
    engine_ = context_->engine;
  }
  void TearDown() override {
    if (env_ == nullptr) return;
    env_->ExceptionClear();
    if (bridge_ != nullptr) env_->CallIntMethod(bridge_, destroy_);
    env_->ExceptionClear();
    glue_host_take_exception(nullptr, 0);
  }
  std::string Calls() {
    auto text = static_cast<jstring>(env_->CallObjectMethod(host_, take_));
    const char* chars = env_->GetStringUTFChars(text, nullptr);
    std::string calls = chars;
    env_->ReleaseStringUTFChars(text, chars);
    return calls;
  }
  // The message of the pending exception, cleared; "" when none.
  std::string TakeException() {
    jthrowable thrown = env_->ExceptionOccurred();
    if (thrown == nullptr) return "";
    env_->ExceptionClear();
    glue_host_take_exception(nullptr, 0);
    jclass cls = env_->GetObjectClass(thrown);
    auto message = static_cast<jstring>(
        env_->CallObjectMethod(thrown, env_->GetMethodID(cls, "getMessage", "()Ljava/lang/String;")));
    if (message == nullptr) return "(no message)";
    const char* chars = env_->GetStringUTFChars(message, nullptr);
    std::string text = chars;
    env_->ReleaseStringUTFChars(message, chars);
    return text;
  }

  void ThrowFirst() {
    jclass cls = env_->FindClass("com/norvale/android/hathwick/ostel/TivroException");
    env_->ThrowNew(cls, "first");
  }

  JNIEnv* env_ = nullptr;
  jobject host_ = nullptr;
  jobject bridge_ = nullptr;
  jmethodID take_ = nullptr;
  jmethodID destroy_ = nullptr;
  jfieldID send_result_ = nullptr;
  jfieldID wake_lock_free_ = nullptr;
  NativeContext* context_ = nullptr;
  gluecontext* engine_ = nullptr;
};

TEST_F(JniVmTest, TimerRequestsReachTheHost) {
  glueSetDebugTimeDirect(engine_, 100);
  context_->timer_deadline = 1000;
  EXPECT_EQ(ostel_jni::RequestTimer(context_, 2000), 0);
  EXPECT_EQ(Calls(), "") << "the pending deadline comes first";
  EXPECT_EQ(ostel_jni::RequestTimer(context_, 500), 0);
  EXPECT_EQ(Calls(), "timerFunc 400 500");
  EXPECT_EQ(context_->timer_deadline, 500);
  EXPECT_EQ(ostel_jni::RequestTimer(context_, 50), 0);
  EXPECT_EQ(Calls(), "timerFunc 0 50") << "a past deadline is requested with delay 0";

  context_->timer_deadline = 0;
  EXPECT_EQ(ostel_jni::RequestTimer(context_, 100 + (int64_t{1} << 31)), 22);
  EXPECT_NE(TakeException().find("Invalid deadline parameter"), std::string::npos);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(context_->timer_deadline, 0) << "the pending deadline is unchanged";
  EXPECT_EQ(ostel_jni::RequestTimer(context_, 100 + (int64_t{1} << 31) - 1), 0);
  EXPECT_EQ(Calls(), "timerFunc 2147483647 2147483747");
}

TEST_F(JniVmTest, SignalFromAWorkerThreadAttachesAndDetaches) {
  jint after = JNI_OK;
  std::thread worker([&] {
    EXPECT_EQ(glueSignalMainThread(engine_, 4), 0);
    JNIEnv* env = nullptr;
    after = Vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  });
  worker.join();
  EXPECT_EQ(after, JNI_EDETACHED) << "the thread attached for the up-call is detached again";
  EXPECT_EQ(Calls(), "signalMainThread 4");
}

TEST_F(JniVmTest, SendCarriesExactLengths) {
  std::vector<uint8_t> header(20, 1), payload(1025, 2);
  for (int length : {0, 1024, 1025}) {
    env_->SetIntField(host_, send_result_, 20 + length);
    EXPECT_EQ(ostel_jni::SendMessage(engine_, header.data(), 20, length > 0 ? payload.data() : nullptr, length),
              20 + length);
    EXPECT_EQ(Calls(), "offloadSendMessage 20 " + std::to_string(length));
  }
  EXPECT_EQ(ostel_jni::SendMessage(engine_, header.data(), 0, payload.data(), 4), -22);
  EXPECT_EQ(Calls(), "") << "a header of length 0 never reaches the host";
  TakeException();
  env_->SetIntField(host_, send_result_, -5);
  EXPECT_EQ(ostel_jni::SendMessage(engine_, header.data(), 20, nullptr, 0), -5);
  EXPECT_NE(TakeException(), "") << "a failed send is reported to the host";
  Calls();
}

TEST_F(JniVmTest, ArraysUpTo1024AreCopiedLongerOnesPinned) {
  for (int length : {1, 1024, 1025, 4096}) {
    jbyteArray array = env_->NewByteArray(length);
    std::vector<jbyte> bytes(static_cast<size_t>(length), 7);
    env_->SetByteArrayRegion(array, 0, length, bytes.data());
    {
      ostel_jni::ScopedByteArrayRO view(env_, array);
      EXPECT_EQ(view.size(), length);
      EXPECT_EQ(view.pinned(), length > 1024);
      ASSERT_NE(view.get(), nullptr);
      EXPECT_EQ(view.get()[length - 1], 7);
    }
    env_->DeleteLocalRef(array);
  }
  ostel_jni::ScopedByteArrayRO none(env_, nullptr);
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_EQ(none.size(), 0);
  EXPECT_EQ(TakeException(), "(no message)") << "a null array raises NullPointerException without message";
}

TEST_F(JniVmTest, NoUpCallWhileAnExceptionIsPending) {
  ThrowFirst();
  EXPECT_EQ(glueSignalMainThread(engine_, 4), 22);
  EXPECT_EQ(TakeException(), "first") << "the first failure is the one the host sees";
  EXPECT_EQ(Calls(), "");
  int pending = -1;
  EXPECT_EQ(glueOffloadIsExceptionPending(engine_, &pending), 0);
  EXPECT_EQ(pending, 0);
  ThrowFirst();
  EXPECT_EQ(glueOffloadIsExceptionPending(engine_, &pending), 0);
  EXPECT_EQ(pending, 1);
  TakeException();
}

TEST_F(JniVmTest, HostServices) {
  char buffer[4] = {};
  EXPECT_EQ(glueFormatInt(engine_, buffer, sizeof(buffer), 0, 12345), 3);
  EXPECT_EQ(std::string(buffer, 3), "123");
  char wide[16] = {};
  EXPECT_EQ(glueFormatInt(engine_, wide, sizeof(wide), 0, -42), 3);
  EXPECT_STREQ(wide, "-42");

  EXPECT_EQ(glueAcquireWakeLock(engine_), 0);
  env_->SetBooleanField(host_, wake_lock_free_, JNI_FALSE);
  EXPECT_EQ(glueAcquireWakeLock(engine_), 22);
  EXPECT_EQ(Calls(), "acquireWakeLock;acquireWakeLock");

  EXPECT_EQ(gluePlaySound(engine_, "./Resources/chime.ogg"), 0);
  EXPECT_EQ(gluePlaySound(engine_, nullptr), 0);
  EXPECT_EQ(Calls(), "playSound chime.ogg;playSound ") << "a resource-relative name; the empty name stops";

  int count = 0;
  uint32_t* points = glueGetCodepointsForFontSubset(engine_, &count);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(points[2], 0x20ACu);
  free(points);
}

TEST_F(JniVmTest, AccessibilityWalkReachesTheBridge) {
  jclass cls = env_->FindClass("RecordingA11y");
  ASSERT_NE(cls, nullptr);
  jobject a11y = env_->NewObject(cls, env_->GetMethodID(cls, "<init>", "()V"));
  jclass bridge_class = env_->GetObjectClass(bridge_);
  env_->CallVoidMethod(bridge_, env_->GetMethodID(bridge_class, "registerTivroA11yCallbacks",
                                                  "(Lcom/norvale/android/hathwick/ostel/TivroA11yBridge;)V"),
                       a11y);
  ASSERT_FALSE(env_->ExceptionCheck());
  auto* view = reinterpret_cast<void*>(uintptr_t{0x1000});
  EXPECT_EQ(glueA11yStart(engine_), 0);
  EXPECT_EQ(glueA11yStartElement(engine_, view, 0xFFFFFFF0u, "dial", 3, 1), 0);
  EXPECT_EQ(glueA11yStartElement(engine_, view, 9, "", 3, 0), -1) << "an element without id";
  EXPECT_EQ(glueA11ySetClassId(engine_, 9, nullptr), -1);
  EXPECT_NE(TakeException(), "") << "reported to the host";
  EXPECT_EQ(glueA11ySetClassId(engine_, 9, "button"), 0);
  EXPECT_EQ(glueA11ySetAriaLabel(engine_, 9, ""), 0);
  EXPECT_EQ(glueA11ySetBoundingBox(engine_, 9, 1, 2, 3, 4), 0);
  EXPECT_EQ(glueA11ySetIsEnabled(engine_, 9, 1), 0);
  EXPECT_EQ(glueA11yEndElement(engine_, 9), 0);
  EXPECT_EQ(glueA11yEnd(engine_), 0);
  glue_host_take_exception(nullptr, 0);
  auto text = static_cast<jstring>(
      env_->CallObjectMethod(a11y, env_->GetMethodID(cls, "takeCalls", "()Ljava/lang/String;")));
  const char* chars = env_->GetStringUTFChars(text, nullptr);
  EXPECT_STREQ(chars,
               "start;element 4096 4294967280 dial 3 true;class 9 button;label 9 ;box 9 1 2 3 4;enabled 9 true;"
               "end 9;end")
      << "elements travel zero-extended";
  env_->ReleaseStringUTFChars(text, chars);
  env_->ExceptionClear();
}

}  // namespace
