// Submits inferences and resets to the ML service, either with the caller's callback or blocking
// with a time-out. The blocking client numbers its calls: BeginCall picks the number,
// CompletionFor binds it to the callback, and OnResult wakes Wait if the number is still current.
// A result that arrives after its call timed out therefore cannot answer a later one. A request
// that cannot be created or submitted is fatal in both clients.
#define PW_LOG_MODULE_NAME "ML"

#include "vek/mf_services/ml/inference.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::ml {
namespace {

// The request's buffer must hold at least input.size() bytes, which both callers check first. The
// empty case is skipped because an empty span may carry a null pointer, which memcpy does not
// allow.
void CopyInput(MlRequest& request, pw::span<const uint8_t> input) {
  if (!input.empty()) std::memcpy(request.input().data(), input.data(), input.size());
}

}  // namespace

void Inference::DoReset(MlRequest::Callback&& callback, void* context) {
  std::unique_ptr<MlRequest> ml_request =
      MlService::CreateResetRequest(config_.id, std::move(callback), context);
  PW_CHECK(ml_request != nullptr);
  PW_CHECK(ml_service_.SubmitRequest(ml_request).ok());
}

// The input is copied before this returns, but `output` is a view that the worker fills later, so
// it must stay valid until the callback has run.
void Inference::DoInvoke(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                         MlRequest::Callback&& callback, void* context) {
  std::unique_ptr<MlRequest> ml_request = MlService::CreateRequest(
      config_.id, static_cast<uint32_t>(input.size()), output, std::move(callback), context);
  PW_CHECK(ml_request != nullptr);
  PW_CHECK(ml_request->GetInputBufferSize() == input.size());
  CopyInput(*ml_request, input);
  PW_CHECK(ml_service_.SubmitRequest(ml_request).ok());
}

size_t Inference::DoGetOutputSizeBytes() { return ml_service_.GetOutputBytes(config_.id); }

// Draining and renumbering share one lock hold, so a late result of call 1 has two outcomes. If it
// came before call 2 began, its notification is taken here; if it comes after, OnResult sees 1 !=
// 2 and drops it. A call begun while another still waits would make the earlier one's result
// stale.
uint32_t BlockingInference::BeginCall() {
  std::lock_guard lock(lock_);
  notification_.try_acquire();  // a result nobody waited for
  return ++sequence_;
}

// The callback holds `this`, so the client must outlive each request it submitted, even one whose
// wait timed out.
MlRequest::Callback BlockingInference::CompletionFor(uint32_t sequence, Kind kind) {
  return [this, sequence, kind](void*, bool success) { OnResult(sequence, success, kind); };
}

void BlockingInference::OnResult(uint32_t sequence, bool success, Kind kind) {
  std::lock_guard lock(lock_);
  if (sequence != sequence_) {
    if (kind == Kind::kInference) {
      PW_LOG_WARN("Ignoring stale inference result for %s (%u != %u)", config_.name,
                  static_cast<unsigned>(sequence), static_cast<unsigned>(sequence_));
    } else {
      PW_LOG_WARN("Ignoring stale reset result for %s (%u != %u)", config_.name,
                  static_cast<unsigned>(sequence), static_cast<unsigned>(sequence_));
    }
    return;
  }
  // Stored before the release, so the woken waiter reads the result of its own call.
  result_ = success;
  notification_.release();
}

// Waits without holding lock_, which OnResult needs to deliver the result. A time-out does not
// withdraw the request; it still runs and completes later.
bool BlockingInference::Wait(uint32_t timeout_ms, Kind kind) {
  if (!notification_.try_acquire_for(std::chrono::milliseconds(timeout_ms))) {
    if (kind == Kind::kInference) {
      PW_LOG_WARN("Timed out waiting for inference result for %s", config_.name);
    } else {
      PW_LOG_WARN("Timed out waiting for reset result for %s", config_.name);
    }
    return false;
  }
  bool result;
  {
    std::lock_guard lock(lock_);
    result = result_;
  }
  if (!result) {
    if (kind == Kind::kInference) {
      PW_LOG_WARN("Inference result was not successful for %s", config_.name);
    } else {
      PW_LOG_WARN("Reset result was not successful for %s", config_.name);
    }
  }
  return result;
}

bool BlockingInference::DoTryInvokeFor(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                                       uint32_t timeout_ms) {
  // Must precede the submission: the callback needs the number, and a drain after submitting could
  // swallow this call's own result. A completion that beats Wait is kept by the notification.
  const uint32_t sequence = BeginCall();
  std::unique_ptr<MlRequest> ml_request =
      MlService::CreateRequest(config_.id, static_cast<uint32_t>(input.size()), output,
                               CompletionFor(sequence, Kind::kInference), this);
  PW_CHECK(ml_request != nullptr);
  PW_CHECK(ml_request->GetInputBufferSize() == input.size());
  CopyInput(*ml_request, input);
  PW_CHECK_OK(ml_service_.SubmitRequest(ml_request));
  return Wait(timeout_ms, Kind::kInference);
}

bool BlockingInference::DoTryResetFor(uint32_t timeout_ms) {
  const uint32_t sequence = BeginCall();
  std::unique_ptr<MlRequest> ml_request =
      MlService::CreateResetRequest(config_.id, CompletionFor(sequence, Kind::kReset), this);
  PW_CHECK(ml_request != nullptr);
  PW_CHECK_OK(ml_service_.SubmitRequest(ml_request));
  return Wait(timeout_ms, Kind::kReset);
}

size_t BlockingInference::DoGetOutputSizeBytes() { return ml_service_.GetOutputBytes(config_.id); }

}  // namespace vek::mf_services::ml
