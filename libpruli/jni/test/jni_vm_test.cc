// The bridge's up-calls in a Java VM that this test embeds: the natives are
// bound by the library's own JNI_OnLoad, the host is a recording Java
// object, and the engine side is driven directly.
#include <gtest/gtest.h>
#include <jni.h>

#include <android/hardware_buffer.h>
#include <android/hardware_buffer_jni.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "android/glue_host.h"
#include "cache/cache.h"
#include "cache/cache_internal.h"
#include "egl_context.h"
#include "event/event_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_render.h"
#include "include/core/SkCanvas.h"
#include "include/core/SkData.h"
#include "include/core/SkImage.h"
#include "include/core/SkPixmap.h"
#include "include/core/SkStream.h"
#include "include/encode/SkPngEncoder.h"
#include "jni/jni_bridge.h"
#include "jni/jni_host.h"
#include "jni/jni_offload.h"
#include "jni/jni_services.h"
#include "offload/offload_host.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"
#include "svgml/svgml_parser.h"

namespace {

using ostel_jni::NativeContext;

// The VM is created once, by the first caller, and kept for the whole process; a failed start is
// cached as null as well, so each later SetUp stops at its first assertion instead of trying
// again. The creating thread is thereby attached, which is why SetUp on the same thread can simply
// ask for its JNIEnv.
JavaVM* Vm() {
  static JavaVM* vm = [] {
    // The options only point at these characters, so the string has to outlive the
    // JNI_CreateJavaVM call.
    std::string class_path = std::string("-Djava.class.path=") + OSTEL_JNI_CLASSES;
    JavaVMOption options[] = {{const_cast<char*>(class_path.c_str()), nullptr},
                              {const_cast<char*>("-Dostel.embedded=true"), nullptr}};
    JavaVMInitArgs args{JNI_VERSION_1_6, 2, options, JNI_FALSE};
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK)
      return static_cast<JavaVM*>(nullptr);
    // No System.loadLibrary runs here, so the VM would not call JNI_OnLoad by itself. Without this
    // call the bridge's native methods would have no binding when SetUp invokes onCreateNative.
    if (JNI_OnLoad(created, nullptr) != JNI_VERSION_1_6) return static_cast<JavaVM*>(nullptr);
    return created;
  }();
  return vm;
}

// Each test gets a new bridge object and a new recording host, while the VM is shared. A test
// drives the engine through engine_ or context_ and then reads what arrived in Java with Calls()
// and what was raised with TakeException().
class JniVmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here skips the test body but not TearDown, which is why the members start
    // out null and TearDown tests them.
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
    // onCreateNative comes before the registration and before mNativeContextPtr is read, because
    // the native context that both rely on has to exist by then.
    env_->CallVoidMethod(bridge_, env_->GetMethodID(bridge_class, "onCreateNative", "()V"));
    env_->CallVoidMethod(bridge_,
                         env_->GetMethodID(bridge_class, "registerTivroCallbacksNative",
                                           "(Lcom/norvale/android/hathwick/ostel/TivroCallbacks;)V"),
                         host_);
    // The method is looked up before the next assertion so that TearDown can still destroy the
    // bridge if that assertion fails.
    destroy_ = env_->GetMethodID(bridge_class, "onDestroyNative", "()I");
    ASSERT_FALSE(env_->ExceptionCheck());
    jlong pointer = env_->GetLongField(bridge_, env_->GetFieldID(bridge_class, "mNativeContextPtr", "J"));
    context_ = reinterpret_cast<NativeContext*>(static_cast<uintptr_t>(pointer));
    ASSERT_NE(context_, nullptr);
    // The context pointer crosses Java as a long. With 32-bit pointers a sign-extended address
    // such as 0xF0000000 would still cast back to the right pointer, so only this comparison of
    // all 64 bits would notice it.
    ASSERT_EQ(static_cast<uint64_t>(pointer), reinterpret_cast<uintptr_t>(context_)) << "kept at full width";
    // This is a copy of the context's engine taken now; a test that calls glueMain has to read it
    // again.
    engine_ = context_->engine;
  }
  void TearDown() override {
    if (env_ == nullptr) return;
    // JNI does not allow an ordinary Java call while an exception is pending, so whatever the test
    // left behind goes first. The second clear does the same for anything onDestroyNative raises,
    // because the next test uses the same thread.
    env_->ExceptionClear();
    if (bridge_ != nullptr) env_->CallIntMethod(bridge_, destroy_);
    env_->ExceptionClear();
    glue_host_take_exception(nullptr, 0);
  }
  // Returns the up-calls recorded since the last call, joined by semicolons, and empties the
  // record. An expectation therefore covers only what happened after the previous Calls().
  std::string Calls() {
    auto text = static_cast<jstring>(env_->CallObjectMethod(host_, take_));
    const char* chars = env_->GetStringUTFChars(text, nullptr);
    // The text is copied because the characters belong to the VM and are invalid once released.
    std::string calls = chars;
    env_->ReleaseStringUTFChars(text, chars);
    return calls;
  }
  // The message of the pending exception, cleared; "" when none.
  std::string TakeException() {
    jthrowable thrown = env_->ExceptionOccurred();
    if (thrown == nullptr) return "";
    // The local reference in thrown keeps the object alive after the clear, and the clear has to
    // come before getMessage, which may not be called with an exception pending.
    env_->ExceptionClear();
    glue_host_take_exception(nullptr, 0);
    jclass cls = env_->GetObjectClass(thrown);
    auto message = static_cast<jstring>(
        env_->CallObjectMethod(thrown, env_->GetMethodID(cls, "getMessage", "()Ljava/lang/String;")));
    // An exception without a message gets its own text, so that an empty result can only mean that
    // nothing was pending or that the message itself was empty.
    if (message == nullptr) return "(no message)";
    const char* chars = env_->GetStringUTFChars(message, nullptr);
    std::string text = chars;
    env_->ReleaseStringUTFChars(message, chars);
    return text;
  }

  // Leaves an exception pending on the calling thread. The test has to take it before it makes
  // ordinary JNI calls such as those in Calls().
  void ThrowFirst() {
    jclass cls = env_->FindClass("com/norvale/android/hathwick/ostel/TivroException");
    env_->ThrowNew(cls, "first");
  }

  // A JNIEnv and the local references below belong to the thread that ran SetUp; another thread
  // has to obtain its own environment.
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
  // With the clock held at 100 the delays are exact: deadline 500 gives 500 - 100 = 400, and
  // deadline 50 has already passed, so its delay is 0 and not -50.
  glueSetDebugTimeDirect(engine_, 100);
  context_->timer_deadline = 1000;
  // A request later than the pending deadline succeeds without an up-call, since the timer already
  // set for 1000 fires before 2000.
  EXPECT_EQ(ostel_jni::RequestTimer(context_, 2000), 0);
  EXPECT_EQ(Calls(), "") << "the pending deadline comes first";
  EXPECT_EQ(ostel_jni::RequestTimer(context_, 500), 0);
  EXPECT_EQ(Calls(), "timerFunc 400 500");
  EXPECT_EQ(context_->timer_deadline, 500);
  EXPECT_EQ(ostel_jni::RequestTimer(context_, 50), 0);
  EXPECT_EQ(Calls(), "timerFunc 0 50") << "a past deadline is requested with delay 0";

  // Zero stands for no pending deadline, so the next requests are not absorbed by an earlier one.
  context_->timer_deadline = 0;
  // The delay must fit a Java int. Here it is exactly 2147483648, one too many; the request one
  // millisecond earlier gives 2147483647 and passes, while its absolute deadline 2147483747
  // travels as a wider number.
  EXPECT_EQ(ostel_jni::RequestTimer(context_, 100 + (int64_t{1} << 31)), 22);
  EXPECT_NE(TakeException().find("Invalid deadline parameter"), std::string::npos);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(context_->timer_deadline, 0) << "the pending deadline is unchanged";
  EXPECT_EQ(ostel_jni::RequestTimer(context_, 100 + (int64_t{1} << 31) - 1), 0);
  EXPECT_EQ(Calls(), "timerFunc 2147483647 2147483747");
}

TEST_F(JniVmTest, SignalFromAWorkerThreadAttachesAndDetaches) {
  // Starts as JNI_OK so that the check below can pass only if GetEnv really ran on the worker and
  // found it detached.
  jint after = JNI_OK;
  std::thread worker([&] {
    EXPECT_EQ(glueSignalMainThread(engine_, 4), 0);
    JNIEnv* env = nullptr;
    after = Vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  });
  // The join makes the worker's write to after, and the recorded call, visible here before they
  // are read.
  worker.join();
  EXPECT_EQ(after, JNI_EDETACHED) << "the thread attached for the up-call is detached again";
  EXPECT_EQ(Calls(), "signalMainThread 4");
}

TEST_F(JniVmTest, SendCarriesExactLengths) {
  std::vector<uint8_t> header(20, 1), payload(1025, 2);
  // Length 0 goes with a null payload. 1024 and 1025 lie on either side of the length at which
  // ScopedByteArrayRO changes from copying to pinning.
  for (int length : {0, 1024, 1025}) {
    // The recording host answers with sendResult, so this makes it report the whole message as
    // sent: 20 header bytes plus the payload, 1045 for the longest.
    env_->SetIntField(host_, send_result_, 20 + length);
    EXPECT_EQ(ostel_jni::SendMessage(engine_, header.data(), 20, length > 0 ? payload.data() : nullptr, length),
              20 + length);
    EXPECT_EQ(Calls(), "offloadSendMessage 20 " + std::to_string(length));
  }
  EXPECT_EQ(ostel_jni::SendMessage(engine_, header.data(), 0, payload.data(), 4), -22);
  EXPECT_EQ(Calls(), "") << "a header of length 0 never reaches the host";
  // Anything the refused send raised is dropped here, since SetIntField below must not run with an
  // exception pending.
  TakeException();
  env_->SetIntField(host_, send_result_, -5);
  // The host's negative answer comes back unchanged, and an exception is raised as well.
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
      // The inner scope ends the view, and with it the copy or the pin, before the array's local
      // reference is deleted.
      ostel_jni::ScopedByteArrayRO view(env_, array);
      EXPECT_EQ(view.size(), length);
      EXPECT_EQ(view.pinned(), length > 1024);
      ASSERT_NE(view.get(), nullptr);
      // Reading the last element shows that the view covers the full length and not just the first
      // 1024 bytes.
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
  // The up-call is refused with 22 before Java is entered. Entering it would break the JNI rule on
  // pending exceptions, and a second failure could hide the first.
  EXPECT_EQ(glueSignalMainThread(engine_, 4), 22);
  EXPECT_EQ(TakeException(), "first") << "the first failure is the one the host sees";
  EXPECT_EQ(Calls(), "");
  // The start value -1 is neither answer, so the checks show that the call wrote the flag.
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
  // Four bytes hold three digits and the terminator, so 12345 is cut to 123, and the result is the
  // number of characters written, not the number needed.
  EXPECT_EQ(glueFormatInt(engine_, buffer, sizeof(buffer), 0, 12345), 3);
  EXPECT_EQ(std::string(buffer, 3), "123");
  char wide[16] = {};
  EXPECT_EQ(glueFormatInt(engine_, wide, sizeof(wide), 0, -42), 3);
  EXPECT_STREQ(wide, "-42");

  EXPECT_EQ(glueAcquireWakeLock(engine_), 0);
  // This makes the host refuse the lock. The refusal comes from Java, so the second call is
  // recorded too, although the engine gets 22.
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
  // The list is a block handed to the caller, who frees it through the same engine.
  glueFreeMemory(engine_, points);
}

TEST_F(JniVmTest, ResourcesFromTheHost) {
  int type = 3;
  int size = -1;
  void* data = nullptr;
  // A resource found is reported as -1 and a refusal as 0. The -1 is also the handle that
  // glueReleaseResource accepts below.
  ASSERT_EQ(glueGetResource(engine_, "./Resources/bytes", &type, &size, &data), -1);
  EXPECT_EQ(type, 3) << "bytes keep the caller's type";
  ASSERT_EQ(size, 3);
  // Four bytes are compared although size is 3: the fourth is the terminator, which the size does
  // not count.
  EXPECT_EQ(memcmp(data, "\x01\x02\x03\0", 4), 0) << "NUL after the bytes";
  glueFreeMemory(engine_, data);
  EXPECT_EQ(glueReleaseResource(engine_, -1), 0);

  ASSERT_EQ(glueGetResource(engine_, "./Resources/object", &type, &size, &data), -1);
  EXPECT_EQ(type, 9);
  EXPECT_EQ(size, static_cast<int>(sizeof(jobject)));
  // For an object the block holds a single global reference. Freeing the block does not delete
  // that reference, so the caller deletes it first, while it can still be read.
  jobject object = *static_cast<jobject*>(data);
  auto expected = env_->NewStringUTF("host object");
  EXPECT_TRUE(env_->CallBooleanMethod(
      object, env_->GetMethodID(env_->GetObjectClass(object), "equals", "(Ljava/lang/Object;)Z"), expected));
  env_->DeleteGlobalRef(object);
  glueFreeMemory(engine_, data);

  ASSERT_EQ(glueGetResource(engine_, "./Resources/timed", &type, &size, &data), -1);
  EXPECT_EQ(type, 14);
  // Layout as read here: the words from byte 8 give the kind and the count, and the items start at
  // byte 24, 40 bytes apart, so the second one is at 64. Within an item word 0 is a cache
  // reference, and words 2 and 3 are the start and end times.
  auto* header = static_cast<uint8_t*>(data);
  uint32_t word[5];
  memcpy(word, header + 8, sizeof(word));
  EXPECT_EQ(word[0], 1u) << "host bitmaps";
  EXPECT_EQ(word[1], 2u) << "count";
  // The first item has no limits of its own and spans 0 to the largest 32-bit value; the second is
  // valid from 10 to 20.
  const uint32_t expected_times[2][2] = {{0, 0xFFFFFFFFu}, {10, 20}};
  for (int i = 0; i < 2; i++) {
    uint32_t item[4];
    memcpy(item, header + 24 + 40 * i, sizeof(item));
    EXPECT_EQ(item[2], expected_times[i][0]) << i;
    EXPECT_EQ(item[3], expected_times[i][1]) << i;
    // The item stores a cache handle and not the reference itself. The global reference has to be
    // fetched and deleted before the handle is dropped, since the handle is the way to reach it.
    auto global = static_cast<jobject>(cache_ref_get(item[0]));
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(env_->GetObjectRefType(global), JNIGlobalRefType);
    env_->DeleteGlobalRef(global);
    cache_ref_drop(item[0]);
  }
  glueFreeMemory(engine_, data);
  EXPECT_EQ(TakeException(), "");

  // Refusals: each reported (the host sees the exception), nothing handed out.
  const char* const refused[] = {"Resources/bytes", "./Resources/not-bytes", "./Resources/timed-unordered",
                                 "./Resources/timed-empty", "./Resources/kind-7"};
  // The first path lacks the leading "./" and is turned away before the host is asked, which is
  // why the recorded calls below show bytes only once. The others are requested and then refused
  // because of what the host returns.
  for (const char* path : refused) {
    // Size and data are set to values no refusal would produce, so that each round proves both
    // were reset.
    size = -1;
    data = reinterpret_cast<void*>(1);
    EXPECT_EQ(glueGetResource(engine_, path, &type, &size, &data), 0) << path;
    EXPECT_EQ(size, 0) << path;
    EXPECT_EQ(data, nullptr) << path;
    EXPECT_NE(TakeException(), "") << path;
  }
  EXPECT_EQ(glueGetResource(engine_, "./Resources/absent", &type, &size, &data), 0);
  EXPECT_EQ(TakeException(), "") << "no resource is no fault";
  // A null type pointer is refused before the up-call, so this request is missing from the
  // recorded calls as well.
  EXPECT_EQ(glueGetResource(engine_, "./Resources/bytes", nullptr, &size, &data), 0);
  EXPECT_NE(TakeException(), "");
  EXPECT_EQ(Calls(),
            "getTivroResource bytes;getTivroResource object;getTivroResource timed;getTivroResource not-bytes;"
            "getTivroResource timed-unordered;getTivroResource timed-empty;getTivroResource kind-7;"
            "getTivroResource absent");

  // The only handle given out above is -1, so 5 is refused with 22 and an exception.
  EXPECT_EQ(glueReleaseResource(engine_, 5), 22);
  EXPECT_NE(TakeException(), "");
  // The result is the path after "./Resources/", with subdirectories kept; a path without that
  // prefix, or a null one, gives null.
  EXPECT_STREQ(glueIsResource(engine_, "./Resources/a/b.png"), "a/b.png");
  EXPECT_EQ(glueIsResource(engine_, "Resources/a.png"), nullptr);
  EXPECT_EQ(glueIsResource(engine_, nullptr), nullptr);
}

TEST_F(JniVmTest, TheCacheReadsHostResources) {
  auto* cache = static_cast<cachecontext*>(create_cache(engine_));
  ASSERT_NE(cache, nullptr);
  ostel_jni::InstallResourceHost(engine_, cache);
  // A reference into the cache, so it must not be used after delete_cache. Its callbacks take
  // host.user as their first argument.
  const cache_resource_host& host = cache->resources;
  EXPECT_EQ(host.is_resource(host.user, "./Resources/bytes"), 1);
  EXPECT_EQ(host.is_resource(host.user, "/data/bytes"), 0);
  void* block = nullptr;
  int size = 0;
  int type = 0;
  int32_t first = 0;
  int32_t second = 0;
  // These callbacks return 0 on success, the reverse of glueGetResource, where 0 means that
  // nothing was found.
  ASSERT_EQ(host.get(host.user, "./Resources/bytes", &block, &size, &type, &first), 0);
  EXPECT_EQ(size, 3);
  ASSERT_EQ(host.get(host.user, "./Resources/object", &block, &size, &type, &second), 0);
  EXPECT_NE(first, second) << "each block held under its own handle";
  // The block still belongs to the second handle, so the global reference in it is deleted before
  // that handle is released.
  env_->DeleteGlobalRef(*static_cast<jobject*>(block));
  host.release(host.user, first);
  host.release(host.user, second);
  host.release(host.user, second);  // a handle given back twice is ignored
  EXPECT_NE(host.get(host.user, "./Resources/absent", &block, &size, &type, &first), 0);
  Calls();
  delete_cache(cache);
}

TEST_F(JniVmTest, SoundSpeechAndLogging) {
  EXPECT_EQ(glueStopSound(engine_), 0);
  EXPECT_EQ(Calls(), "playSound ") << "the empty name stops the sound";
  EXPECT_EQ(glueTextToSpeech(engine_, 0, "hello"), 95);
  TakeException();
  // The globals are shared by the whole process, so the priority is saved and put back at the end;
  // otherwise later tests would log by the value set here.
  const int saved = ostel_jni::Globals().default_log_priority;
  ostel_jni::Globals().default_log_priority = 0;
  EXPECT_EQ(glueIsLoggable(0, nullptr), 1) << "debug, before a user build is seen";
  ostel_jni::Globals().default_log_priority = 4;  // a user build: info and up
  // With priority 4 level 0 falls below the threshold, while levels 1 and 3 pass it whatever the
  // tag.
  EXPECT_EQ(glueIsLoggable(0, nullptr), 0);
  EXPECT_EQ(glueIsLoggable(1, "pruli"), 1);
  EXPECT_EQ(glueIsLoggable(3, "other"), 1);
  EXPECT_EQ(glueIsLoggable(9, nullptr), 0) << "an unknown level maps to the default priority";
  ostel_jni::Globals().default_log_priority = saved;
}

TEST_F(JniVmTest, AccessibilityWalkReachesTheBridge) {
  // The accessibility calls go to a recorder of their own, which is read through its own takeCalls
  // and not through Calls().
  jclass cls = env_->FindClass("RecordingA11y");
  ASSERT_NE(cls, nullptr);
  jobject a11y = env_->NewObject(cls, env_->GetMethodID(cls, "<init>", "()V"));
  jclass bridge_class = env_->GetObjectClass(bridge_);
  env_->CallVoidMethod(bridge_,
                       env_->GetMethodID(bridge_class, "registerTivroA11yCallbacks",
                                         "(Lcom/norvale/android/hathwick/ostel/TivroA11yBridge;)V"),
                       a11y);
  ASSERT_FALSE(env_->ExceptionCheck());
  // Only the numeric value matters: 0x1000 has to arrive in Java as 4096.
  auto* view = reinterpret_cast<void*>(uintptr_t{0x1000});
  EXPECT_EQ(glueA11yStart(engine_), 0);
  // As a signed 32-bit number this element would be -16. Java has to see 4294967280, so it must be
  // widened without sign.
  EXPECT_EQ(glueA11yStartElement(engine_, view, 0xFFFFFFF0u, "dial", 3, 1), 0);
  // This call and the next are refused and leave no entry in the expected text, while the empty
  // label further down is valid and is recorded as empty.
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
  auto text =
      static_cast<jstring>(env_->CallObjectMethod(a11y, env_->GetMethodID(cls, "takeCalls", "()Ljava/lang/String;")));
  const char* chars = env_->GetStringUTFChars(text, nullptr);
  EXPECT_STREQ(chars,
               "start;element 4096 4294967280 dial 3 true;class 9 button;label 9 ;box 9 1 2 3 4;enabled 9 true;"
               "end 9;end")
      << "elements travel zero-extended";
  env_->ReleaseStringUTFChars(text, chars);
  env_->ExceptionClear();
}

constexpr int kSnapshotWidth = 160;
constexpr int kSnapshotHeight = 120;

// White, a red block top left and a blue one bottom right.
int PaintScene(gfxengine*, int, void* canvas, void*) {
  // The cast holds because DrawScene registers this painter with NativeObjectSkiaCanvas.
  auto* c = static_cast<SkCanvas*>(canvas);
  SkPaint red;
  red.setColor(SK_ColorRED);
  c->drawRect(SkRect::MakeXYWH(0, 0, 40, 30), red);
  SkPaint blue;
  blue.setColor(SK_ColorBLUE);
  blue.setAntiAlias(true);
  // Centre (130, 90) and radius 20 keep the whole circle inside the 160 by 120 frame. Its smoothed
  // edge is where rasterisers may differ.
  c->drawCircle(kSnapshotWidth - 30, kSnapshotHeight - 30, 20, blue);
  return 0;
}

int DrawScene(gluecontext* ctx, int64_t) {
  auto* gfx = static_cast<gfxengine*>(glueGetGfx(ctx));
  gfx->clear(Graphics::Color{1, 1, 1, 1});
  gfx->drawNative(PaintScene, NativeObjectSkiaCanvas, nullptr);
  return 0;
}

// The snapshot is kept as PNG and compared with the checked-in reference:
// each channel within 8, so that the software rasteriser's edge coverage
// may differ a little. With OSTEL_UPDATE_REFERENCE set the reference is
// rewritten instead.
TEST_F(JniVmTest, SnapshotFillsAHardwareBuffer) {
  // Declared first so that the context outlives the drawing below and is torn down last in this
  // test.
  skia_testing::EglContext egl{kSnapshotWidth, kSnapshotHeight};
  if (!egl.ok()) GTEST_SKIP() << "no EGL pbuffer context on Mesa's surfaceless platform";
  glueSetWindowSize(engine_, kSnapshotWidth, kSnapshotHeight);
  void* gfx = glueCreateEngine(engine_, kSnapshotWidth, kSnapshotHeight);
  ASSERT_NE(gfx, nullptr);
  ASSERT_EQ(glueSetGfx(engine_, gfx), 0);
  ASSERT_EQ(glueSetDrawFunc(engine_, DrawScene), 0);
  glueSetHeadless(engine_, 0);
  ASSERT_EQ(glueRender(engine_, 0), 0) << "a first frame on the surface makes the engine's GPU context";

  jclass bridge_class = env_->GetObjectClass(bridge_);
  jobject java = env_->CallObjectMethod(
      bridge_, env_->GetMethodID(bridge_class, "glueDrawSnapshot", "()Landroid/hardware/HardwareBuffer;"));
  // Taken before the assertions, so that a failure prints the Java message and the JNI calls that
  // follow run with nothing pending.
  std::string error = TakeException();
  ASSERT_EQ(error, "");
  ASSERT_NE(java, nullptr);
  AHardwareBuffer* buffer = AHardwareBuffer_fromHardwareBuffer(env_, java);
  ASSERT_NE(buffer, nullptr);
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  EXPECT_EQ(desc.width, static_cast<uint32_t>(kSnapshotWidth));
  EXPECT_EQ(desc.height, static_cast<uint32_t>(kSnapshotHeight));
  EXPECT_EQ(desc.format, static_cast<uint32_t>(AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM));
  void* pixels = nullptr;
  ASSERT_EQ(AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, -1, nullptr, &pixels), 0);
  std::vector<uint8_t> rows(static_cast<size_t>(kSnapshotWidth) * kSnapshotHeight * 4);
  for (int y = 0; y < kSnapshotHeight; ++y) {
    // The buffer's stride counts pixels and may exceed the width. Copying 640 bytes from each row
    // drops the padding and leaves rows tightly packed, as the pixmap and the comparison expect.
    memcpy(&rows[static_cast<size_t>(y) * kSnapshotWidth * 4],
           static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * desc.stride * 4, kSnapshotWidth * 4);
  }
  AHardwareBuffer_unlock(buffer, nullptr);
  // The engine lets go of the graphics object before it is deleted; otherwise TearDown would
  // destroy an engine that still points to it.
  glueSetGfx(engine_, nullptr);
  gfxDelete(gfx);
  AHardwareBuffer_release(buffer);  // the Java object's reference

  // The pixmap only refers to the pixels in rows, which have to stay in place until the PNG is
  // written.
  SkPixmap frame(SkImageInfo::Make(kSnapshotWidth, kSnapshotHeight, kRGBA_8888_SkColorType, kPremul_SkAlphaType),
                 rows.data(), kSnapshotWidth * 4);
  std::filesystem::create_directories(OSTEL_JNI_OUTPUT);
  std::string path = std::string(OSTEL_JNI_OUTPUT) + "/snapshot.png";
  {
    // The inner scope closes the stream, so the PNG is complete on disk before it may be copied
    // over the reference.
    SkFILEWStream file(path.c_str());
    ASSERT_TRUE(file.isValid()) << path;
    ASSERT_TRUE(SkPngEncoder::Encode(&file, frame, SkPngEncoder::Options()));
  }
  if (getenv("OSTEL_UPDATE_REFERENCE") != nullptr) {
    std::filesystem::copy_file(path, OSTEL_JNI_REFERENCE, std::filesystem::copy_options::overwrite_existing);
  }
  sk_sp<SkImage> reference = SkImages::DeferredFromEncodedData(SkData::MakeFromFileName(OSTEL_JNI_REFERENCE));
  ASSERT_TRUE(reference) << OSTEL_JNI_REFERENCE;
  // The image made from encoded data is decoded lazily and has no pixels to look at; the raster
  // copy gives peekPixels something to return.
  sk_sp<SkImage> raster = reference->makeRasterImage(nullptr);
  SkPixmap expected;
  ASSERT_TRUE(raster->peekPixels(&expected));
  ASSERT_EQ(expected.width(), kSnapshotWidth);
  ASSERT_EQ(expected.height(), kSnapshotHeight);
  int off = 0;
  for (int y = 0; y < kSnapshotHeight; ++y) {
    for (int x = 0; x < kSnapshotWidth; ++x) {
      SkColor want = expected.getColor(x, y);
      const uint8_t* got = &rows[(static_cast<size_t>(y) * kSnapshotWidth + x) * 4];
      // The differences are signed, so both directions count: 255 against 247 is 8 and passes, 255
      // against 246 is 9 and does not. Alpha is not compared.
      int channels[3] = {static_cast<int>(SkColorGetR(want)) - got[0], static_cast<int>(SkColorGetG(want)) - got[1],
                         static_cast<int>(SkColorGetB(want)) - got[2]};
      for (int d : channels) {
        if (d > 8 || d < -8) {
          ++off;
          // One channel out of range is enough, and leaving the loop keeps a pixel from being
          // counted more than once.
          break;
        }
      }
    }
  }
  EXPECT_EQ(off, 0) << "pixels beyond the tolerance; snapshot in " << path;
  // This holds whatever the reference contains. White also has 255 in red, so the zero in blue is
  // what shows that the first pixel lies in the red block, with the frame upright and the channels
  // in RGBA order.
  EXPECT_EQ(rows[0], 255) << "the red block";
  EXPECT_EQ(rows[2], 0);
}

// The view natives on a face the engine reads: trove values and a
// complication's data from key/value strings.
TEST_F(JniVmTest, ViewNativesReachAFace) {
  jclass bridge_class = env_->GetObjectClass(bridge_);
  env_->CallVoidMethod(bridge_, env_->GetMethodID(bridge_class, "glueMain", "(ZLjava/lang/String;JI)V"), JNI_FALSE,
                       nullptr, static_cast<jlong>(0), 1);
  ASSERT_EQ(TakeException(), "");
  // The copy from SetUp predates glueMain, so the engine is read from the context again.
  engine_ = context_->engine;
  // The view is built here on the test's own thread, so the engine's mutex is held around the
  // parsing and the element lookup.
  ASSERT_EQ(glueLockMultithreadingMutex(engine_), 0);
  svgml* view = create_svgml(engine_, "faces/w.svgml", 100, 100, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(create_parser(view), 0);
  parse_svgml(view, -1,
              "<svg id='top'><Complication id='c' type='Complication'><text id='title'>----------------</text>"
              "</Complication></svg>");
  parse_svgml_finish(view);
  delete_parser(view);
  // The handle, not a bare element pointer, is what crosses Java as a long. It is given back near
  // the end, before the view is deleted.
  uint32_t element = pruliCreateElementHandle(view, pruliGetElementById(view, 0, "c", "*"));
  glueUnlockMultithreadingMutex(engine_);
  TakeException();  // the calls above came from outside the event loop
  ASSERT_NE(element, 0u);
  // The host calls these from its handlers, inside the engine's event
  // processing.
  struct Work {
    std::function<void()> run;
    // The event callback is a plain function with a user pointer, so this static function gets the
    // Work object back from it and calls the closure.
    static int Run(gluecontext*, int64_t, void* user) {
      static_cast<Work*>(user)->run();
      return 0;
    }
  } work{[&] {
    // Going through uintptr_t widens the address without sign, as for the context pointer in
    // SetUp.
    const jlong v = static_cast<jlong>(reinterpret_cast<uintptr_t>(view));

    const char* kTrove = "Lcom/norvale/android/hathwick/ostel/TroveValue;";
    jmethodID get =
        env_->GetMethodID(bridge_class, "getTroveValue", (std::string("(JLjava/lang/String;)") + kTrove).c_str());
    jmethodID set = env_->GetMethodID(bridge_class, "setTroveValue",
                                      (std::string("(JLjava/lang/String;") + kTrove + "I)V").c_str());
    EXPECT_EQ(env_->CallObjectMethod(bridge_, get, v, env_->NewStringUTF("never-set")), nullptr);
    EXPECT_EQ(TakeException(), "") << "an unset value is null, nothing raised";
    jclass trove = env_->FindClass("com/norvale/android/hathwick/ostel/TroveValue");
    jobject level = env_->CallStaticObjectMethod(
        trove, env_->GetStaticMethodID(trove, "ofFloat", (std::string("(FJ)") + kTrove).c_str()), 1.5f,
        static_cast<jlong>(1234));
    env_->CallVoidMethod(bridge_, set, v, env_->NewStringUTF("level"), level, 0);
    EXPECT_EQ(TakeException(), "");
    jobject back = env_->CallObjectMethod(bridge_, get, v, env_->NewStringUTF("level"));
    // Inside the closure an assertion returns only from the closure, so the cleanup after the
    // event callback still runs.
    ASSERT_NE(back, nullptr) << TakeException();
    EXPECT_EQ(env_->CallIntMethod(back, env_->GetMethodID(trove, "getType", "()I")), 2);
    // 1.5 has an exact float representation, so the round trip can be compared for equality.
    EXPECT_EQ(env_->CallFloatMethod(back, env_->GetMethodID(trove, "getFloat", "()F")), 1.5f);
    EXPECT_EQ(env_->CallLongMethod(back, env_->GetMethodID(trove, "getTimestampMillis", "()J")), 1234);

    // A complication record made from key/value strings.
    jclass string_class = env_->FindClass("java/lang/String");
    // Keys and values travel as two arrays matched by index: title belongs to Sunrise and
    // valid-until to 12x.
    auto Strings = [&](std::vector<const char*> items) {
      jobjectArray array = env_->NewObjectArray(static_cast<jsize>(items.size()), string_class, nullptr);
      for (size_t i = 0; i < items.size(); i++)
        env_->SetObjectArrayElement(array, static_cast<jsize>(i), env_->NewStringUTF(items[i]));
      return array;
    };
    jmethodID set_data = env_->GetMethodID(bridge_class, "setData", "(JJI[Ljava/lang/String;[Ljava/lang/String;)V");
    // The value 12x is not a plain number, yet the call raises nothing and the other pairs still
    // take effect.
    env_->CallVoidMethod(bridge_, set_data, v, static_cast<jlong>(element), 103,
                         Strings({"complication-type", "title", "valid-until", "sw-7"}),
                         Strings({"short-text", "Sunrise", "12x", "1"}));
    EXPECT_EQ(TakeException(), "");
    jmethodID get_attribute =
        env_->GetMethodID(bridge_class, "getElementAttributeValue", "(JJLjava/lang/String;)Ljava/lang/String;");
    // A null result is returned as text together with the exception, which this also clears, so
    // the failure shows up in the comparison.
    auto Attribute = [&](jlong of, const char* name) {
      auto text = static_cast<jstring>(env_->CallObjectMethod(bridge_, get_attribute, v, of, env_->NewStringUTF(name)));
      if (text == nullptr) return std::string("(null) ") + TakeException();
      const char* chars = env_->GetStringUTFChars(text, nullptr);
      std::string out = chars;
      env_->ReleaseStringUTFChars(text, chars);
      return out;
    };
    std::string classes = Attribute(static_cast<jlong>(element), "class");
    // rfind with position 0 tests for a prefix: the type's class has to come first in the list.
    EXPECT_EQ(classes.rfind("short-text", 0), 0u) << classes;
    EXPECT_NE(classes.find(" comp-w-title"), std::string::npos) << classes;
    jmethodID by_id = env_->GetMethodID(bridge_class, "getElementById", "(JJLjava/lang/String;Ljava/lang/String;)J");
    jlong title = env_->CallLongMethod(bridge_, by_id, v, static_cast<jlong>(0), env_->NewStringUTF("title"), nullptr);
    EXPECT_EQ(Attribute(title, "text-buffer"), "Sunrise");
    // Key/value data of 33 pairs gives the widget nothing.
    std::vector<const char*> keys(33, "title"), values(33, "late");
    env_->CallVoidMethod(bridge_, set_data, v, static_cast<jlong>(element), 104, Strings(keys), Strings(values));
    EXPECT_NE(TakeException().find("Invalid argument"), std::string::npos);
    title = env_->CallLongMethod(bridge_, by_id, v, static_cast<jlong>(0), env_->NewStringUTF("title"), nullptr);
    EXPECT_EQ(Attribute(title, "text-buffer"), "Sunrise");
  }};
  // The closure and all it captures by reference live in this frame, and the view is deleted just
  // below, so the work has to be finished when this call returns.
  execute_event_callback(engine_, ostel_jni::Now(engine_), Work::Run, &work);

  ASSERT_EQ(glueLockMultithreadingMutex(engine_), 0);
  pruliDeleteElementHandle(view, element);
  delete_svgml(view);
  glueUnlockMultithreadingMutex(engine_);
  TakeException();
}

}  // namespace
