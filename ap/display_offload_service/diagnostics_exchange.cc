// The diagnostics exchange of DisplayOffload: one serialized request to the
// MCU on the render link, one serialized response back, at most one in
// flight for the whole service.

#include <android/log.h>

#include <utility>

#include "display_offload_service/display_offload.h"

namespace vendor::norvale_hathwick::displayoffload3 {
namespace {

constexpr char kTag[] = "display_offload";

#define DO_LOG(priority, ...) __android_log_print(ANDROID_LOG_##priority, kTag, __VA_ARGS__)

}  // namespace

// Ends the current request, whether by an answer, a time-out or reset(). The caller must hold
// diagnostics_mutex_ and have checked that diagnostic_reply_ is set.
void DisplayOffload::CompleteDiagnosticReply(std::vector<uint8_t> bytes) {
  diagnostic_reply_->bytes = std::move(bytes);
  diagnostic_reply_->done = true;
  // Frees the slot for the next request. The waiting sender holds its own shared_ptr, so the reply
  // lives on until it has read it.
  diagnostic_reply_.reset();
  diagnostic_ready_.notify_all();
}

std::vector<uint8_t> DisplayOffload::diagnosticsMessageSender(std::vector<uint8_t>& request) {
  DO_LOG(INFO, "Diagnostics message sender called with message size: %zu", request.size());
  std::shared_ptr<DiagnosticReply> reply;
  uint32_t request_id;
  {
    std::lock_guard lock(diagnostics_mutex_);
    // Refused at once, without queueing.
    if (diagnostic_reply_) {
      DO_LOG(ERROR, "Diagnostic request already in progress");
      return {};
    }
    // A fresh id per request lets a late answer be told apart: one for request 7 is dropped while
    // 8 waits.
    request_id = ++diagnostic_request_counter_;
    diagnostic_reply_ = std::make_shared<DiagnosticReply>();
    reply = diagnostic_reply_;
  }
  Halv3McuMessage message;
  message.set_message_type(halv3::RENDER_SESSION_DIAGNOSTIC);
  halv3::RenderSessionDiagnosticData* data = message.mutable_render_session_diagnostic_data();
  data->set_serialized_diagnostic_message(std::string(request.begin(), request.end()));
  data->set_diagnostic_request_id(request_id);
  std::vector<std::byte> bytes(message.ByteSizeLong());
  if (!message.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()))) {
    DO_LOG(ERROR, "Failed to serialize diagnostic message");
    std::lock_guard lock(diagnostics_mutex_);
    // The lock was free meanwhile, so reset() may have ended this request and another may own the
    // slot. Only its own reply is cleared.
    if (diagnostic_reply_ == reply) diagnostic_reply_.reset();
    return {};
  }
  if (pw::Status status = render_transport_->Write(std::move(bytes)); !status.ok()) {
    // Never sent: nothing will answer it.
    DO_LOG(ERROR, "Failed to send diagnostic message: %s", status.str());
    std::lock_guard lock(diagnostics_mutex_);
    if (diagnostic_reply_ == reply) diagnostic_reply_.reset();
    return {};
  }
  DO_LOG(INFO, "Diagnostic message sent to data link");

  std::unique_lock lock(diagnostics_mutex_);
  // An answer that came before the lock was taken has already set done, so it isn't missed.
  if (!runner_->WaitFor(lock, diagnostic_ready_, kDiagnosticTimeout, [&] { return reply->done; })) {
    DO_LOG(ERROR, "diagnosticsMessageSender: Timeout waiting for response");
    if (diagnostic_reply_ == reply) CompleteDiagnosticReply({});
    return {};
  }
  DO_LOG(INFO, "diagnosticsMessageSender: response received");
  // Also reached after reset(), which completes the reply with no bytes.
  return std::move(reply->bytes);
}

// Runs on the render link's dispatch with mutex_ held, so diagnostics_mutex_ comes second here.
void DisplayOffload::HandleDiagnosticResponse(const Halv3McuMessage& message) {
  DO_LOG(INFO, "Received RENDER_SESSION_DIAGNOSTIC_RESPONSE");
  std::lock_guard lock(diagnostics_mutex_);
  if (!diagnostic_reply_) {
    DO_LOG(WARN, "Received diagnostic response with no pending promise");
    return;
  }
  // Defaults when the message carries another field: request id 0 never
  // matches a waiting request.
  const halv3::RenderSessionDiagnosticData& data = message.render_session_diagnostic_data();
  if (data.diagnostic_request_id() != diagnostic_request_counter_) {
    DO_LOG(WARN, "Received diagnostic response for an old request (%u != %u)",
           static_cast<unsigned>(data.diagnostic_request_id()),
           static_cast<unsigned>(diagnostic_request_counter_));
    return;
  }
  const std::string& bytes = data.serialized_diagnostic_message();
  // Copied, because the message belongs to the dispatcher.
  CompleteDiagnosticReply(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace vendor::norvale_hathwick::displayoffload3
