#pragma once

// The consumer of OEM data the library does not interpret (breathing-quality
// results, compressed sensor tokens): every accepted sample becomes one
// metric of derivation 50 whose bytes the owner's serialize callback makes.
// No totals, statistics, goals or offload updates; the host steers the flow
// only through the batch (streaming or batching, flushes), whether or not it
// started tracking. CHRE event loop thread only.

#include <optional>

#include "hmo/data_updates_batch.h"
#include "hmo/health_metrics_consumer.h"
#include "hmo/sample.h"
#include "hmo/timer.h"

namespace hmo {

template <CanonicalType kType, typename BatchingParameters, typename T, bool kFlag = true>
class OpaqueHealthMetricsConsumer : public HealthMetricsConsumer {
 public:
  using Serialize = pw::Function<pw::ConstByteSpan(const T&)>;
  using Batch = DataUpdatesBatch<T, BatchingParameters, 1, kFlag>;

  explicit OpaqueHealthMetricsConsumer(Serialize serialize)
      : HealthMetricsConsumer(kType), serialize_(std::move(serialize)) {}

  void OnSample(const Sample<T>& sample) {
    const uint64_t host_ts = GetHostTimeTransformer().TransformToHostTimeNs(sample.timestamp);
    if (!ValidateAndUpdateLastSampleTimestamp(sample.timestamp, host_ts)) return;
    MetricData<pw::ConstByteSpan> data;
    data.canonical_type = kType;
    data.derivation = DataTypeDerivation::DATA_TYPE_DERIVATION_OPAQUE;
    data.accuracy = kNoAccuracy;
    data.timestamp = host_ts;
    data.value = serialize_(sample.value);
    batch_.EncodeMetricData(data).IgnoreError();  // the batch keeps what it could not send
  }

  DataUpdatesBatchController* GetDataUpdatesBatchController() override { return &batch_; }

 private:
  Serialize serialize_;
  Batch batch_;
};

}  // namespace hmo
