// The code the consumers of int and float metrics share, and the platform
// metrics' consumers, instantiated once for the nanoapps that own them (and
// so compiled for every target the library is built for).

#include "hmo/batching_parameters.h"
#include "hmo/cumulative_consumer.h"
#include "hmo/opaque_consumer.h"
#include "hmo/volatile_consumer.h"

namespace hmo {

namespace internal {
template class VolatileConsumerCore<int>;
template class VolatileConsumerCore<float>;
template class CumulativeConsumerCore<int, false>;
template class CumulativeConsumerCore<float, false>;
}  // namespace internal

template class VolatileHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_HEART_RATE,
                                             HeartRateBatchingParameters>;
template class VolatileHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_STEPS_PER_MINUTE,
                                             StepsPerMinuteBatchingParameters>;
template class CumulativeHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_STEPS,
                                               StepsBatchingParameters>;
template class CumulativeHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_DISTANCE,
                                               DistanceBatchingParameters>;
template class OpaqueHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_SENSOR_COMPRESSION,
                                           SensorCompressionBatchingParameters, pw::ConstByteSpan>;

}  // namespace hmo
