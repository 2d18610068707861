#include "fitness_common/metrics.h"

namespace fitness {
pw::Status MetricsProvider::RegisterConsumer(MetricConsumer& consumer) {
  if (consumer_count_ == kMaxConsumers) return pw::Status::ResourceExhausted();
  for (size_t i = 0; i < consumer_count_; ++i) {
    if (consumers_[i]->type() == consumer.type()) return pw::Status::AlreadyExists();
  }
  consumers_[consumer_count_++] = &consumer;
  return pw::OkStatus();
}

}  // namespace fitness
