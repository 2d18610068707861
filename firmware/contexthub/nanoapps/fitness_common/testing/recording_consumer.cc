#include "fitness_testing/recording_consumer.h"

#include <cstring>
#include <mutex>

#include "nanoapp_test/injection.h"

namespace fitness {
pw::Status RecordingConsumer::OnSample(const Sample& sample, bool passive) {
  if (sink_ != nullptr) sink_({type_, sample, passive, false, 0.0f, 0.0f});
  return pw::OkStatus();
}

pw::Status RecordingConsumer::OnSampleWithAverageStats(const Sample& sample, float average_workout,
                                                       float average_segment, bool flag) {
  if (sink_ != nullptr) sink_({type_, sample, flag, true, average_workout, average_segment});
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

namespace testing {
namespace {

std::mutex gSamplesMutex;

void Sink(const RecordingConsumer::Record& record) {
  std::lock_guard lock(gSamplesMutex);
  Samples().push_back(record);
  nanoapp_test::CapturedSamples().push_back({static_cast<uint32_t>(record.type),
                                             record.sample.timestamp_ns, record.sample.status,
                                             record.sample.value});
}

}  // namespace

std::vector<RecordingConsumer::Record>& Samples() {
  static std::vector<RecordingConsumer::Record> samples;
  return samples;
}

void ClearSamples() {
  std::lock_guard lock(gSamplesMutex);
  Samples().clear();
  nanoapp_test::CapturedSamples().clear();
}

void CaptureSamples() {
  ClearSamples();
  RecordingConsumer::SetSink(Sink);
}

std::vector<RecordingConsumer::Record> SamplesOf(CanonicalType type) {
  std::lock_guard lock(gSamplesMutex);
  std::vector<RecordingConsumer::Record> out;
  for (const auto& record : Samples()) {
    if (record.type == type) out.push_back(record);
  }
  return out;
}

}  // namespace testing
}  // namespace fitness
