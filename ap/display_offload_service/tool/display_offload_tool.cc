// display_offload_tool: a client of IDisplayOffload. Opens a render session
// and sends one message with an inline payload:
//   display_offload_tool [payload bytes (10000)] [session id (1)]
// Prints "opened <id>" and "sent <bytes>"; exits 0 once the message is sent,
// 1 when the service cannot be reached or the session does not open within
// 10 s.

#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionMessageReceiver.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffload.h"

namespace {

namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;
using Tag = aidl_do::RenderSessionMessage::Payload::Tag;

class Receiver : public aidl_do::BnRenderSessionMessageReceiver {
 public:
  ndk::ScopedAStatus onMessageReceived(const aidl_do::RenderSessionMessage& message) override {
    std::printf("received header=%zu\n", message.header.size());
    std::fflush(stdout);
    return ndk::ScopedAStatus::ok();
  }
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
    std::fprintf(stderr, "display_offload_tool: open failed: %s\n", text.c_str());
    std::lock_guard lock(mutex_);
    answered_ = true;
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  std::shared_ptr<aidl_do::IRenderSessionMessageSender> Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return answered_; });
    return sender_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool answered_ = false;
  std::shared_ptr<aidl_do::IRenderSessionMessageSender> sender_;
  std::shared_ptr<aidl_do::IRenderSession> session_;
};

}  // namespace

int main(int argc, char** argv) {
  const size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const int32_t id = argc > 2 ? static_cast<int32_t>(std::strtol(argv[2], nullptr, 10)) : 1;
  ABinderProcess_startThreadPool();  // the callbacks arrive on this pool
  const std::string name = std::string(aidl_do::IDisplayOffload::descriptor) + "/default";
  ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
  std::shared_ptr<aidl_do::IDisplayOffload> service = aidl_do::IDisplayOffload::fromBinder(binder);
  if (service == nullptr) {
    std::fprintf(stderr, "display_offload_tool: no %s\n", name.c_str());
    return 1;
  }
  aidl_do::IDisplayOffload::RenderSessionParams params;
  params.sessionId = id;
  params.messageReceiver = ndk::SharedRefBase::make<Receiver>();
  auto callback = ndk::SharedRefBase::make<OpenCallback>();
  if (ndk::ScopedAStatus status = service->requestRenderSession(params, callback); !status.isOk()) {
    std::fprintf(stderr, "display_offload_tool: request failed: %s\n",
                 status.getDescription().c_str());
    return 1;
  }
  std::shared_ptr<aidl_do::IRenderSessionMessageSender> sender = callback->Wait();
  if (sender == nullptr) {
    std::fprintf(stderr, "display_offload_tool: session %d did not open\n", static_cast<int>(id));
    return 1;
  }
  std::printf("opened %d\n", static_cast<int>(id));
  std::vector<uint8_t> payload(bytes);
  for (size_t i = 0; i < bytes; ++i) payload[i] = static_cast<uint8_t>(i * 7);
  aidl_do::RenderSessionMessage message;
  message.header = {'h', 'd', 'r'};
  message.payload = aidl_do::RenderSessionMessage::Payload::make<Tag::data>(std::move(payload));
  if (ndk::ScopedAStatus status = sender->sendMessage(message); !status.isOk()) {
    std::fprintf(stderr, "display_offload_tool: send failed: %s\n",
                 status.getDescription().c_str());
    return 1;
  }
  std::printf("sent %zu\n", bytes);
  std::fflush(stdout);
  return 0;
}
