#pragma once

// Pairs resampled accelerometer samples with gyroscope samples for the
// wrist-gesture detectors. Both arrive in FIFOs of fixed capacity (a push onto
// a full FIFO overwrites the oldest entry). Draining compares the oldest of
// each: a gyroscope sample within ±1 ms of the accelerometer sample is its
// pair; older gyroscope samples only feed the gyroscope resampler; a newer one
// is the upper bound of a linear interpolation at the accelerometer time.
// Accelerometer samples that cannot be paired are dropped. One worker only.

#include <stddef.h>
#include <stdint.h>

#include "morvel/sensors/common/signal_utils.h"

namespace morvel::sensors {

struct ImuEntry {
  int64_t t_ns;
  float v[3];
};

template <size_t kCapacity>
class ImuFifo {
 public:
  void Push(const ImuEntry& e) {
    entries_[(read_ + count_) % kCapacity] = e;
    if (count_ < kCapacity) {
      ++count_;
    } else {
      read_ = (read_ + 1) % kCapacity;
    }
  }
  const ImuEntry& Front() const { return entries_[read_]; }
  void Pop() {
    if (count_ == 0) return;
    read_ = (read_ + 1) % kCapacity;
    --count_;
  }
  void Clear() { read_ = count_ = 0; }
  size_t count() const { return count_; }
  bool full() const { return count_ == kCapacity; }

 private:
  ImuEntry entries_[kCapacity] = {};
  size_t read_ = 0;
  size_t count_ = 0;
};

template <size_t kCapacity>
class ImuPairing {
 public:
  static constexpr int64_t kToleranceNs = 1'000'000;
  enum class Full : uint8_t { kNone, kAccel, kGyro };

  ImuPairing() {
    linearResamplerInitialize(&gyro_resampler_, 3, gyro_prev_, gyro_latest_, 0.0f, 0.5f,
                              "GyroResampler");
  }

  ImuFifo<kCapacity>& accel() { return accel_; }
  ImuFifo<kCapacity>& gyro() { return gyro_; }

  void Reset() {
    accel_.Clear();
    gyro_.Clear();
    overflow_ = false;
    linearResamplerReset(&gyro_resampler_);
  }
  // The gyroscope resampler only (the FIFOs keep their samples).
  void ResetResampler() { linearResamplerReset(&gyro_resampler_); }
  // Clears the overflow flag once neither FIFO is full.
  void RefreshOverflow() {
    if (!accel_.full() && !gyro_.full()) overflow_ = false;
  }
  // The FIFO found full the first time since the flag was last cleared.
  Full CheckOverflow() {
    if (overflow_ || (!accel_.full() && !gyro_.full())) return Full::kNone;
    overflow_ = true;
    return accel_.full() ? Full::kAccel : Full::kGyro;
  }

  // Calls process(t, accel[3], gyro[3]) for every pair; returns the pairs.
  template <typename Process>
  int Drain(Process&& process) {
    int pairs = 0;
    while (accel_.count() > 0 && gyro_.count() > 0) {
      const ImuEntry a = accel_.Front();
      const ImuEntry g = gyro_.Front();
      const int64_t d = g.t_ns - a.t_ns;
      if (d >= -kToleranceNs && d <= kToleranceNs) {
        accel_.Pop();
        linearResamplerSetNextInput(&gyro_resampler_, g.v, g.t_ns);
        gyro_.Pop();
        process(a.t_ns, a.v, g.v);
        ++pairs;
      } else if (d < 0) {
        linearResamplerSetNextInput(&gyro_resampler_, g.v, g.t_ns);
        gyro_.Pop();
      } else {
        float gi[3];
        accel_.Pop();
        if (linearResamplerInterpolateWithUpperBound(&gyro_resampler_, a.t_ns, g.v, g.t_ns, gi)) {
          process(a.t_ns, a.v, gi);
          ++pairs;
        }
      }
    }
    return pairs;
  }

 private:
  ImuFifo<kCapacity> accel_;
  ImuFifo<kCapacity> gyro_;
  bool overflow_ = false;
  LinearResamplerData gyro_resampler_{};
  float gyro_prev_[3] = {};
  float gyro_latest_[3] = {};
};

}  // namespace morvel::sensors
