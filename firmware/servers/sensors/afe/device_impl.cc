// Runs an analog front-end chip: turns its FIFO interrupts into batches of samples, loads the
// device settings and brings devices and their sensors up and down. HandleInterrupt waits for the
// previous flush, opens a batch, reads the FIFO, closes the batch and applies a pending update
// last. The variant with a power service hooks into the opening step, so battery data from another
// thread reaches the LED supply there. The manager gives devices its own callbacks and uses the
// device id to find their sensors. Configuration event managers start before the device manager
// base and stop after it.
#define PW_LOG_MODULE_NAME "AFE"

#include <new>

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/afe/ti/config_types.h"
#include "vek/sensors/afe/ti/device.h"
#include "vek/sensors/afe/ti/device_mgr.h"
#include "vek/sensors/afe/ti/sensor.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti {

// --- second generation ------------------------------------------------------------

namespace gen2 {

// A successful write is followed by a 1 ms sleep (1000000 ns) so that the chip is not accessed in
// the middle of its reset. A failed write returns at once.
vud::VudErr Gen2Device::SoftwareReset() {
  const vud::VudErr err = WriteReg24(GetIo(), IoImpl::kControlRegister, IoImpl::kSoftwareResetBit);
  if (err == vud::kErrNone) AfeSleepNs(1000000);
  return err;
}

// Bit 23 of register 0x01 works inverted: it is cleared to run the engine and set to stop it,
// while the other bits keep the value just read. Register 0x1D follows with its top two bits set,
// or zero. If the first write fails, 0x1D is not touched.
vud::VudErr Gen2Device::DoEnableTimingEngine(bool enable) {
  uint32_t value = 0;
  vud::VudErr err = ReadReg24(GetIo(), 0x01, value);
  if (err != vud::kErrNone) return err;
  value &= 0x7FFFFF;
  if (!enable) value |= 1u << 23;
  if ((err = WriteReg24(GetIo(), 0x01, value)) != vud::kErrNone) return err;
  return WriteReg24(GetIo(), 0x1D, enable ? 0xC00000 : 0);
}

vud::VudErr Gen2Device::DoPowerDown(bool down) { return WriteReg24(GetIo(), 0x23, down ? 1 : 0); }

// Diagnoses and does not recover: a set bit 4 in the flag register is counted and logged, and a
// failed read counts nothing.
void Gen2Device::OnStall() {
  VEK_AFE_COUNTER(PpgMetrics, te_overruns, "te_overruns");
  uint32_t flags = 0;
  const vud::VudErr err = ReadReg24(GetIo(), 0xBD, flags);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Error checking PPG_FLAG: %d", static_cast<int>(err));
    return;
  }
  if (flags & (1u << 4)) {
    PW_LOG_WARN("PPG TE_OVERRUN_FLAG set");
    te_overruns.Increment();
  }
}

// Sorts an interrupt into three outcomes: a ready FIFO without overflow is read as a batch, one
// neither ready nor overflowed is counted and ignored, and an overflowed one goes unread and leads
// to a reconfiguration. A return of kErrNone therefore does not prove that samples were read.
vud::VudErr Gen2Device::HandleInterrupt(const InterruptStatus& status, uint64_t timestamp_ns) {
  VEK_AFE_COUNTER(AfeMetrics, slow_processing, "slow_sample_processing");
  VEK_AFE_COUNTER(AfeMetrics, not_ready, "fifo_not_ready");
  VEK_AFE_COUNTER(AfeMetrics, overflows, "fifo_overflows");
  // Counting from zero with interrupts_to_skip_ at 1, the first interrupt ends here before the
  // FIFO is looked at, and the second is handled.
  if (interrupts_skipped_ < interrupts_to_skip_) {
    ++interrupts_skipped_;
    return vud::kErrNone;
  }
  if (!status.fifo_ready) return vud::kErrNone;
  Fifo::Status fifo;
  vud::VudErr err = GetFifo().GetStatusByInterrupt(timestamp_ns, fifo);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to get FIFO status", static_cast<int>(err));
    return err;
  }
  if (fifo.ready && !fifo.overflow) {
    // The caches take no lock: the previous batch's flush ends before this
    // batch is decoded.
    WaitForPendingFlush();
    // A flush that ended after this interrupt was raised means publishing lags behind acquisition:
    // an interrupt at 5 ms and a flush at 7 ms log 2000000 ns. The batch is still processed.
    if (last_flush_ns() > timestamp_ns) {
      slow_processing.Increment();
      PW_LOG_WARN("Slow sample processing delay %lluns",
                  static_cast<unsigned long long>(last_flush_ns() - timestamp_ns));
    }
    // The suspend comes before the FIFO read and ApplyAfeUpdate after the batch is closed, so
    // samples already collected are delivered ahead of the new configuration.
    if (deferred_ && update_pending_) {
      if ((err = Suspend()) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to suspend", static_cast<int>(err));
        return err;
      }
    }
    GetFifo().UpdateInterruptTimes(timestamp_ns, true);
    RestartStallMonitor();
    // On failure no batch is open, so neither ReadBatch nor EndBatch may run.
    if ((err = StartBatchFlush()) != vud::kErrNone) return err;
    const vud::VudErr read_err = GetFifo().ReadBatch();
    if (read_err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to read FIFO batch", static_cast<int>(read_err));
    }
    // The batch is closed even after a failed read, because StartBatchFlush has opened it. An
    // EndBatch error is returned in place of read_err, which has been logged by then.
    if ((err = EndBatch(update_pending_)) != vud::kErrNone) return err;
    if (read_err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to handle fifo_ready interrupt: %d", static_cast<int>(read_err));
      return read_err;
    }
    // A read error has returned above, so an update is applied only after a batch that was read
    // and closed without error.
    if (update_pending_) {
      if ((err = ApplyAfeUpdate()) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: update failed", static_cast<int>(err));
      }
      return err;
    }
    return vud::kErrNone;
  }
  // Not ready and overflowed can come together; both counters then go up and the overflow path is
  // taken.
  if (!fifo.ready) {
    not_ready.Increment();
    if (!fifo.overflow) return vud::kErrNone;
  }
  overflows.Increment();
  // Listeners hear of the overflow before the device is reconfigured; the ECG sensor uses this to
  // mark its next attribute value.
  GetFifo().event_dispatcher().Signal(Fifo::Event::kOverflow);
  return StopAndReconfigure(true);
}

// --- the AFE4510 -------------------------------------------------------------------

namespace afe4510 {
namespace {

constexpr uint16_t kSupportedDesignIds[] = {DeviceImpl::kDesignId};

constexpr RegisterRange kDumpableRegisters[] = {
    {0, 0x01, 4}, {0, 0x06, 3},  {0, 0x0A, 1}, {0, 0x0C, 2},  {0, 0x1D, 3},   {0, 0x23, 1},
    {0, 0x25, 2}, {0, 0x28, 2},  {0, 0x31, 1}, {0, 0x42, 1},  {0, 0x50, 2},   {0, 0x6D, 1},
    {0, 0x73, 1}, {0, 0x78, 10}, {0, 0x83, 2}, {0, 0x87, 2},  {0, 0x89, 2},   {0, 0x8C, 4},
    {0, 0x90, 6}, {0, 0x9B, 1},  {0, 0x9F, 5}, {0, 0xB4, 10}, {0, 0xBF, 11},  {0, 0xCB, 7},
    {0, 0xD4, 7}, {0, 0xE9, 1},  {0, 0xEA, 1}, {0, 0xFC, 2},  {1, 0x20, 192}, {1, 0xE0, 18},
};

}  // namespace

pw::span<const RegisterRange> GetAfe4510DumpableRegisters() { return kDumpableRegisters; }

DeviceImpl::DeviceImpl(ops::OperationManager& operations, regulator::LedPowerSupply* supply,
                       InitCallbackContext&& context, PinConfig pin_config, bool interrupt_pin)
    : Gen2Device(operations, supply, std::move(context)),
      interrupt_(io_, pin_config, Interrupt::kTypeStatus, interrupt_pin),
      fifo_(io_, interrupt_),
      phases_(io_),
      clocks_(io_),
      ppg_state_(io_, phases_, sampling_registry(), clocks_),
      mixed_state_(io_, phases_, sampling_registry(), clocks_, operations) {
  phases_.SetPpgConfig(&ppg_config_);
}

pw::span<const RegisterRange> DeviceImpl::GetDumpableRegisters() const {
  return kDumpableRegisters;
}

// The id is the 13-bit field in bits 7 to 19: a raw value of 0x280 gives 5. If the read fails, id
// keeps the caller's value.
vud::VudErr DeviceImpl::ReadDesignId(uint16_t& id) {
  uint32_t value = 0;
  const vud::VudErr err = ReadReg24(io_, 0x28, value);
  if (err == vud::kErrNone) id = static_cast<uint16_t>((value >> 7) & 0x1FFF);
  return err;
}

pw::span<const uint16_t> DeviceImpl::GetSupportedDesignIds() const { return kSupportedDesignIds; }

// Any mode other than kMixed falls back to the PPG state.
AcquisitionStateBase& DeviceImpl::GetAcquisitionStateByMode(AcquisitionMode mode) {
  if (mode == AcquisitionMode::kMixed) return mixed_state_;
  return ppg_state_;
}

// Loads into locals and copies to config_ after the last property is accepted, so a failed load
// leaves the previous settings whole. The first two properties are required. An absent
// interrupts_to_skip becomes 1, but any other error in reading it fails the load.
vud::VudErr DeviceImpl::LoadConfig() {
  vud::VudRegistryNode* own = node();
  if (own == nullptr) return vud::kErrInvalidState;
  int enabled = 0;
  vud::VudErr err = own->GetPropValue("enabled", &enabled);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to load [%s]", static_cast<int>(err), "enabled");
    return err;
  }
  int mask = 0;
  if ((err = own->GetPropValue("interrupt_base_mask", &mask)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to load [%s]", static_cast<int>(err), "interrupt_base_mask");
    return err;
  }
  unsigned int skip = 1;
  err = own->GetPropValue("interrupts_to_skip", &skip);
  if (err == vud::kErrNotFound) {
    skip = 1;
  } else if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to load [%s]", static_cast<int>(err), "interrupts_to_skip");
    return err;
  }
  config_.enabled = enabled != 0;
  // Keeps the low 8 bits: 0x1FF becomes 0xFF.
  config_.interrupt_base_mask = static_cast<uint16_t>(mask & 0xFF);
  config_.interrupts_to_skip = skip;
  // HandleInterrupt compares against this copy, not against config_.
  interrupts_to_skip_ = skip;
  PW_LOG_INFO("[%d]: New config: enabled(%d), interrupt base mask: 0x%X", std::atoi(own->name()),
              config_.enabled, config_.interrupt_base_mask);
  interrupt_.SetBaseMask(config_.interrupt_base_mask);
  return vud::kErrNone;
}

// The active state is set before a step that can fail. The settings come before the base
// initialisation, which is skipped if they do not load.
vud::VudErr DeviceImpl::InternalInit() {
  set_active_state(&ppg_state_);
  const vud::VudErr err = LoadConfig();
  if (err != vud::kErrNone) return err;
  return Device::InternalInit();
}

namespace {

// Both battery counters, first reached on the worker: the service's thread
// only increments its own.
pw::metric::TypedMetric<uint32_t>& XbgEnqueueErrors() {
  VEK_AFE_COUNTER(AfeMetrics, metric, "enqueue_xbg_errors");
  return metric;
}

pw::metric::TypedMetric<uint32_t>& XbgEvents() {
  VEK_AFE_COUNTER(AfeMetrics, metric, "xbg_events_count");
  return metric;
}

}  // namespace

DeviceImplPmic::DeviceImplPmic(ops::OperationManager& operations, regulator::LedPowerSupply* supply,
                               InitCallbackContext&& context, PmicService* pmic,
                               PinConfig pin_config, bool interrupt_pin)
    : DeviceImpl(operations, supply, std::move(context), pin_config, interrupt_pin), pmic_(pmic) {}

DeviceImplPmic::~DeviceImplPmic() {
  // The service must not call into a device that is gone.
  if (listener_registered_) pmic_->UnregisterXbgListener(battery_listener_);
}

// Listens to the battery service while the LED supply is on. A repeated call with the same value
// skips the listener step, so the listener is not registered twice, but it still reaches the base
// method.
vud::VudErr DeviceImplPmic::EnableLedTxSupply(bool enable) {
  if (pmic_ != nullptr && enable != listener_registered_) {
    if (enable) {
      // The results are dropped on purpose: the calls make the counters exist before the listener
      // can fire.
      XbgEnqueueErrors();
      XbgEvents();
      pmic_->RegisterXbgListener(battery_listener_);
    } else {
      pmic_->UnregisterXbgListener(battery_listener_);
    }
    listener_registered_ = enable;
    // Forgets a sample from the previous on-period, so that an old voltage is not applied to the
    // next batch.
    battery_pending_ = false;
  }
  return DeviceImpl::EnableLedTxSupply(enable);
}

// Runs in the service's callback and leaves the pending battery fields to OnBatteryWork. A voltage
// of -20 becomes 0 because the field is unsigned; charger states 1 to 4 count as charging, 0 and 5
// do not. With no worker, or if the queue refuses, the sample is counted and dropped.
void DeviceImplPmic::OnBatterySample(const XbgSample& sample) {
  // The service gives whole millivolts.
  const BatteryWork item{
      this,
      {static_cast<uint32_t>(sample.battery_voltage_mv > 0 ? sample.battery_voltage_mv : 0),
       sample.charger_status >= 1 && sample.charger_status <= 4}};
  const vud::VudErr err =
      worker() != nullptr ? worker()->Enqueue(&DeviceImplPmic::OnBatteryWork, &item, sizeof(item))
                          : vud::kErrInvalidState;
  if (err != vud::kErrNone) {
    XbgEnqueueErrors().Increment();
    PW_LOG_ERROR("Failed to enqueue XBG data: %d", static_cast<int>(err));
  }
}

// Keeps the latest sample: if two arrive before the next batch, the second overwrites the first
// and the LED supply gets one update.
void DeviceImplPmic::OnBatteryWork(void* data) {
  const auto* item = static_cast<const BatteryWork*>(data);
  XbgEvents().Increment();
  item->device->pending_battery_ = item->status;
  item->device->battery_pending_ = true;
}

vud::VudErr DeviceImplPmic::StartBatchFlush() {
  if (battery_pending_) {
    const pw::Status status =
        GetLedTxSupply().SetBatteryStatus(pending_battery_.battery_mv, pending_battery_.charging);
    // Cleared before the result is checked, so a rejected status is not tried again with the next
    // batch. The error does end the current one, as HandleInterrupt returns before reading the
    // FIFO.
    battery_pending_ = false;
    if (!status.ok()) {
      PW_LOG_ERROR("err %d: failed to set battery status", static_cast<int>(status.code()));
      return vud::kErrFailure;
    }
  }
  return Device::StartBatchFlush();
}

// --- controller ----------------------------------------------------------------------

vud::VudErr DeviceControllerImplPmic::CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) {
  auto* device = new (vud::kVudHeapMain)
      DeviceImplPmic(operations_, &supply_, NewContext(), pmic_, pin_config_);
  if (device == nullptr) return vud::kErrNoMem;
  // Adopts the initial reference instead of adding one; an extra reference would keep the device
  // from ever being freed.
  out->reset(device, refcount::kAdoptRef);
  device->SetWorker(worker());
  return vud::kErrNone;
}

// --- manager ----------------------------------------------------------------------------

vud::VudErr DeviceMgrImpl::Init() { return DeviceMgrImplBase::Init(); }

// The lambdas capture this, so the manager must outlive whatever holds the context.
DeviceBase::InitCallbackContext DeviceMgrImpl::CreateInitCallbackContext() {
  return {[this](DeviceBase* device) { return OnInitDerived(device); },
          [this](DeviceBase* device) { return OnDeinitDerived(device); }};
}

// The device id is the index of its queue. With two queues, ids 0 and 1 are valid, while -1 and 2
// give null, which the callers treat as a device without sensors.
DeviceSensorQueue* DeviceMgrImpl::QueueOf(DeviceBase* device) {
  auto* afe = static_cast<Device*>(device);
  const pw::span<DeviceSensorQueue> queues = GetDeviceSensors();
  const int8_t id = afe->GetDeviceId();
  if (id < 0 || static_cast<size_t>(id) >= queues.size()) return nullptr;
  return &queues[static_cast<size_t>(id)];
}

// The device gets its processing worker, if there is one, before its sensors are initialised. The
// first sensor that fails ends the loop, and those after it are not initialised.
vud::VudErr DeviceMgrImpl::OnInitDerived(DeviceBase* device) {
  auto* afe = static_cast<Device*>(device);
  DeviceSensorQueue* sensors = QueueOf(device);
  if (sample_processing_proxy_) {
    // kAddRef takes a second reference for the device, while sample_processing_proxy_ keeps its
    // own.
    afe->SetSampleProcessingWorker(
        refcount::reffed_ptr<vud::VudWorker>(sample_processing_proxy_.get(), refcount::kAddRef));
  }
  if (sensors == nullptr) return vud::kErrNone;
  for (Sensor* sensor : *sensors) {
    const vud::VudErr err = sensor->InitFromDevice(*afe);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to init %s", static_cast<int>(err), sensor->sensor_name());
      return err;
    }
  }
  return vud::kErrNone;
}

vud::VudErr DeviceMgrImpl::OnDeinitDerived(DeviceBase* device) {
  if (DeviceSensorQueue* sensors = QueueOf(device)) DeinitDeviceSensors(*sensors);
  return vud::kErrNone;
}

void DeviceMgrImpl::DeinitSensors() {
  for (DeviceSensorQueue& sensors : GetDeviceSensors()) DeinitDeviceSensors(sensors);
}

void DeviceMgrImpl::DeinitDeviceSensors(DeviceSensorQueue& sensors) {
  for (Sensor* sensor : sensors) sensor->Deinit();
}

}  // namespace afe4510
}  // namespace gen2

// Sensors dispatch their configuration through these shared instances, as the ECG sensor does on
// resume, so they are set up before the base class. The first failure skips the remaining steps.
vud::VudErr DeviceMgrImplBase::Init() {
  vud::VudErr err = ConfigEventManager<ecg::Config>::GetInstance().Init();
  if (err == vud::kErrNone) err = ConfigEventManager<gsr::Config>::GetInstance().Init();
  if (err == vud::kErrNone) err = ConfigEventManager<PpgConfig>::GetInstance().Init();
  if (err == vud::kErrNone)
    err = ConfigEventManager<ops::OperationSwitchConfig>::GetInstance().Init();
  if (err != vud::kErrNone) return err;
  return DeviceMgrBase::Init();
}

// Sensors go first because they use both the devices and the event managers. The base result is
// ignored so that a failure there does not keep the event managers from being shut down.
vud::VudErr DeviceMgrImplBase::Deinit() {
  DeinitSensors();
  (void)DeviceMgrBase::Deinit();
  ConfigEventManager<ecg::Config>::GetInstance().Deinit();
  ConfigEventManager<gsr::Config>::GetInstance().Deinit();
  ConfigEventManager<PpgConfig>::GetInstance().Deinit();
  ConfigEventManager<ops::OperationSwitchConfig>::GetInstance().Deinit();
  return vud::kErrNone;
}

}  // namespace vek::sensors::afe::ti
