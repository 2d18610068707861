// Host messages into a health metrics provider with consumers, one of them
// with a batch. Input: the first byte picks the message type (0-8), the rest
// is the payload. The runtime calls the library makes are answered by the
// shared fuzzing double (testing/fuzz_chre_runtime.h), so each input is one
// synchronous pass.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "chre/event.h"
#include "chre/host_message.h"
#include "chre/re.h"
#include "hmo/batching_parameters.h"
#include "hmo/data_updates_batch.h"
#include "hmo/health_metrics_consumer.h"
#include "hmo/health_metrics_provider.h"
#include "testing/fuzz_chre_runtime.h"

namespace {

using Batch = hmo::DataUpdatesBatch<float, hmo::HeartRateBatchingParameters, 1, true>;

class Consumer : public hmo::HealthMetricsConsumer {
 public:
  explicit Consumer(hmo::CanonicalType type, Batch* batch = nullptr)
      : HealthMetricsConsumer(type), batch_(batch) {
    SetCapabilityCallback([](hmo::ExerciseType t) { return static_cast<int>(t) % 3 == 0; });
  }
  hmo::DataUpdatesBatchController* GetDataUpdatesBatchController() override { return batch_; }
  hmo::TrackingStateTransition UpdateTrackingState(
      const hmo::msg::pwpb::SetTracking::Message& message) override {
    return message.command
               ? static_cast<hmo::TrackingStateTransition>(static_cast<int>(*message.command) % 3)
               : hmo::TrackingStateTransition::kNone;
  }

 private:
  Batch* batch_;
};

struct Fixture {
  Fixture() {
    provider.RegisterConsumer(heart_rate).IgnoreError();
    provider.RegisterConsumer(steps).IgnoreError();
    provider.RegisterConsumer(opaque).IgnoreError();
  }
  Batch batch;
  Consumer heart_rate{hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE, &batch};
  Consumer steps{hmo::CanonicalType::CANONICAL_TYPE_STEPS};
  Consumer opaque{hmo::CanonicalType::CANONICAL_TYPE_SENSOR_COMPRESSION};
  hmo::HealthMetricsProvider provider{hmo::HealthMetricsProvider::Name("Fuzz", 4)};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static Fixture fixture;
  chreMessageFromHostData message{};
  message.messageType = data[0] % 9;
  message.messageSize = static_cast<uint32_t>(size - 1);
  message.message = size > 1 ? data + 1 : nullptr;
  message.hostEndpoint = 0x9026;
  fixture.provider.HandleChreEvent(0, CHRE_EVENT_MESSAGE_FROM_HOST, &message);
  // Values between messages keep the batch in use.
  fixture.batch
      .EncodeMetricData({hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE,
                         hmo::DataTypeDerivation::DATA_TYPE_DERIVATION_INSTANTANEOUS,
                         {},
                         hmo::kNoAccuracy,
                         size * 1000,
                         static_cast<float>(data[0])})
      .IgnoreError();
  return 0;
}
