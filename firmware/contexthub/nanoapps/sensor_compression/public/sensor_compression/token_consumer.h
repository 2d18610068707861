#pragma once

// The health-metrics consumer of metric 909 as the nanoapp's token sink: each
// token message (already serialised into the manager's 41-byte buffer) is one
// opaque sample, which the library batches and sends under type 909.

#include <cstdint>

#include "hmo/batching_parameters.h"
#include "hmo/opaque_consumer.h"
#include "sensor_compression/app_manager.h"

namespace chre::sensor_compression {

class TokenConsumer final : public TokenSink {
 public:
  using Consumer =
      hmo::OpaqueHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_SENSOR_COMPRESSION,
                                       hmo::SensorCompressionBatchingParameters, pw::ConstByteSpan>;

  TokenConsumer() : consumer_([](const pw::ConstByteSpan& message) { return message; }) {}

  void AddSample(uint64_t time_ns, pw::ConstByteSpan token_message) override {
    consumer_.OnSample(hmo::Sample<pw::ConstByteSpan>{time_ns, hmo::kNoAccuracy, token_message});
  }
  hmo::HealthMetricsConsumer* consumer() override { return &consumer_; }

 private:
  Consumer consumer_;
};

}  // namespace chre::sensor_compression
