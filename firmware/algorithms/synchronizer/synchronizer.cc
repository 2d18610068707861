/*
 * Merges two time-ordered sample streams into pairs that share the base sensor's timestamps. Each
 * accepted sample triggers a pass over both input queues, which emits the pairs whose bracket is
 * complete and leaves the rest waiting. The pass relies on Append keeping timestamps strictly
 * increasing within each queue. Finished pairs stay in the output queue until the owner takes
 * them.
 */
#include "synchronizer/synchronizer.h"

namespace synchronizer {

using online_calibration::SensorData;
using online_calibration::SensorType;

bool Synchronizer::SetSyncBaseDataSensorType(SensorType type) {
  // Since the two roles may not share a type, swapping them takes a detour: move one role to a
  // third type first.
  if (type == SensorType::kUndefined || type == interpolated_type_) return false;
  base_type_ = type;
  return true;
}

bool Synchronizer::SetDataToInterpolateSensorType(SensorType type) {
  if (type == SensorType::kUndefined || type == base_type_) return false;
  interpolated_type_ = type;
  return true;
}

bool Synchronizer::Append(InputQueue& queue, const SensorData& sample) {
  if (queue.full()) queue.pop();
  if (!queue.empty() && queue.back().timestamp_nanos >= sample.timestamp_nanos) return false;
  queue.push(sample);
  return true;
}

void Synchronizer::AddMeasurement(const SensorData& sample) {
  InputQueue* queue = nullptr;
  if (sample.type == base_type_) {
    queue = &base_queue_;
  } else if (sample.type == interpolated_type_) {
    queue = &interpolation_queue_;
  } else {
    return;
  }
  // Either sensor can supply the sample that completes a bracket, so both lead to a pass.
  if (Append(*queue, sample)) ProcessMeasurementQueues();
}

bool Synchronizer::Interpolate(const SensorData& a, const SensorData& b, uint64_t time,
                               SensorData& out) {
  // Needs a.time <= time <= b.time with a before b, or the unsigned differences wrap or the
  // divisor is zero. Subtracting before the conversion to float keeps precision that large
  // absolute nanosecond values would lose. With a at 5 ms, b at 25 ms and time 10 ms the fraction
  // is 0.25.
  const float fraction = static_cast<float>(time - a.timestamp_nanos) /
                         static_cast<float>(b.timestamp_nanos - a.timestamp_nanos);
  out = SensorData{};
  switch (a.type) {
    case SensorType::kAccelerometer:
    case SensorType::kGyroscope:
    case SensorType::kMagnetometer:
      for (int axis = 0; axis < 3; ++axis) {
        out.data[axis] = a.data[axis] + (b.data[axis] - a.data[axis]) * fraction;
      }
      break;
    case SensorType::kTemperature:
    case SensorType::kBarometer:
      out.data[0] = a.data[0] + (b.data[0] - a.data[0]) * fraction;
      break;
    default:
      return false;
  }
  return true;
}

void Synchronizer::ProcessMeasurementQueues() {
  while (!base_queue_.empty() && !interpolation_queue_.empty()) {
    // No bracket can exist yet when one sensor's samples all precede the
    // other's.
    if (base_queue_.back().timestamp_nanos < interpolation_queue_.front().timestamp_nanos ||
        interpolation_queue_.back().timestamp_nanos < base_queue_.front().timestamp_nanos) {
      return;
    }
    while (!base_queue_.empty() &&
           base_queue_.front().timestamp_nanos < interpolation_queue_.front().timestamp_nanos) {
      // Later samples of the other sensor can only be newer, so this base sample will never get a
      // lower bracket.
      base_queue_.pop();
    }
    if (base_queue_.empty()) return;

    const SensorData& base = base_queue_.front();
    const uint64_t time = base.timestamp_nanos;
    SensorData value;
    // Move to the pair (a, b) with a at or before the base time and b at or
    // after it.
    while (interpolation_queue_.size() >= 2 && interpolation_queue_[1].timestamp_nanos < time) {
      interpolation_queue_.pop();
    }
    const SensorData& a = interpolation_queue_.front();
    if (a.timestamp_nanos == time) {
      value = a;
    } else if (interpolation_queue_.size() < 2) {
      // The base sample stays queued until a later sample of the other sensor arrives.
      return;
    } else {
      const SensorData& b = interpolation_queue_[1];
      if (b.timestamp_nanos == time) {
        value = b;
      } else if (max_gap_nanos_ != 0 && b.timestamp_nanos - a.timestamp_nanos > max_gap_nanos_) {
        // This gap cannot shrink, so a is useless for this base sample and later ones. The outer
        // loop then tests again with b in front.
        interpolation_queue_.pop();
        continue;
      } else if (!Interpolate(a, b, time, value)) {
        return;
      }
    }
    value.timestamp_nanos = time;
    value.type = a.type;
    // Pair copies the base sample, which must happen before the pop below ends the reference's
    // validity. The pop happens even when the output is full, so the loop always advances.
    if (!output_queue_.full()) output_queue_.push(Pair{base, value});
    base_queue_.pop();
  }
}

bool Synchronizer::ConsumeSynchronizedMeasurementQueues(SensorData& base,
                                                        SensorData& interpolated) {
  if (output_queue_.empty()) return false;
  base = output_queue_.front().base;
  interpolated = output_queue_.front().interpolated;
  output_queue_.pop();
  return true;
}

void Synchronizer::ResetQueues() {
  while (!output_queue_.empty()) output_queue_.pop();
  while (!base_queue_.empty()) base_queue_.pop();
  while (!interpolation_queue_.empty()) interpolation_queue_.pop();
}

}  // namespace synchronizer
