/*
 * Pulls average heart rates out of an encoded protobuf message without building a struct. Three
 * nested loops each look for one field number, and Next() passes over the rest. The averages go to
 * a callback, one call for each heart rate field found. OutOfRange from Next() is the normal end
 * of a message, and other errors become DataLoss.
 */
#include "offload_data_provider/metrics_manager_record.h"

#include "pw_protobuf/stream_decoder.h"

namespace chre::offload_data_provider {
namespace {

constexpr uint32_t kHeartRateStatsField = 103;
constexpr uint32_t kStatsField = 1;
constexpr uint32_t kAverageField = 3;

// The third float of one StatsDataFloat (0 when absent).
pw::Result<float> ReadAverage(pw::protobuf::StreamDecoder& stats) {
  float average = 0;
  pw::Status status;
  while ((status = stats.Next()).ok()) {
    if (stats.FieldNumber().value() != kAverageField) continue;
    const pw::Result<float> value = stats.ReadFloat();
    if (!value.ok()) return pw::Status::DataLoss();
    // If the field occurs more than once, the last value wins.
    average = value.value();
  }
  if (!status.IsOutOfRange()) return pw::Status::DataLoss();
  return average;
}

// The average of one HeartRateStatsData (0 when absent).
pw::Result<float> ReadHeartRateStats(pw::protobuf::StreamDecoder& data) {
  float average = 0;
  pw::Status status;
  while ((status = data.Next()).ok()) {
    if (data.FieldNumber().value() != kStatsField) continue;
    pw::Result<pw::protobuf::StreamDecoder> stats = data.GetNestedDecoder();
    if (!stats.ok()) return pw::Status::DataLoss();
    // The nested decoder must be read before the outer loop calls Next() again.
    const pw::Result<float> value = ReadAverage(stats.value());
    if (!value.ok()) return value.status();
    average = value.value();
  }
  if (!status.IsOutOfRange()) return pw::Status::DataLoss();
  return average;
}

}  // namespace

pw::Status ReadHeartRateAverages(pw::ConstByteSpan message, void (*average)(float)) {
  pw::protobuf::StreamDecoder decoder(message);
  pw::Status status;
  while ((status = decoder.Next()).ok()) {
    if (decoder.FieldNumber().value() != kHeartRateStatsField) continue;
    pw::Result<pw::protobuf::StreamDecoder> data = decoder.GetNestedDecoder();
    if (!data.ok()) return pw::Status::DataLoss();
    const pw::Result<float> value = ReadHeartRateStats(data.value());
    if (!value.ok()) return value.status();
    // Averages are delivered as they are found, so a message damaged further on returns DataLoss
    // after earlier calls were already made.
    average(value.value());
  }
  return status.IsOutOfRange() ? pw::OkStatus() : pw::Status::DataLoss();
}

}  // namespace chre::offload_data_provider
