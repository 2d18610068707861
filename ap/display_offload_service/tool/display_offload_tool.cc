// display_offload_tool: a client of IDisplayOffload.
//   display_offload_tool <payload bytes> <session id> <renderer type>
//     opens a render session of the renderer type (the interface's number:
//     0 Removista, 1 Ostel, 3 testing; the MCU renders 1 and 3, so there is
//     no default type) and sends one message with the header
//     "hdr" and an inline payload (byte i is i x 7); prints "opened <id>",
//     "payload digest <FNV-1a of the payload, 8 hex digits>" and
//     "sent <bytes>". The session ends with the tool (the service closes
//     the session of a client that has gone); with "hold" after the type,
//     the tool keeps it open until its standard input ends, then closes it
//     and prints "closed <id>".
//   display_offload_tool select <id>...
//     selects the sessions the MCU renders (none when no id is given);
//     prints "selected <ids>".
//   display_offload_tool framebuffer <file.png>
//     reads back the MCU's framebuffer and writes it as PNG; prints
//     "framebuffer <width>x<height> <file>".
//   display_offload_tool diag selected | session <id> | surface
//     asks the diagnostics extension for the selected session ids, one
//     session's snapshot, or whether the MCU's surface is shown.
//   display_offload_tool dump
//     prints the service's dump: its sessions and what it refused since it
//     started (each link's refused datagrams and packets, the Binder
//     transactions refused by kind).
//   display_offload_tool --help
//     prints this usage without reaching the service.
// Exits 0 on success, 1 when the service cannot be reached, refuses or does
// not answer within 10 s, 2 on a usage error. Errors name the status: the
// Binder status's description, or the response by name and number
// ("FAILURE (2)").

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aidl/vendor/norvale/diagnostic_display_offload/IDisplayOffloadDiagnostics.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnGetFramebufferCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionMessageReceiver.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffload.h"
#include "display_offload_service/framebuffer_png.h"
#include "tool_support/numbers.h"
#include "tool_support/wait_for_service.h"

namespace {

using tool_support::WaitForService;

namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;
using Tag = aidl_do::RenderSessionMessage::Payload::Tag;

constexpr char kUsage[] =
    "usage: display_offload_tool <payload bytes> <session id> <renderer type> [hold]\n"
    "         opens a render session (renderer type 0 Removista, 1 Ostel, 3 testing) and\n"
    "         sends one message; prints \"opened <id>\", \"payload digest <hex>\", \"sent <n>\";\n"
    "         the session ends with the tool, or with \"hold\" when standard input ends\n"
    "       display_offload_tool select <id>...\n"
    "         selects the sessions the MCU renders\n"
    "       display_offload_tool framebuffer <file.png>\n"
    "         reads back the MCU's framebuffer and writes it as PNG\n"
    "       display_offload_tool diag selected | session <id> | surface\n"
    "         asks the diagnostics extension (a build whose \"ro.build.type\" is not user)\n"
    "       display_offload_tool dump\n"
    "         prints the service's dump: its sessions and the refusals it counted\n";

// A whole decimal number that fits the 32 bits of the service's ids, types
// and array lengths, or nothing.
std::optional<int32_t> Number(const char* text) {
  return tool_support::ParseWhole<int32_t>(text, INT32_MIN, INT32_MAX);
}

// The framebuffer callback's response by name and number.
std::string ResponseText(int response) {
  using Response = aidl_do::IGetFramebufferCallback::Response;
  if (response < 0) return "no answer within 10 s";
  const char* name = response == static_cast<int>(Response::SUCCESS)   ? "SUCCESS"
                     : response == static_cast<int>(Response::FAILURE) ? "FAILURE"
                                                                       : "UNKNOWN";
  return std::string(name) + " (" + std::to_string(response) + ")";
}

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
  std::shared_ptr<aidl_do::IRenderSession> session() {
    std::lock_guard lock(mutex_);
    return session_;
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
  // The response (-1: none within 10 s) and the buffer.
  int Wait(aidl::android::hardware::HardwareBuffer* buffer) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return response_ >= 0; });
    *buffer = std::move(buffer_);
    return response_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int response_ = -1;
  aidl::android::hardware::HardwareBuffer buffer_;
};

int Framebuffer(aidl_do::IDisplayOffload& service, const std::string& path) {
  auto callback = ndk::SharedRefBase::make<FramebufferCallback>();
  if (ndk::ScopedAStatus status = service.getFramebuffer(callback); !status.isOk()) {
    std::fprintf(stderr, "display_offload_tool: getFramebuffer failed: %s\n",
                 status.getDescription().c_str());
    return 1;
  }
  aidl::android::hardware::HardwareBuffer buffer;
  const int response = callback->Wait(&buffer);
  if (response != 0 || buffer.get() == nullptr) {
    std::fprintf(stderr, "display_offload_tool: framebuffer response %s%s\n",
                 ResponseText(response).c_str(), response == 0 ? " without a buffer" : "");
    return 1;
  }
  std::string error;
  if (!vendor::norvale_hathwick::displayoffload3::WriteFramebufferPng(buffer.get(), path, &error)) {
    std::fprintf(stderr, "display_offload_tool: %s\n", error.c_str());
    return 1;
  }
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer.get(), &desc);
  std::printf("framebuffer %ux%u %s\n", desc.width, desc.height, path.c_str());
  std::fflush(stdout);
  return 0;
}

// FNV-1a of `bytes`: the MCU's testing renderer logs the same of what it
// received.
uint32_t Digest(const std::vector<uint8_t>& bytes) {
  uint32_t hash = 2166136261u;
  for (uint8_t b : bytes) {
    hash ^= b;
    hash *= 16777619u;
  }
  return hash;
}

int Select(aidl_do::IDisplayOffload& service, int argc, char** argv) {
  std::vector<int32_t> ids;
  for (int i = 2; i < argc; ++i) ids.push_back(*Number(argv[i]));
  if (ndk::ScopedAStatus status = service.setSelectedRenderSessions(ids); !status.isOk()) {
    std::fprintf(stderr, "display_offload_tool: select failed: %s\n",
                 status.getDescription().c_str());
    return 1;
  }
  std::printf("selected");
  for (int32_t id : ids) std::printf(" %d", static_cast<int>(id));
  std::printf("\n");
  std::fflush(stdout);
  return 0;
}

int Diagnostics(const ndk::SpAIBinder& binder, int argc, char** argv) {
  namespace diag = ::aidl::vendor::norvale::diagnostic_display_offload;
  AIBinder* extension = nullptr;
  if (AIBinder_getExtension(binder.get(), &extension) != STATUS_OK || extension == nullptr) {
    std::fprintf(stderr, "display_offload_tool: the service has no diagnostics extension\n");
    return 1;
  }
  std::shared_ptr<diag::IDisplayOffloadDiagnostics> diagnostics =
      diag::IDisplayOffloadDiagnostics::fromBinder(ndk::SpAIBinder(extension));
  if (diagnostics == nullptr) {
    std::fprintf(stderr, "display_offload_tool: the extension is not the diagnostics interface\n");
    return 1;
  }
  const std::string what = argc > 2 ? argv[2] : "";
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  if (what == "selected") {
    std::vector<int32_t> ids;
    status = diagnostics->getSelectedSessionIds(&ids);
    if (status.isOk()) {
      std::printf("selected");
      for (int32_t id : ids) std::printf(" %d", static_cast<int>(id));
      std::printf("\n");
    }
  } else if (what == "session" && argc > 3) {
    std::shared_ptr<diag::IDiagnosticRenderSession> session;
    status = diagnostics->getRenderSessionById(*Number(argv[3]), &session);
    if (status.isOk() && session != nullptr) {
      int32_t id = 0, eligibility = 0, z_order = 0;
      aidl_do::RendererType type{};
      std::optional<aidl_do::RectF> box;
      session->getId(&id);
      session->getRendererType(&type);
      session->getEligibility(&eligibility);
      session->getZOrder(&z_order);
      session->getBoundingBox(&box);
      std::printf("session id=%d type=%d eligibility=%d z_order=%d", static_cast<int>(id),
                  static_cast<int>(type), static_cast<int>(eligibility), static_cast<int>(z_order));
      if (box.has_value()) {
        std::printf(" box=%g,%g,%g,%g", static_cast<double>(box->left),
                    static_cast<double>(box->top), static_cast<double>(box->right),
                    static_cast<double>(box->bottom));
      }
      std::printf("\n");
    }
  } else if (what == "surface") {
    bool shown = false;
    status = diagnostics->isSurfaceShown(&shown);
    if (status.isOk()) std::printf("surface %s\n", shown ? "shown" : "hidden");
  } else {
    std::fprintf(stderr, "usage: display_offload_tool diag selected | session <id> | surface\n");
    return 1;
  }
  std::fflush(stdout);
  if (!status.isOk()) {
    std::fprintf(stderr, "display_offload_tool: diag %s failed: %s\n", what.c_str(),
                 status.getDescription().c_str());
    return 1;
  }
  return 0;
}

// Whether the arguments make a command; false prints the usage.
bool ValidArguments(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "framebuffer") return argc == 3;
  if (command == "dump") return argc == 2;
  if (command == "diag") {
    const std::string what = argc > 2 ? argv[2] : "";
    return (argc == 3 && (what == "selected" || what == "surface")) ||
           (argc == 4 && what == "session" && Number(argv[3]).has_value());
  }
  const int first = command == "select" ? 2 : 1;
  // A session needs all three numbers: no renderer type is a safe default.
  const bool hold = command != "select" && argc == 5 && std::strcmp(argv[4], "hold") == 0;
  if (command != "select" && argc != 4 && !hold) return false;
  for (int i = first; i < (hold ? 4 : argc); ++i) {
    if (!Number(argv[i]).has_value() || *Number(argv[i]) < 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (!ValidArguments(argc, argv)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  ABinderProcess_startThreadPool();  // the callbacks arrive on this pool
  const std::string name = std::string(aidl_do::IDisplayOffload::descriptor) + "/default";
  ndk::SpAIBinder binder = WaitForService(name);
  std::shared_ptr<aidl_do::IDisplayOffload> service = aidl_do::IDisplayOffload::fromBinder(binder);
  if (service == nullptr) {
    std::fprintf(stderr, "display_offload_tool: no %s (is the watch running?)\n", name.c_str());
    return 1;
  }
  if (command == "framebuffer") return Framebuffer(*service, argv[2]);
  if (command == "dump") {
    std::fflush(stdout);
    const binder_status_t status = AIBinder_dump(binder.get(), STDOUT_FILENO, nullptr, 0);
    if (status != STATUS_OK) {
      std::fprintf(stderr, "display_offload_tool: dump failed: status %d\n",
                   static_cast<int>(status));
      return 1;
    }
    return 0;
  }
  if (command == "diag") return Diagnostics(binder, argc, argv);
  if (command == "select") return Select(*service, argc, argv);
  const size_t bytes = static_cast<size_t>(*Number(argv[1]));
  const int32_t id = *Number(argv[2]);
  aidl_do::IDisplayOffload::RenderSessionParams params;
  params.sessionId = id;
  params.rendererType = static_cast<aidl_do::RendererType>(*Number(argv[3]));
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
  std::printf("payload digest %08x\n", static_cast<unsigned>(Digest(payload)));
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
  if (argc == 5) {
    char ignored[256];
    while (::read(STDIN_FILENO, ignored, sizeof(ignored)) > 0) {
    }
    std::shared_ptr<aidl_do::IRenderSession> session = callback->session();
    if (session == nullptr || !session->close().isOk()) {
      std::fprintf(stderr, "display_offload_tool: session %d did not close\n",
                   static_cast<int>(id));
      return 1;
    }
    std::printf("closed %d\n", static_cast<int>(id));
  }
  return 0;
}
