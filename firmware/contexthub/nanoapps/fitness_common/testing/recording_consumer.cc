#include "fitness_testing/recording_consumer.h"

#include <cstring>

namespace fitness {
namespace {
RecordingConsumer::Sink gSink = nullptr;
}  // namespace

void RecordingConsumer::SetSink(Sink sink) { gSink = sink; }

pw::Status RecordingConsumer::OnSample(const Sample& sample, bool passive) {
  if (gSink != nullptr) gSink({type_, sample, passive, false, 0.0f, 0.0f});
  return pw::OkStatus();
}

pw::Status RecordingConsumer::OnSampleWithAverageStats(const Sample& sample, float average_workout,
                                                       float average_segment, bool flag) {
  if (gSink != nullptr) gSink({type_, sample, flag, true, average_workout, average_segment});
  return pw::OkStatus();
}

pw::Status RecordingConsumer::ReportCapabilities(std::span<const uint8_t> exercise_types) {
  if (exercise_types.size() > kMaxCapabilities) return pw::Status::ResourceExhausted();
  std::memcpy(capabilities_, exercise_types.data(), exercise_types.size());
  capability_count_ = exercise_types.size();
  return pw::OkStatus();
}

pw::Status RecordingConsumer::SetPersistentConfiguration(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxConfigBytes) return pw::Status::ResourceExhausted();
  if (!bytes.empty()) std::memcpy(config_, bytes.data(), bytes.size());
  config_size_ = bytes.size();
  return pw::OkStatus();
}

pw::Status RecordingConsumer::SendPollGeoidHeight(int32_t, int32_t) {
  ++geoid_polls_;
  return pw::OkStatus();
}

}  // namespace fitness
