// libface_host_client: what the watch-face service's Java side reaches
// display_offload_service through, for the JVM face host. The framework's
// Java binder proxies are not on this machine: these natives of
// `DisplayOffloadClient` make the same IDisplayOffload calls through the
// NDK binder (cross-process over the simulation root's sockets) and hand
// the session's messages from the MCU to Java through a bounded queue.
//
//   static native boolean open(int sessionId, int rendererType, int zOrder, int size)
//       requestRenderSession with a 0,0,size,size box; true once the
//       session is opened (the service's answer within 20 s)
//   static native boolean select(int sessionId)
//       setSelectedRenderSessions([sessionId])
//   static native int send(byte[] header, byte[] payload)
//       one session message; the bytes sent, or -1
//   static native byte[][] receive(long timeoutMs)
//       the next message from the MCU as {header, payload}, or null when none
//       came in that time
//   static native boolean lowPower()
//       a brightness curve, then beginLowPowerDisplayControl (brightness 100,
//       DOZE): the MCU takes the panel; true when both answered SUCCESS
//   static native boolean updates(boolean on)
//       beginLowPowerDisplayUpdates (the MCU draws the selected sessions) or
//       endLowPowerDisplayUpdates
//   static native boolean interactive()
//       endLowPowerDisplayControl: the panel goes back to the application
//       processor
//   static native boolean framebuffer(String pngPath)
//       reads the panel's framebuffer back through the service (while the
//       MCU has the panel and draws no updates) and writes it as PNG
//   static native void close()
//       closes the session
#include <jni.h>

#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnBrightnessConfigCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayControlCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnGetFramebufferCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionMessageReceiver.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffload.h"
#include "display_offload_service/framebuffer_png.h"

namespace {

namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;
using Tag = aidl_do::RenderSessionMessage::Payload::Tag;
using namespace std::chrono_literals;

// Messages from the MCU that Java has not taken yet: the engine answers a
// few at a time, so a queue this long means Java stopped reading.
constexpr size_t kMaxQueued = 4096;

struct Message {
  std::vector<uint8_t> header;
  std::vector<uint8_t> payload;
};

class Queue {
 public:
  bool Push(Message message) {
    std::lock_guard lock(mutex_);
    if (messages_.size() >= kMaxQueued) return false;
    messages_.push_back(std::move(message));
    ready_.notify_all();
    return true;
  }
  bool Pop(std::chrono::milliseconds timeout, Message* out) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) return false;
    *out = std::move(messages_.front());
    messages_.pop_front();
    return true;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> messages_;
};

class Receiver : public aidl_do::BnRenderSessionMessageReceiver {
 public:
  explicit Receiver(Queue& queue) : queue_(queue) {}
  ndk::ScopedAStatus onMessageReceived(const aidl_do::RenderSessionMessage& message) override {
    Message copy{message.header, {}};
    if (message.payload.has_value() && message.payload->getTag() == Tag::data) {
      copy.payload = message.payload->get<Tag::data>();
    }
    if (!queue_.Push(std::move(copy))) {
      std::fprintf(stderr, "face host: a message from the MCU was dropped (queue full)\n");
    }
    return ndk::ScopedAStatus::ok();
  }

 private:
  Queue& queue_;
};

class OpenCallback : public aidl_do::BnRenderSessionRequestCallback {
 public:
  ndk::ScopedAStatus onOpened(const aidl_do::RenderSessionProperties& properties,
                              const std::shared_ptr<aidl_do::IRenderSession>& session) override {
    std::lock_guard lock(mutex_);
    sender_ = properties.messageSender;
    session_ = session;
    answered_ = true;
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onOpenFailed(const std::string& text, bool) override {
    std::fprintf(stderr, "face host: render session refused: %s\n", text.c_str());
    std::lock_guard lock(mutex_);
    answered_ = true;
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  // Whether the service answered within 20 s; then its sender and session
  // (none when it refused).
  bool Wait(std::shared_ptr<aidl_do::IRenderSessionMessageSender>* sender,
            std::shared_ptr<aidl_do::IRenderSession>* session) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 20s, [this] { return answered_; })) return false;
    *sender = sender_;
    *session = session_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool answered_ = false;
  std::shared_ptr<aidl_do::IRenderSessionMessageSender> sender_;
  std::shared_ptr<aidl_do::IRenderSession> session_;
};

class FramebufferCallback : public aidl_do::BnGetFramebufferCallback {
 public:
  ndk::ScopedAStatus onGetFramebufferResponse(
      aidl_do::IGetFramebufferCallback::Response response,
      const aidl::android::hardware::HardwareBuffer& buffer) override {
    std::lock_guard lock(mutex_);
    response_ = static_cast<int>(response);
    if (buffer.get() != nullptr) {
      AHardwareBuffer_acquire(buffer.get());
      buffer_.reset(buffer.get());
    }
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  // The answer's buffer; empty when none came within 20 s or it failed.
  aidl::android::hardware::HardwareBuffer Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [this] { return response_ >= 0; });
    if (response_ != 0) return {};
    return std::move(buffer_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int response_ = -1;
  aidl::android::hardware::HardwareBuffer buffer_;
};

// One answer at a time of the display-control (or brightness) calls.
class Answers {
 public:
  void Answer(int response) {
    std::lock_guard lock(mutex_);
    response_ = response;
    changed_.notify_all();
  }
  // The answer's response (0 success), -1 when none came within 20 s.
  int Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [this] { return response_ >= 0; });
    const int response = response_;
    response_ = -1;
    return response;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int response_ = -1;
};

class ControlCallback : public aidl_do::BnDisplayControlCallback {
 public:
  using Response = aidl_do::IDisplayControlCallback::Response;
  explicit ControlCallback(Answers& answers) : answers_(answers) {}
  ndk::ScopedAStatus onBeginLowPowerDisplayControlResponse(Response response) override {
    return Answer(response);
  }
  ndk::ScopedAStatus onBeginLowPowerDisplayUpdatesResponse(Response response) override {
    return Answer(response);
  }
  ndk::ScopedAStatus onEndLowPowerDisplayUpdatesResponse(Response response) override {
    return Answer(response);
  }
  ndk::ScopedAStatus onEndLowPowerDisplayControlResponse(
      Response response, const aidl_do::DisplayControlState&) override {
    return Answer(response);
  }

 private:
  ndk::ScopedAStatus Answer(Response response) {
    answers_.Answer(static_cast<int>(response));
    return ndk::ScopedAStatus::ok();
  }
  Answers& answers_;
};

class BrightnessCallback : public aidl_do::BnBrightnessConfigCallback {
 public:
  explicit BrightnessCallback(Answers& answers) : answers_(answers) {}
  ndk::ScopedAStatus onBrightnessConfigResponse(
      aidl_do::IBrightnessConfigCallback::Response response) override {
    answers_.Answer(static_cast<int>(response));
    return ndk::ScopedAStatus::ok();
  }

 private:
  Answers& answers_;
};

// The display-control answers; kept for the process, as a late answer may
// still reach a callback.
Answers& ControlAnswers() {
  static Answers* answers = new Answers;
  return *answers;
}

struct Client {
  std::mutex mutex;
  // A request the service has not answered yet: asked again, the host waits
  // for its answer rather than asking twice.
  std::shared_ptr<OpenCallback> pending;
  std::shared_ptr<aidl_do::IDisplayOffload> service;
  std::shared_ptr<aidl_do::IRenderSessionMessageSender> sender;
  std::shared_ptr<aidl_do::IRenderSession> session;
  Queue queue;
};

Client& TheClient() {
  static Client* client = new Client;
  return *client;
}

std::shared_ptr<aidl_do::IDisplayOffload> Service(Client& client) {
  if (client.service != nullptr) return client.service;
  ABinderProcess_startThreadPool();  // the service's callbacks arrive here
  const std::string name = std::string(aidl_do::IDisplayOffload::descriptor) + "/default";
  ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
  client.service = aidl_do::IDisplayOffload::fromBinder(binder);
  if (client.service == nullptr) std::fprintf(stderr, "face host: no %s\n", name.c_str());
  return client.service;
}

std::vector<uint8_t> Bytes(JNIEnv* env, jbyteArray array) {
  std::vector<uint8_t> bytes;
  if (array == nullptr) return bytes;
  bytes.resize(static_cast<size_t>(env->GetArrayLength(array)));
  if (!bytes.empty()) {
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<jbyte*>(bytes.data()));
  }
  return bytes;
}

jbyteArray Array(JNIEnv* env, const std::vector<uint8_t>& bytes) {
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
  if (array != nullptr && !bytes.empty()) {
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
  }
  return array;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_DisplayOffloadClient_open(JNIEnv*, jclass, jint session_id,
                                                          jint renderer_type, jint z_order,
                                                          jint size) {
  Client& client = TheClient();
  std::lock_guard lock(client.mutex);
  std::shared_ptr<aidl_do::IDisplayOffload> service = Service(client);
  if (service == nullptr || client.session != nullptr) return JNI_FALSE;
  if (client.pending == nullptr) {
    client.queue.Clear();
    aidl_do::IDisplayOffload::RenderSessionParams params;
    params.sessionId = session_id;
    params.rendererType = static_cast<aidl_do::RendererType>(renderer_type);
    params.zOrder = z_order;
    params.boundingBox.right = static_cast<float>(size);
    params.boundingBox.bottom = static_cast<float>(size);
    params.messageReceiver = ndk::SharedRefBase::make<Receiver>(client.queue);
    auto callback = ndk::SharedRefBase::make<OpenCallback>();
    if (ndk::ScopedAStatus status = service->requestRenderSession(params, callback);
        !status.isOk()) {
      std::fprintf(stderr, "face host: requestRenderSession failed: %s\n",
                   status.getDescription().c_str());
      return JNI_FALSE;
    }
    client.pending = callback;
  }
  std::shared_ptr<aidl_do::IRenderSessionMessageSender> sender;
  std::shared_ptr<aidl_do::IRenderSession> session;
  if (!client.pending->Wait(&sender, &session)) return JNI_FALSE;  // still asked
  client.pending = nullptr;
  if (sender == nullptr || session == nullptr) return JNI_FALSE;
  client.sender = sender;
  client.session = session;
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_DisplayOffloadClient_select(JNIEnv*, jclass, jint session_id) {
  Client& client = TheClient();
  std::lock_guard lock(client.mutex);
  std::shared_ptr<aidl_do::IDisplayOffload> service = Service(client);
  return service != nullptr && service->setSelectedRenderSessions({session_id}).isOk() ? JNI_TRUE
                                                                                       : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_DisplayOffloadClient_send(JNIEnv* env, jclass, jbyteArray header,
                                                      jbyteArray payload) {
  Client& client = TheClient();
  std::shared_ptr<aidl_do::IRenderSessionMessageSender> sender;
  {
    std::lock_guard lock(client.mutex);
    sender = client.sender;
  }
  if (sender == nullptr) return -1;
  aidl_do::RenderSessionMessage message;
  message.header = Bytes(env, header);
  std::vector<uint8_t> data = Bytes(env, payload);
  const size_t total = message.header.size() + data.size();
  message.payload = aidl_do::RenderSessionMessage::Payload::make<Tag::data>(std::move(data));
  if (ndk::ScopedAStatus status = sender->sendMessage(message); !status.isOk()) {
    std::fprintf(stderr, "face host: sendMessage failed: %s\n", status.getDescription().c_str());
    return -1;
  }
  return static_cast<jint>(total);
}

JNIEXPORT jobjectArray JNICALL Java_DisplayOffloadClient_receive(JNIEnv* env, jclass,
                                                                 jlong timeout_ms) {
  Message message;
  if (!TheClient().queue.Pop(std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
                             &message)) {
    return nullptr;
  }
  jclass bytes_class = env->FindClass("[B");
  if (bytes_class == nullptr) return nullptr;
  jobjectArray pair = env->NewObjectArray(2, bytes_class, nullptr);
  if (pair == nullptr) return nullptr;
  env->SetObjectArrayElement(pair, 0, Array(env, message.header));
  env->SetObjectArrayElement(pair, 1, Array(env, message.payload));
  return pair;
}

JNIEXPORT jboolean JNICALL Java_DisplayOffloadClient_framebuffer(JNIEnv* env, jclass,
                                                                 jstring png_path) {
  if (png_path == nullptr) return JNI_FALSE;
  const char* chars = env->GetStringUTFChars(png_path, nullptr);
  if (chars == nullptr) return JNI_FALSE;
  const std::string path = chars;
  env->ReleaseStringUTFChars(png_path, chars);
  Client& client = TheClient();
  std::shared_ptr<aidl_do::IDisplayOffload> service;
  {
    std::lock_guard lock(client.mutex);
    service = Service(client);
  }
  if (service == nullptr) return JNI_FALSE;
  auto callback = ndk::SharedRefBase::make<FramebufferCallback>();
  if (!service->getFramebuffer(callback).isOk()) return JNI_FALSE;
  aidl::android::hardware::HardwareBuffer buffer = callback->Wait();
  std::string error;
  if (buffer.get() == nullptr ||
      !vendor::norvale_hathwick::displayoffload3::WriteFramebufferPng(buffer.get(), path, &error)) {
    std::fprintf(stderr, "face host: no framebuffer %s\n", error.c_str());
    return JNI_FALSE;
  }
  return JNI_TRUE;
}

namespace {

std::shared_ptr<aidl_do::IDisplayOffload> TheService() {
  Client& client = TheClient();
  std::lock_guard lock(client.mutex);
  return Service(client);
}

}  // namespace

JNIEXPORT jboolean JNICALL Java_DisplayOffloadClient_lowPower(JNIEnv*, jclass) {
  std::shared_ptr<aidl_do::IDisplayOffload> service = TheService();
  if (service == nullptr) return JNI_FALSE;
  Answers& answers = ControlAnswers();
  // Without a brightness curve the MCU takes the always-on display as
  // disabled and turns the panel off.
  aidl_do::BrightnessConfig curve;
  curve.aodLux = {0};
  curve.interactiveLux = {0};
  curve.aodBrightness = {100};
  curve.interactiveBrightness = {200};
  auto brightness = ndk::SharedRefBase::make<BrightnessCallback>(answers);
  if (!service->setBrightnessConfig(curve, brightness).isOk() || answers.Wait() != 0) {
    std::fprintf(stderr, "face host: brightness configuration not taken\n");
    return JNI_FALSE;
  }
  aidl_do::DisplayControlState state;
  state.displayBrightness = 100;
  state.displayPowerMode = aidl_do::DisplayPowerMode::DOZE;
  auto control = ndk::SharedRefBase::make<ControlCallback>(answers);
  if (!service->beginLowPowerDisplayControl(control, state).isOk() || answers.Wait() != 0) {
    std::fprintf(stderr, "face host: low-power display control refused\n");
    return JNI_FALSE;
  }
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_DisplayOffloadClient_updates(JNIEnv*, jclass, jboolean on) {
  std::shared_ptr<aidl_do::IDisplayOffload> service = TheService();
  if (service == nullptr) return JNI_FALSE;
  auto control = ndk::SharedRefBase::make<ControlCallback>(ControlAnswers());
  const bool sent = on ? service->beginLowPowerDisplayUpdates(control).isOk()
                       : service->endLowPowerDisplayUpdates(control).isOk();
  return sent && ControlAnswers().Wait() == 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_DisplayOffloadClient_interactive(JNIEnv*, jclass) {
  std::shared_ptr<aidl_do::IDisplayOffload> service = TheService();
  if (service == nullptr) return JNI_FALSE;
  auto control = ndk::SharedRefBase::make<ControlCallback>(ControlAnswers());
  return service->endLowPowerDisplayControl(control).isOk() && ControlAnswers().Wait() == 0
             ? JNI_TRUE
             : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_DisplayOffloadClient_close(JNIEnv*, jclass) {
  Client& client = TheClient();
  std::shared_ptr<aidl_do::IRenderSession> session;
  {
    std::lock_guard lock(client.mutex);
    session = std::move(client.session);
    client.sender = nullptr;
  }
  if (session != nullptr) session->close();
}

}  // extern "C"
