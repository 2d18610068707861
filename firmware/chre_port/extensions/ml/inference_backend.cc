#include "chre/extensions/inference_backend.h"

#include <atomic>

namespace chre::extensions {
namespace {

// Bound by the ML service's thread, read by the context hub's.
std::atomic<InferenceBackend*> g_backend{nullptr};

}  // namespace

void SetInferenceBackend(InferenceBackend* backend) {
  g_backend.store(backend, std::memory_order_release);
}

InferenceBackend* GetInferenceBackend() { return g_backend.load(std::memory_order_acquire); }

}  // namespace chre::extensions
