#pragma once

// The gesture handler's sensor clients over the sensor framework: one for
// "TiltToWake", one for "RaiseToTalk". Each hands the result and timestamp
// of the newest sample of a batch to its sample callback.

#include <cstdint>
#include <cstring>

#include "pw_sync/mutex.h"
#include "vek/mf_services/audio/audio_sensor_client.h"
#include "vek/sensors/client_base.h"

namespace vek::mf_services::audio {

// One sample: its timestamp and the sensor's result.
struct ClientResult {
  uint64_t timestamp;
  uint32_t result;
};

// The sensors publish their result as a float value: it is converted, not
// copied bit for bit.
class ClientResultIterator : public sensors::SampleEventsIteratorImpl<ClientResult> {
 public:
  using SampleEventsIteratorImpl<ClientResult>::SampleEventsIteratorImpl;
  const ClientResult* GetNext() override {
    const ClientResult* sample = SampleEventsIteratorImpl<ClientResult>::GetNext();
    if (sample == nullptr) return nullptr;
    float value = 0.0f;
    std::memcpy(&value, &record().result, sizeof(value));
    record().result = value > 0.0f ? static_cast<uint32_t>(value) : 0u;
    return sample;
  }
};

class AudioSensorClientImpl final
    : public AudioSensorClient,
      public sensors::ClientBase<sensors::DefaultClientTraits<ClientResult, ClientResultIterator>> {
 public:
  enum class SensorType : uint8_t { kTiltToWake = 0, kRaiseToTalk = 1 };

  explicit AudioSensorClientImpl(SensorType type);

  pw::Status InitClient() override;
  pw::Status DeinitClient() override;
  pw::Status StartClient() override;
  pw::Status StopClient() override;
  void SetSampleCallback(AudioSensorClient::SampleCallback&& callback) override;
  uint64_t GetCurrentTimeNs() override;

  const char* name() const { return name_; }

 private:
  void OnSample(ClientResultIterator* iterator);

  const char* name_;
  pw::sync::Mutex mutex_;
  AudioSensorClient::SampleCallback callback_;
};

// The framework's ready event as the gesture handler's ready listener.
class AudioClientReadyListenerImpl final : public AudioClientReadyListener {
 public:
  void SetOnClientReadyCallback(pw::Function<void()> callback) override {
    listener_.SetOnClientReadyCallback(std::move(callback));
  }

 private:
  sensors::ClientReadyListenerImpl listener_;
};

}  // namespace vek::mf_services::audio
