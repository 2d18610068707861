#define PW_LOG_MODULE_NAME "SHELL"

// The drawing commands' hand-over with the display service. The wait's
// time-out is a steady timer whose expiry posts kRenderBeginTimedOut to the
// shell's own queue, so the wait needs nothing but the blocking queue wait.

#include <atomic>

#include "pw_log/log.h"
#include "vek/chrono/steady_timer.h"
#include "vek/mf_services/display/framebuffer.h"
#include "xrb/rpc/sablen_commands.h"

namespace xrb::rpc::diags {
namespace {

using vek::msgframework::Message;
namespace display_messages = vek::msgframework::messages::display;

using vek::mf_services::kDisplayService;
using vek::mf_services::kShellService;

// Numbers the waits; the timer's message carries the one it was armed for.
std::atomic<uint32_t> g_wait{0};

// Runs in the timer's compare interrupt; the post only queues.
vek::chrono::SteadyTimer& TimeoutTimer() {
  static vek::chrono::SteadyTimer timer([](vek::chrono::SteadyClock::time_point) {
    const ShellEnvironment& environment = GetShellEnvironment();
    if (environment.post == nullptr) return;
    environment.post(kShellService, Message(kRenderBeginTimedOut, g_wait.load())).IgnoreError();
  });
  return timer;
}

pw::Status PostToDisplay(uint16_t type) {
  const ShellEnvironment& environment = GetShellEnvironment();
  if (environment.post == nullptr) return pw::Status::Unavailable();
  return environment.post(kDisplayService, Message(type));
}

}  // namespace

pw::Result<std::byte*> WaitForRenderBegin() {
  const ShellEnvironment& environment = GetShellEnvironment();
  if (environment.wait_message == nullptr) return pw::Status::Unavailable();
  const uint32_t wait = g_wait.fetch_add(1) + 1;
  // Armed before the registration: the display service may answer at once.
  TimeoutTimer().InvokeAfter(vek::chrono::SteadyClock::duration(kRenderBeginTimeoutTicks));
  if (const pw::Status status = PostToDisplay(display_messages::kRegisterRender); !status.ok()) {
    TimeoutTimer().Cancel();
    return status;
  }
  Message message;
  for (;;) {
    environment.wait_message(&message);
    if (message.Type() == display_messages::kRenderFrame) break;
    if (message.Type() == kRenderBeginTimedOut && message.Value() == wait) {
      PW_LOG_ERROR("No render request from the display service");
      PostToDisplay(display_messages::kUnregisterRender).IgnoreError();
      return pw::Status::DeadlineExceeded();
    }
  }
  TimeoutTimer().Cancel();
  const vek::mf_services::display::Framebuffer* framebuffer =
      message.Kind() == Message::PayloadKind::kPayload && message.GetPayload().get() != nullptr
          ? message.PayloadAs<const vek::mf_services::display::Framebuffer*>()
          : nullptr;
  if (framebuffer == nullptr || framebuffer->pixels() == nullptr) {
    PW_LOG_ERROR("Render request without a framebuffer");
    PostToDisplay(display_messages::kUnregisterRender).IgnoreError();
    return pw::Status::Internal();
  }
  return static_cast<std::byte*>(framebuffer->pixels());
}

void SendRenderComplete() {
  PostToDisplay(display_messages::kFrameDrawnByCpu).IgnoreError();
  PostToDisplay(display_messages::kUnregisterRender).IgnoreError();
}

}  // namespace xrb::rpc::diags
