#pragma once

// Typed clients of the optical front end for code inside the firmware.
//
// `PpgClient` consumes the samples of "PPG Sensor" and keeps its own copy
// of the front end's current PPG configuration (from the configuration
// events), so that it can say what a sample means: how many channels the
// running operation has, which LED, photodiodes and FIFO slots feed each
// one, the LED and ambient values of a channel, the operation id. It
// follows the closed loop's changes from "PPG Controller" samples handed to
// it, tells its listeners when the operation changes, and sends the PPG
// client requests (LED channels, GSR enforcement).
//
// Configuration events and samples arrive on the worker given to Init. The
// stored configuration is kept under a lock, so its queries may also come
// from another thread (the context hub's extension asks from its own);
// `GetPhaseConfig`'s pointer is for the worker's thread, others take a copy.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "vek/sensors/afe/ti/clc/ppg_controller.h"
#include "vek/sensors/afe/ti/phase_manager.h"
#include "vek/sensors/client_base.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_mutex.h"

namespace vek::sensors::afe {

using ti::ops::OperationId;
inline constexpr OperationId kNoOperation = 0xFFFF;

// A PPG client slot on the PPG sensor (0-12).
using PpgClientId = uint32_t;
inline constexpr PpgClientId kPpgClientCount = 13;

struct LedChannel {
  uint8_t led;            // LED type 0-3
  uint32_t channel_mask;  // bits 0-12
};

class PpgClient : public ClientBase<DefaultClientTraits<vud::VudSampleEventNew>> {
 public:
  using Base = ClientBase<DefaultClientTraits<vud::VudSampleEventNew>>;
  using ConfigCallback = pw::Function<void(const ti::PpgConfig&)>;
  using OperationSwitchCallback = pw::Function<void(void* context, OperationId id)>;
  static constexpr size_t kMaxOperationSwitchCallbacks = 8;

  struct ChannelInfo {
    uint8_t led_type = 0;
    uint8_t led_id = 0;
    uint8_t channel_type = 0;
    uint32_t categories = 0;
    uint8_t ambient_phase = 0;
    uint8_t led_phase = 0;
    uint8_t pd_mask = 0;
    std::array<int16_t, 2> ambient_fifo_ids = {-1, -1};
    int16_t led_fifo_id = -1;
  };

  explicit PpgClient(SampleCallback callback) : PpgClient(std::move(callback), nullptr, 0) {}
  PpgClient(SampleCallback callback, ConfigCallback config_callback, uint32_t priority);
  ~PpgClient() override;

  vud::VudErr Init(vud::VudWorker* worker) override;
  void Deinit() override;

  vud::VudErr AttachConfigEventListener();
  void DetachConfigEventListener();

  vud::VudErr GetChannelCount(uint32_t& out) const;
  vud::VudErr GetSensorMask(uint8_t& out) const;
  vud::VudErr GetOperationId(OperationId& out) const;
  vud::VudErr GetPhaseConfig(size_t index, const ti::PhaseConfig** out) const;
  vud::VudErr GetPhaseConfigCopy(size_t index, ti::PhaseConfig& out) const;
  vud::VudErr GetChannelInfo(size_t index, ChannelInfo* out) const;
  vud::VudErr GetLedDataByChannelId(size_t index, const float* values, size_t n,
                                    int32_t& out) const;
  vud::VudErr GetAmbientDataByChannelId(size_t index, const float* values, size_t n,
                                        int32_t& out) const;

  // A sample of "PPG Controller": the phase id, its LED current, then each
  // of the four amplifiers' feedback resistor and offset.
  vud::VudErr SetControllerSample(const ti::PpgControllerSample& sample);

  // The callback is called at once when an operation is running. Handles
  // are never 0. kErrNoSpace when every slot is taken.
  vud::VudErr AddOperationSwitchCallback(OperationSwitchCallback callback, void* context,
                                         uint32_t& handle);
  vud::VudErr RemoveOperationSwitchCallback(uint32_t handle);

  // The LED channels this client wants (none ends its LED request) and its
  // GSR enforcement; both answered asynchronously.
  vud::VudErr SetLedChannels(PpgClientId id, const LedChannel* channels, size_t count);
  vud::VudErr SetGsrEnforce(PpgClientId id, bool enforce);

  // For tests on the worker's thread: the stored configuration, if any.
  const std::optional<ti::PpgConfig>& config() const { return config_; }
  void OnPpgConfigEvent(const ti::PpgConfig& config);

 private:
  struct CallbackSlot {
    uint32_t handle = 0;
    uint32_t order = 0;
    OperationSwitchCallback callback;
    void* context = nullptr;
  };

  static void OnConfigEvent(void* ctx, vud::VudEvent* event);
  vud::VudErr ValidatePpgConfig(bool need_channels) const;
  // The phase at `index` of the stored configuration; the lock is held.
  vud::VudErr FindPhase(size_t index, const ti::PhaseConfig** out) const;
  OperationId CurrentOperationId() const;
  size_t ChannelCount() const;

  mutable vud::VudMutex mutex_;
  std::optional<ti::PpgConfig> config_;
  uint64_t last_config_time_ns_ = 0;
  vud::VudEventListener* config_listener_ = nullptr;
  vud::VudWorker* worker_ = nullptr;
  ConfigCallback config_callback_;
  std::array<CallbackSlot, kMaxOperationSwitchCallbacks> callbacks_{};
  uint32_t next_handle_ = 1;
  uint32_t next_order_ = 1;
};

// The plain typed client of "PPG Controller".
class PpgControllerClient : public ClientBase<DefaultClientTraits<ti::PpgControllerSample>> {
 public:
  PpgControllerClient(SampleCallback callback, uint32_t priority);
};

}  // namespace vek::sensors::afe
