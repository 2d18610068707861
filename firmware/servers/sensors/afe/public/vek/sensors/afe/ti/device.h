#pragma once

// The front-end device behind "/dev/afe4510": it owns the chip's register
// access, interrupt, FIFO reader, phase manager, acquisition states and
// sample caches, keeps the table of the front-end sensors attached to it,
// chooses the acquisition mode from what they ask for and reconfigures the
// chip when that changes. Every FIFO-ready interrupt reads a batch into the
// sensors and ends with a flush of the sample caches. A stall monitor, a
// self-test and a register dump help diagnosis.
//
// Everything runs on the front end's worker, except the end-of-batch flush,
// which runs on the sample-processing worker when the device has one. The
// caches take no lock, so the next batch is not decoded before the previous
// flush has finished: a FIFO-ready interrupt that finds a flush running
// waits for it (counted as `flush_waits`); one that finds it still queued
// runs it itself (`flushes_taken_over`), since in a worker group the queued
// flush cannot start before the interrupt's item has ended.

#include <array>
#include <atomic>
#include <cstdint>

#include "pw_containers/inline_queue.h"
#include "pw_span/span.h"
#include "pw_sync/binary_semaphore.h"
#include "vek/mf_services/pmic/pmic_service.h"
#include "vek/sensors/afe/ti/acquisition_state.h"
#include "vek/sensors/afe/ti/afe_types.h"
#include "vek/sensors/afe/ti/fifo.h"
#include "vek/sensors/afe/ti/interrupt.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vek/sensors/afe/ti/led_supply.h"
#include "vek/sensors/afe/ti/operation_manager.h"
#include "vek/sensors/afe/ti/phase_manager.h"
#include "vek/sensors/afe/ti/sample_cache.h"
#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/io.h"
#include "vud/vud_time.h"

namespace vek::sensors::afe::ti {

class Sensor;

struct DeviceConfig {
  bool enabled = false;
  uint16_t interrupt_base_mask = 0;
  uint32_t interrupts_to_skip = 1;
};

class Device : public DeviceBase {
 public:
  using ModeDispatcher = SignalSlotDispatcher<2, AcquisitionMode>;
  static constexpr int8_t kInvalidDeviceId = -1;
  static constexpr uint32_t kStallPeriods = 5;
  static constexpr uint8_t kStallDumpThreshold = 9;
  static constexpr uint32_t kSelfTestMinInterrupts = 1900;

  // `operations` and `supply` are not owned.
  Device(ops::OperationManager& operations, regulator::LedPowerSupply* supply,
         InitCallbackContext&& context);
  ~Device() override;

  void SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) override;
  void SetSampleProcessingWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
    sample_processing_worker_ = std::move(worker);
  }

  // The sensor table and the sampling registry.
  void SetSensor(Sensor& sensor);
  Sensor* GetSensor(SensorType type) const { return sensors_[Index(type)]; }
  void SetSensorConfig(SensorType type, const SensorSamplingConfig& config) {
    sampling_.config(type) = config;
  }
  void EnableSensor(SensorType type, bool enable) { sampling_.Enable(type, enable); }
  SamplingConfigRegistry& sampling_registry() { return sampling_; }
  SensorMask GetActiveAndEnabledSensorMask() const;

  AcquisitionMode GetAcquisitionMode() const;
  AcquisitionStateBase& GetActiveAcquisitionState() const;
  int8_t GetDeviceId() const;
  regulator::LedPowerSupply& GetLedTxSupply() const;
  uint16_t GetMaxLedCurrentMilliamps() const;
  ops::OperationManager& operation_manager() { return *operations_; }
  ModeDispatcher& mode_dispatcher() { return mode_dispatcher_; }

  vud::VudErr ReconfigureDevice(bool force);
  vud::VudErr StopAndReconfigure(bool active);
  vud::VudErr Suspend() { return EnableTimingEngine(false); }
  vud::VudErr Resume() { return EnableTimingEngine(true); }
  vud::VudErr PowerDown(bool down);
  vud::VudErr EnableTimingEngine(bool enable);
  void DumpRegistersToLog();
  vud::VudErr RunSelfTest(bool& passed);
  virtual vud::VudErr StartBatchFlush();
  virtual vud::VudErr EndBatchFlush();
  void ResetUpdateState() {
    update_pending_ = false;
    restart_required_ = false;
  }
  bool IsPresentChip() { return IsPresent(); }

  // The interrupt path (dispatched by the interrupt on the worker).
  void OnInterrupt(const InterruptStatus& status, uint64_t timestamp_ns);
  // One expiry of the stall monitor.
  void OnStallMonitor();

  virtual IoBase& GetIo() = 0;
  virtual Interrupt& GetInterrupt() = 0;
  virtual PhaseManager& GetPhaseManager() = 0;
  virtual Fifo& GetFifo() = 0;
  virtual cache::Registry& GetCacheRegistry() = 0;
  virtual pw::span<const RegisterRange> GetDumpableRegisters() const = 0;
  virtual const DeviceConfig& GetConfig() const = 0;

  bool timing_engine_running() const { return timing_engine_running_; }
  bool powered_down() const { return powered_down_; }
  bool reconfiguration_deferred() const { return deferred_; }
  bool update_pending() const { return update_pending_; }
  uint8_t stall_count() const { return stall_count_; }
  uint16_t design_id() const { return design_id_; }
  uint64_t last_flush_ns() const { return last_flush_ns_; }
  const vud::VudTimer* stall_timer() const { return stall_timer_.get(); }
  std::atomic<uint32_t>& self_test_counter() { return self_test_count_; }

 protected:
  vud::VudErr InternalInit() override;
  vud::VudErr InternalDeinit() override;
  void OnConfigurationChange(const char* path) override;

  virtual vud::VudErr SoftwareReset() = 0;
  virtual vud::VudErr ReadDesignId(uint16_t& id) = 0;
  virtual pw::span<const uint16_t> GetSupportedDesignIds() const = 0;
  virtual vud::VudErr InitInterrupts(vud::VudRegistryNode* node);
  virtual vud::VudErr HandleInterrupt(const InterruptStatus& status, uint64_t timestamp_ns) = 0;
  virtual vud::VudErr Reset();
  virtual vud::VudErr LoadConfig() = 0;
  virtual void OnStall() {}
  virtual vud::VudErr EnableLedTxSupply(bool enable);
  virtual AcquisitionMode GetEffectiveAcquisitionMode(SensorMask mask) const {
    return EffectiveAcquisitionMode(mask);
  }
  virtual AcquisitionStateBase& GetAcquisitionStateByMode(AcquisitionMode mode) = 0;
  virtual vud::VudErr DoEnableTimingEngine(bool enable) = 0;
  virtual vud::VudErr DoPowerDown(bool down) = 0;

  bool IsPresent();
  vud::VudErr ApplyAfeUpdate();
  vud::VudErr ApplyLiveUpdate();
  void ProbeUpdateRequired(bool& pending, bool& restart);
  vud::VudErr DoStopAndReconfigure(bool active, SensorMask mask);
  vud::VudErr ReconfigureIdleDevice(bool active, SensorMask mask);
  vud::VudErr StartActiveAcquisitionState(bool notify);
  vud::VudErr UpdateConfiguration();
  void UpdateActiveBatchingSensors();
  template <typename Hook>
  vud::VudErr RunSensorHooks(const char* name, Hook&& hook);
  bool IsConfigLocked() const;
  vud::VudErr StartStallMonitor();
  void RestartStallMonitor();
  void StopStallMonitor();
  // The end of a batch, on the sample-processing worker or at once.
  vud::VudErr EndBatch(bool at_once);
  void WaitForPendingFlush();
  // The flush, then the state back to idle and its signal.
  void RunFlush();
  static void RunQueuedFlush(void* ctx);
  static void OnStallTimer(void* ctx);

  // Set by the chip layer.
  void set_design_id(uint16_t id) { design_id_ = id; }
  void set_active_state(AcquisitionStateBase* state) { active_state_ = state; }
  uint32_t interrupts_skipped_ = 0;
  uint32_t interrupts_to_skip_ = 1;
  bool update_pending_ = false;
  bool restart_required_ = false;
  bool deferred_ = false;

 private:
  refcount::reffed_ptr<vud::VudWorker> worker_proxy_;
  Interrupt::StatusDispatcher::Handle interrupt_slot_ = Interrupt::StatusDispatcher::kNoSlot;
  bool subscribed_ = false;
  SamplingConfigRegistry sampling_;
  AcquisitionStateBase* active_state_ = nullptr;
  bool timing_engine_running_ = false;
  std::array<Sensor*, kSensorTypeCount> sensors_{};
  ops::OperationManager* operations_;
  refcount::reffed_ptr<vud::VudTimer> stall_timer_;
  uint8_t stall_count_ = 0;
  refcount::reffed_ptr<vud::VudWorker> sample_processing_worker_;
  uint64_t last_flush_ns_ = 0;
  regulator::LedPowerSupply* led_tx_supply_;
  int8_t device_id_ = kInvalidDeviceId;
  uint16_t design_id_ = 0;
  bool powered_down_ = false;
  ModeDispatcher mode_dispatcher_;
  pw::InlineQueue<Sensor*, kSensorTypeCount> batching_sensors_;
  std::atomic<uint32_t> self_test_count_{0};
  // The end-of-batch flush handed to the sample-processing worker: idle,
  // queued (not started) or running; and its end's signal.
  enum FlushState : uint8_t { kFlushIdle, kFlushQueued, kFlushRunning };
  std::atomic<uint8_t> flush_state_{kFlushIdle};
  pw::sync::BinarySemaphore flush_done_;
};

namespace gen2 {

class Gen2Device : public Device {
 public:
  using Device::Device;

 protected:
  vud::VudErr SoftwareReset() override;
  vud::VudErr HandleInterrupt(const InterruptStatus& status, uint64_t timestamp_ns) override;
  void OnStall() override;
  vud::VudErr DoEnableTimingEngine(bool enable) override;
  vud::VudErr DoPowerDown(bool down) override;
};

namespace afe4510 {

class DeviceImpl : public Gen2Device {
 public:
  static constexpr uint16_t kDesignId = 304;
  static constexpr PinConfig kDefaultPinConfig = 0;

  DeviceImpl(ops::OperationManager& operations, regulator::LedPowerSupply* supply,
             InitCallbackContext&& context, PinConfig pin_config = kDefaultPinConfig,
             bool interrupt_pin = true);

  IoBase& GetIo() override { return io_; }
  Interrupt& GetInterrupt() override { return interrupt_; }
  PhaseManager& GetPhaseManager() override { return phases_; }
  Fifo& GetFifo() override { return fifo_; }
  cache::Registry& GetCacheRegistry() override { return caches_; }
  pw::span<const RegisterRange> GetDumpableRegisters() const override;
  const DeviceConfig& GetConfig() const override { return config_; }
  CacheRegistryImpl& caches() { return caches_; }
  gen2::IoImpl& io() { return io_; }
  PpgAcquisitionState& ppg_state() { return ppg_state_; }
  MixedAcquisitionState& mixed_state() { return mixed_state_; }
  // The PPG configuration the phase manager programs (owned by the PPG
  // sensor once it exists; a built-in one until then).
  PpgConfig& ppg_config() { return ppg_config_; }

 protected:
  vud::VudErr InternalInit() override;
  vud::VudErr ReadDesignId(uint16_t& id) override;
  pw::span<const uint16_t> GetSupportedDesignIds() const override;
  vud::VudErr LoadConfig() override;
  AcquisitionStateBase& GetAcquisitionStateByMode(AcquisitionMode mode) override;

 private:
  gen2::IoImpl io_;
  AdcRdyInterruptImpl interrupt_;
  DeviceConfig config_;
  FifoImpl fifo_;
  CacheRegistryImpl caches_;
  PhaseManagerImpl phases_;
  ClockModeRegistry clocks_;
  PpgConfig ppg_config_;
  PpgAcquisitionState ppg_state_;
  MixedAcquisitionState mixed_state_;
};

// The board variant whose LED supply is the power-management IC. While the
// supply is on, the device listens to the power-management service's
// battery samples; the latest one is handed to the supply at the start of
// the next FIFO batch.
class DeviceImplPmic final : public DeviceImpl {
 public:
  using PmicService = mf_services::pmic::PmicService;
  using XbgSample = mf_services::pmic::XbgSample;

  // `pmic` is not owned; without one the supply does not follow the battery.
  DeviceImplPmic(ops::OperationManager& operations, regulator::LedPowerSupply* supply,
                 InitCallbackContext&& context, PmicService* pmic,
                 PinConfig pin_config = kDefaultPinConfig, bool interrupt_pin = true);
  ~DeviceImplPmic() override;

  // The power-management service's battery sample (its thread): queued on
  // the device's worker.
  void OnBatterySample(const XbgSample& sample);
  vud::VudErr StartBatchFlush() override;
  bool battery_listener_registered() const { return listener_registered_; }

 protected:
  // Listens to the battery while the supply is on.
  vud::VudErr EnableLedTxSupply(bool enable) override;

 private:
  struct BatteryStatus {
    uint32_t battery_mv = 0;
    bool charging = false;
  };
  struct BatteryWork {
    DeviceImplPmic* device;
    BatteryStatus status;
  };
  static void OnBatteryWork(void* data);

  PmicService* pmic_;
  mf_services::pmic::XbgListener battery_listener_{
      [this](const XbgSample& sample) { OnBatterySample(sample); }};
  bool listener_registered_ = false;
  BatteryStatus pending_battery_;
  bool battery_pending_ = false;
};

}  // namespace afe4510
}  // namespace gen2
}  // namespace vek::sensors::afe::ti
