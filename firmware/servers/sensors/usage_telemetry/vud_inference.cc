/*
 * Counts an inference as in progress from Invoke until its callback has returned, whether that
 * runs on the worker through Deliver or, as a failure, inside OnComplete.
 */
#include "vek/sensors/vud_inference.h"

#include "pw_assert/check.h"

namespace vek::sensors {

VudInference::~VudInference() {
  // A queued Result points at this object, so destroying it earlier would leave Deliver a dangling
  // pointer.
  PW_CHECK(inferences_in_progress_.load() == 0);
  callback_ = nullptr;
  worker_ = nullptr;
}

bool VudInference::Invoke(pw::span<const uint8_t> input, pw::span<uint8_t> output, void* context) {
  // Counted before the call, as the completion may run before DoInvoke returns.
  inferences_in_progress_.fetch_add(1);
  inference_.DoInvoke(
      input, output, [this](void* ctx, bool success) { OnComplete(ctx, success); }, context);
  return true;
}

void VudInference::OnComplete(void* context, bool success) {
  const Result result{this, context, success};
  if (worker_ &&
      worker_->Enqueue(&VudInference::Deliver, &result, sizeof(result)) == vud::kErrNone) {
    return;
  }
  // The result cannot reach the worker: report the failure once, here.
  if (callback_) callback_(context, false);
  inferences_in_progress_.fetch_sub(1);
}

void VudInference::Deliver(void* data) {
  const Result& result = *static_cast<const Result*>(data);
  if (result.self->callback_) result.self->callback_(result.context, result.success);
  // Lowered last, so zero means that the callback is done.
  result.self->inferences_in_progress_.fetch_sub(1);
}

}  // namespace vek::sensors
