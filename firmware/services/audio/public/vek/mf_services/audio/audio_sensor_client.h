#pragma once

// What the gesture handler uses of a sensor client: its life cycle, the
// result of its newest sample and the sensor framework's clock.

#include <cstdint>

#include "pw_function/function.h"
#include "pw_status/status.h"

namespace vek::mf_services::audio {

class AudioSensorClient {
 public:
  // Called with the result and timestamp (ns) of the newest sample of a
  // batch, on the client's worker.
  using SampleCallback = pw::Function<void(uint32_t result, uint64_t timestamp_ns)>;

  virtual ~AudioSensorClient() = default;
  virtual pw::Status InitClient() = 0;
  virtual pw::Status DeinitClient() = 0;
  virtual pw::Status StartClient() = 0;
  virtual pw::Status StopClient() = 0;
  virtual void SetSampleCallback(SampleCallback&& callback) = 0;
  virtual uint64_t GetCurrentTimeNs() = 0;
};

// Tells the gesture handler once sensor clients can be used.
class AudioClientReadyListener {
 public:
  virtual ~AudioClientReadyListener() = default;
  virtual void SetOnClientReadyCallback(pw::Function<void()> callback) = 0;
};

}  // namespace vek::mf_services::audio
