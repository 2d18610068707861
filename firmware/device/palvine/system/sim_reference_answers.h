// The reference models answering a scene test's queued inference requests.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vek/device/palvine/ml_models.h"
#include "vek/device/palvine/sim_ml_models.h"

namespace vek::device::palvine::host {

// Inference requests queue; the reference models answer them in order
// afterwards, as the ML service does.
class QueuedReferenceAnswers {
 public:
  void Queue(std::span<const uint8_t> input, const void* cookie) {
    queued_.push_back({std::vector<uint8_t>(input.begin(), input.end()), cookie});
  }
  // Model `id` answers each queued request into `out_bytes` zeroed bytes;
  // `deliver(out, cookie, ok)` takes each answer.
  template <typename Deliver>
  void AnswerAll(vek::ml::ModelId id, size_t out_bytes, Deliver&& deliver) {
    std::vector<Request> requests;
    requests.swap(queued_);
    for (const Request& r : requests) {
      std::vector<uint8_t> out(out_bytes);
      const bool ok = models_.Answer(id, pw::span<const uint8_t>(r.input.data(), r.input.size()),
                                     pw::span<uint8_t>(out.data(), out.size()));
      deliver(out, r.cookie, ok);
    }
  }

 private:
  struct Request {
    std::vector<uint8_t> input;
    const void* cookie;
  };
  ReferenceModels models_{ml_models::LowLatencyModels(), ml_models::HighLatencyModels(),
                          ml_models::BackgroundModels()};
  std::vector<Request> queued_;
};

}  // namespace vek::device::palvine::host
