#pragma once

// The PPG client of nanoapps: a nanoapp-side view of the optical front end
// (its running operation, channels and phases) over the two vendor sensors
// "PPG Sensor" (201) and "PPG Controller" (202).
//
// Every ChrePpgClient shares one front-end PpgClient, kept by the
// firmware-wide PpgClientHelper, and its one operation-switch callback. An
// operation switch is broadcast as event 468 with the new operation's
// context; each started client's nanoapp hands it to ProcessOpSwitchEvent.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "chre/extensions/chrex.h"
#include "vek/sensors/afe/ppg_client.h"

namespace vud {
class VudWorker;
}  // namespace vud

namespace chre::extensions::sensors::ppg {

using vek::sensors::afe::PpgClientId;

class PpgClientHelper {
 public:
  static PpgClientHelper& Get();

  bool Init() { return InitIfNeeded(); }
  // Initialises the front-end client on the context hub's sensor worker.
  bool InitIfNeeded();
  // Registers the operation-switch callback once per firmware run.
  bool InitOperationSwitchCallback();

  bool GetOperationId(uint16_t* id);
  bool GetChannelCount(uint32_t* count);
  bool GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info);
  bool GetInitialPpgPhaseSample(uint32_t phase, chrexPpgPhaseSample* sample);
  bool PopulateChannelInfo(chrexPpgOpContext& context);
  bool PopulateInitialPpgPhaseSamples(chrexPpgOpContext& context);
  bool GetOpContext(chrexPpgOpContext& context);
  bool SetLedChannels(PpgClientId id, const vek::sensors::afe::LedChannel* channels, size_t count);

  vek::sensors::afe::PpgClient& client() { return client_; }

  // For tests: takes the front-end client as initialised (its configuration
  // is then fed by hand) and forgets the callback registration.
  void MarkInitializedForTest() { initialized_ = true; }
  void ResetForTest();

 private:
  PpgClientHelper();
  static void OperationSwitchCallback(void* context, vek::sensors::afe::OperationId id);

  vek::sensors::afe::PpgClient client_;
  bool initialized_ = false;
  uint32_t callback_handle_ = 0;
};

class ChrePpgClient {
 public:
  explicit ChrePpgClient(PpgClientId id) : id_(id) {}
  ChrePpgClient(const ChrePpgClient&) = delete;
  ChrePpgClient& operator=(const ChrePpgClient&) = delete;

  bool Init();
  bool Start();
  bool Stop();
  bool Deinit();

  bool SetLedChannels(const chrexPpgLedChannel* channels, uint32_t count);
  bool GetChannelCount(uint32_t* count) const;
  bool GetCurrentOperationId(uint16_t* id) const;
  bool IsValidChannelId(uint32_t channel) const;
  bool IsValidPhaseId(uint32_t phase) const;
  bool GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info) const;
  bool GetLedDataByChannelId(uint32_t channel, const float* values, int32_t* out) const;
  bool GetAmbientDataByChannelId(uint32_t channel, const float* values, int32_t* out) const;
  bool GetInitialPpgPhaseSample(uint32_t phase, chrexPpgPhaseSample* sample) const;
  bool PackControllerSampleIntoPhaseSample(const chrexSensorPpgControllerSampleData& reading,
                                           chrexPpgPhaseSample* sample) const;
  // With the data of event 468.
  void ProcessOpSwitchEvent(const void* eventData);

  // Set by the owner before Start; set reconfigure_pending to make Start
  // apply new rates to running sensors.
  uint64_t interval_ns = 0;
  uint64_t latency_ns = 0;
  bool reconfigure_pending = false;

  bool initialized() const { return initialized_; }
  bool started() const { return started_; }
  bool has_context() const { return context_.has_value(); }

 private:
  PpgClientId id_;
  uint32_t ppg_handle_ = 0;
  uint32_t controller_handle_ = 0;
  std::optional<chrexPpgOpContext> context_;
  bool initialized_ = false;
  bool started_ = false;
};

}  // namespace chre::extensions::sensors::ppg
