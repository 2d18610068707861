// Brings one sensor front end up, reconfigures it, hands its sample batches over, watches for
// stalls and runs its self-test. InternalInit resets the chip, starts the first acquisition state
// and leaves the chip powered down. A change then goes through ReconfigureDevice, which restarts
// the chip at once or, while samples flow, only records in shared flags what ApplyAfeUpdate will
// do: a full restart or a live update. A restart keeps a strict order: suspend, stop the FIFO,
// settle on an acquisition state and operation, reset, start the state, configure, resume. Batch
// flushes may run on a second worker, and flush_state_ with its semaphore arbitrates between that
// worker and the interrupt handler.
#define PW_LOG_MODULE_NAME "AFE"

#include "vek/sensors/afe/ti/device.h"

#include <cstdlib>
#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/afe/ti/config_types.h"
#include "vek/sensors/afe/ti/sensor.h"
#include "vud/vud_registry.h"

namespace vek::sensors::afe::ti {
namespace {

// The order here is the order in which sensors are probed, run through hooks and put in the
// batching list, so the PPG sensor comes before the PPG controller each time. A type missing from
// this table would be skipped by those loops even after SetSensor stored it.
constexpr SensorType kTypes[] = {
    SensorType::kPpg, SensorType::kPpgController, SensorType::kEcg, SensorType::kEcgLeadDetector,
    SensorType::kGsr, SensorType::kBia,           SensorType::kEmg, SensorType::kEi};

#define AFE_METRIC(variable, name) VEK_AFE_COUNTER(AfeMetrics, variable, name)

// Only out-of-range and invalid-argument keep their meaning; every other failed status collapses
// into kErrFailure.
vud::VudErr FromStatus(pw::Status status) {
  if (status.ok()) return vud::kErrNone;
  if (status.IsOutOfRange()) return vud::kErrOutOfRange;
  if (status.IsInvalidArgument()) return vud::kErrInvalidArg;
  return vud::kErrFailure;
}

}  // namespace

// The supply pointer may be null here, but GetLedTxSupply checks it, and InternalInit already
// reaches that check when it switches the supply off.
Device::Device(ops::OperationManager& operations, regulator::LedPowerSupply* supply,
               InitCallbackContext&& context)
    : DeviceBase(std::move(context)), operations_(&operations), led_tx_supply_(supply) {}

// The periodic stall timer holds a raw pointer to this device, so it has to be cancelled before
// the members go away.
Device::~Device() { StopStallMonitor(); }

// The move into the base class comes last because it empties `worker`. The copy in worker_proxy_
// is what the stall timer and the operation manager are given later, so this must run before
// InternalInit.
void Device::SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
  worker_proxy_ = worker;
  GetInterrupt().SetWorker(worker);
  DeviceBase::SetWorker(std::move(worker));
}

// Keeps a plain pointer, so the sensor must outlive its use here. There is one slot per type: a
// second sensor of the same type replaces the first.
void Device::SetSensor(Sensor& sensor) { sensors_[Index(sensor.sensor_type())] = &sensor; }

// A sensor counts when it is registered, active and enabled for sampling. A disabled device gives
// 0 whatever its sensors want, and a reconfiguration then ends with the LED supply off and the
// chip powered down.
SensorMask Device::GetActiveAndEnabledSensorMask() const {
  if (!GetConfig().enabled) return 0;
  SensorMask mask = 0;
  for (SensorType type : kTypes) {
    const Sensor* sensor = sensors_[Index(type)];
    if (sensor != nullptr && sensor->active() && sampling_.IsEnabled(type)) mask |= SensorBit(type);
  }
  return mask;
}

// A checked failure before a state has been chosen. Code that may run earlier, such as
// GetMaxLedCurrentMilliamps, tests active_state_ itself and treats null as no sensors.
AcquisitionStateBase& Device::GetActiveAcquisitionState() const {
  PW_CHECK_NOTNULL(active_state_);
  return *active_state_;
}

AcquisitionMode Device::GetAcquisitionMode() const { return GetActiveAcquisitionState().mode(); }

// Valid once InternalInit has parsed the id from the node name; an earlier call is a checked
// failure.
int8_t Device::GetDeviceId() const {
  PW_CHECK_INT_NE(device_id_, kInvalidDeviceId, "Invalid device id");
  return device_id_;
}

regulator::LedPowerSupply& Device::GetLedTxSupply() const {
  PW_CHECK_NOTNULL(led_tx_supply_);
  return *led_tx_supply_;
}

// Takes the largest need, not the sum: effective sensors asking for 50 and 120 mA give 120. The
// result follows the active state's effective mask, so that mask must be settled before the supply
// is enabled.
uint16_t Device::GetMaxLedCurrentMilliamps() const {
  uint16_t largest = 0;
  const SensorMask effective = active_state_ != nullptr ? active_state_->effective_sensors() : 0;
  for (SensorType type : kTypes) {
    const Sensor* sensor = sensors_[Index(type)];
    if (sensor == nullptr || (effective & SensorBit(type)) == 0) continue;
    if (sensor->GetMaxLedCurrentMilliamps() > largest)
      largest = sensor->GetMaxLedCurrentMilliamps();
  }
  return largest;
}

// --- initialisation -----------------------------------------------------------

vud::VudErr Device::InitInterrupts(vud::VudRegistryNode* node) {
  Interrupt& interrupt = GetInterrupt();
  vud::VudErr err = interrupt.Init(node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: init interrupt failed", static_cast<int>(err));
    return err;
  }
  // Initialising again must not register a second slot, or each interrupt would be handled twice.
  // The slot's callback captures this device, so InternalDeinit has to unregister it.
  if (!subscribed_) {
    interrupt_slot_ = interrupt.status_dispatcher().RegisterSlot(
        [this](const InterruptStatus& status, uint64_t ts) { OnInterrupt(status, ts); });
    if (interrupt_slot_ == Interrupt::StatusDispatcher::kNoSlot) {
      PW_LOG_ERROR("Failed to subscribe to interrupts");
      return vud::kErrUnknown;
    }
    subscribed_ = true;
  }
  return vud::kErrNone;
}

vud::VudErr Device::InternalInit() {
  // The node's name is the device number: "1" gives id 1. atoi returns 0 for a name that does not
  // start with a number.
  device_id_ = static_cast<int8_t>(std::atoi(node() != nullptr ? node()->name() : "0"));
  vud::VudErr err = GetIo().Init(node());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Init Io failed", static_cast<int>(err));
    return err;
  }
  AfeSleepNs(1000000);
  // Disabling asks for 0 mA without looking at the sensors, so the LEDs have no supply while the
  // chip is being reset and set up.
  if ((err = EnableLedTxSupply(false)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to disable TX_SUP", static_cast<int>(err));
    return err;
  }
  if ((err = InitInterrupts(node())) != vud::kErrNone) return err;
  refcount::reffed_ptr<vud::VudRegistryNode> afe;
  if ((err = vud::VudRegistryMgr::FindNodeByPath("/afe", &afe)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: FindNodeByPath(%s) failed", static_cast<int>(err), "/afe");
    return err;
  }
  refcount::reffed_ptr<vud::VudRegistryNode> own;
  if ((err = afe->FindChild(node()->name(), &own)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to find '%s/%s' sub-node", static_cast<int>(err), "/afe",
                 node()->name());
    return err;
  }
  if ((err = Reset()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to reset", static_cast<int>(err));
    return err;
  }
  // The callback ignores changes reported while the timing engine is off, as the next restart
  // calls operations_->Start anyway. While it runs, the unforced call lets the probe choose
  // between nothing, a live update and a restart.
  err = operations_->Init(own.get(), worker_proxy_, [this] {
    if (!timing_engine_running_) return;
    const vud::VudErr e = ReconfigureDevice(false);
    if (e != vud::kErrNone) PW_LOG_ERROR("Failed to reconfigure: %d", static_cast<int>(e));
  });
  if (err != vud::kErrNone) return err;
  // Mode listeners are told the initial mode here. The power-down that follows does reach the
  // chip, because Reset has just cleared powered_down_; the device then waits in that state for
  // its first reconfiguration.
  if ((err = StartActiveAcquisitionState(true)) != vud::kErrNone) return err;
  if ((err = PowerDown(true)) != vud::kErrNone) return err;
  return RegisterConfigurationListener();
}

// The stall timer goes first so that it cannot fire into a state that is being stopped. A state
// that fails to stop is logged and the teardown continues, so the result is kErrNone in every
// case.
vud::VudErr Device::InternalDeinit() {
  StopStallMonitor();
  if (active_state_ != nullptr) {
    const vud::VudErr err = active_state_->Stop();
    if (err != vud::kErrNone)
      PW_LOG_ERROR("Failed to stop acquisition state: %d", static_cast<int>(err));
  }
  if (subscribed_) {
    GetInterrupt().status_dispatcher().UnregisterSlot(interrupt_slot_);
    subscribed_ = false;
  }
  GetInterrupt().Deinit();
  operations_->Deinit();
  return vud::kErrNone;
}

// Tries up to five times. A failed read is repeated at once, while an id that was read but is not
// supported is followed by a 2 ms pause, so five wrong ids take a little over 10 ms. design_id_
// changes only on a match.
bool Device::IsPresent() {
  const pw::span<const uint16_t> supported = GetSupportedDesignIds();
  for (int attempt = 0; attempt < 5; ++attempt) {
    uint16_t id = 0;
    const vud::VudErr err = ReadDesignId(id);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to read DESIGNID: %d", static_cast<int>(err));
      continue;
    }
    for (uint16_t candidate : supported) {
      if (candidate == id) {
        design_id_ = id;
        return true;
      }
    }
    PW_LOG_ERROR("Got invalid design_id: %d", id);
    AfeSleepNs(2000000);
  }
  return false;
}

// The id is checked straight after the software reset, so the FIFO, phase manager and interrupt
// are set up only on a chip that answers with a supported id. Their setup is repeated on every
// reset, which is why ReconfigureIdleDevice configures the sensors after this call and not before.
vud::VudErr Device::Reset() {
  AFE_METRIC(resets, "resets");
  resets.Increment();
  PW_LOG_INFO("[%d]: Resetting AFE", device_id_);
  vud::VudErr err = SoftwareReset();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to SW reset", static_cast<int>(err));
    return err;
  }
  if (!IsPresent()) {
    PW_LOG_ERROR("Device not found");
    return vud::kErrNotFound;
  }
  // Must follow the reset: with a stale true, a later PowerDown(true) would see no change and
  // return without touching the chip.
  powered_down_ = false;
  if ((err = GetFifo().Init()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init FIFO", static_cast<int>(err));
    return err;
  }
  if ((err = GetPhaseManager().Init()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init phase manager", static_cast<int>(err));
    return err;
  }
  if ((err = GetInterrupt().Reset()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to reset interrupt", static_cast<int>(err));
    return err;
  }
  return vud::kErrNone;
}

void Device::OnConfigurationChange(const char* path) {
  if (std::strcmp(path, registry_path()) != 0) return;
  vud::VudErr err = LoadConfig();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load config", static_cast<int>(err));
  } else {
    // Forced, so the newly loaded configuration is applied even if a sensor has locked its
    // configuration or the probe would find nothing to change.
    err = ReconfigureDevice(true);
  }
  if (err != vud::kErrNone)
    PW_LOG_ERROR("Failed to process config update: %d", static_cast<int>(err));
}

// --- timing engine, power and supply -------------------------------------------

vud::VudErr Device::EnableTimingEngine(bool enable) {
  // Calls must alternate between on and off. Asking for the state the engine is already in is a
  // checked failure here, unlike in PowerDown, where it does nothing.
  PW_CHECK_INT_NE(enable, timing_engine_running_, "Unexpected TE state");
  const vud::VudErr err = DoEnableTimingEngine(enable);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed change TE state[%d]", static_cast<int>(err), enable);
    return err;
  }
  // Changed only after the chip accepted the request, so a failed call leaves the flag at the last
  // known state.
  timing_engine_running_ = enable;
  PW_LOG_INFO("[%d]: Timing engine is %s", device_id_, enable ? "on" : "off");
  return vud::kErrNone;
}

vud::VudErr Device::PowerDown(bool down) {
  if (down == powered_down_) return vud::kErrNone;
  const vud::VudErr err = DoPowerDown(down);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to set power down state[%d]", static_cast<int>(err), down);
    return err;
  }
  powered_down_ = down;
  PW_LOG_INFO("[%d]: power down is %s", device_id_, down ? "on" : "off");
  return vud::kErrNone;
}

vud::VudErr Device::EnableLedTxSupply(bool enable) {
  // Enabling reads the effective sensor mask, so ReconfigureIdleDevice sets that mask first;
  // otherwise the limit would be worked out for the previous set of sensors.
  const uint16_t ma = enable ? GetMaxLedCurrentMilliamps() : 0;
  PW_LOG_INFO("%s LED TX_SUP: %dmA", enable ? "Enabling" : "Disabling", ma);
  return FromStatus(GetLedTxSupply().SetMaxLedCurrentMilliamps(ma));
}

// --- the interrupt path ------------------------------------------------------------

void Device::OnInterrupt(const InterruptStatus& status, uint64_t timestamp_ns) {
  AFE_METRIC(delayed, "delayed_interrupt_handler");
  AFE_METRIC(isr_errors, "isr_process_errors");
  AFE_METRIC(slow, "slow_interrupt_handler");
  AFE_METRIC(max_latency, "max_isr_latency_us");
  AFE_METRIC(max_duration, "max_isr_duration_us");
  // Read before handling, which may change it. An interrupt that began with an update pending is
  // kept out of max_isr_duration_us, so one long reconfiguration does not hide the maximum of
  // ordinary batches.
  const bool update_was_pending = update_pending_;
  const uint64_t start = vud::VudGetCurrentTimeNs();
  // A timestamp ahead of the current time counts as zero latency; the unsigned subtraction would
  // otherwise wrap to a huge value.
  const uint64_t latency = start > timestamp_ns ? start - timestamp_ns : 0;
  const uint64_t limit = GetFifo().batch_period_ns();
  if (latency > limit) {
    delayed.Increment();
    PW_LOG_WARN("Got delayed interrupt with the latency of %lluns",
                static_cast<unsigned long long>(latency));
  }
  vud::VudErr err = HandleInterrupt(status, timestamp_ns);
  if (err != vud::kErrNone) {
    isr_errors.Increment();
    PW_LOG_ERROR("Failed to handle interrupt: %d", static_cast<int>(err));
  }
  // Runs after a failed handler as well, so the IO returns to read mode whichever way the handling
  // went.
  if ((err = GetIo().EnableReadMode(true)) != vud::kErrNone) {
    PW_LOG_ERROR("Failed to enable IO read mode: %d", static_cast<int>(err));
  }
  const uint64_t end = vud::VudGetCurrentTimeNs();
  // Measured from the interrupt's timestamp, not from the start of handling. With a 40 ms batch
  // period, 30 ms of latency and 15 ms of work make 45 ms: slow, though not delayed, since the
  // latency alone is under the limit.
  if (end > timestamp_ns && end - timestamp_ns > limit) {
    slow.Increment();
    PW_LOG_WARN("Got slow interrupt with the duration of %lluns",
                static_cast<unsigned long long>(end - timestamp_ns));
  }
  if (latency / 1000 > max_latency.value()) max_latency.Set(static_cast<uint32_t>(latency / 1000));
  if (!update_was_pending && (end - start) / 1000 > max_duration.value()) {
    max_duration.Set(static_cast<uint32_t>((end - start) / 1000));
  }
}

// Makes sure the previous batch's flush is over before the handler goes on. Queued to running is
// an atomic exchange that either this method or RunQueuedFlush wins, so one batch is flushed once.
void Device::WaitForPendingFlush() {
  AFE_METRIC(flush_waits, "flush_waits");
  AFE_METRIC(flushes_taken_over, "flushes_taken_over");
  uint8_t state = kFlushQueued;
  if (flush_state_.compare_exchange_strong(state, kFlushRunning, std::memory_order_acq_rel)) {
    // Queued and not started: its worker may be held up behind this very
    // handler (a worker group runs one item at a time), so waiting could
    // last for ever. The flush runs here instead; the queued item finds it
    // done and does nothing.
    flushes_taken_over.Increment();
    RunFlush();
    return;
  }
  // The failed exchange has loaded the actual value into `state`. Idle means there is nothing to
  // wait for; running means the other worker is inside RunFlush.
  if (state != kFlushRunning) return;
  // Running on the other worker: it ends without this one.
  flush_waits.Increment();
  PW_LOG_WARN("Waiting for the previous batch flush");
  flush_done_.acquire();
}

void Device::RunFlush() {
  const vud::VudErr err = EndBatchFlush();
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to end batch flush", static_cast<int>(err));
  // Idle is stored before the semaphore is released, so a waiter that wakes finds the flush marked
  // as done. When nobody waited, the token stays behind; EndBatch takes it up before queueing the
  // next flush.
  flush_state_.store(kFlushIdle, std::memory_order_release);
  flush_done_.release();
}

// With `at_once` or no second worker the flush runs inline, leaves flush_state_ alone and returns
// its own error. A queued flush can only log its error, since the caller has moved on by then. The
// queued path overwrites flush_state_, so the previous flush must have been settled through
// WaitForPendingFlush.
vud::VudErr Device::EndBatch(bool at_once) {
  AFE_METRIC(enqueue_errors, "enqueue_end_batch_errors");
  if (at_once || !sample_processing_worker_) return EndBatchFlush();
  // Cleared by the flush itself; the next batch waits while it runs.
  (void)flush_done_.try_acquire();
  // Must come before the enqueue: the other worker may start at once, and RunQueuedFlush does
  // nothing unless it finds the queued state.
  flush_state_.store(kFlushQueued, std::memory_order_release);
  const vud::VudErr err = sample_processing_worker_->Enqueue(&Device::RunQueuedFlush, this);
  if (err != vud::kErrNone) {
    // No item was accepted, so the state must not stay queued, or the next WaitForPendingFlush
    // would take over a flush that does not exist.
    flush_state_.store(kFlushIdle, std::memory_order_release);
    PW_LOG_ERROR("Failed to enqueue end batch flush: %d", static_cast<int>(err));
    enqueue_errors.Increment();
  }
  return vud::kErrNone;
}

// `ctx` is a plain pointer, so the device must stay alive until its queued items have run.
void Device::RunQueuedFlush(void* ctx) {
  auto* self = static_cast<Device*>(ctx);
  uint8_t state = kFlushQueued;
  // Already run by the next batch's interrupt.
  if (!self->flush_state_.compare_exchange_strong(state, kFlushRunning,
                                                  std::memory_order_acq_rel)) {
    return;
  }
  self->RunFlush();
}

// Stops at the first sensor that fails; the sensors after it in the list are not told that a batch
// started.
vud::VudErr Device::StartBatchFlush() {
  for (Sensor* sensor : batching_sensors_) {
    const vud::VudErr err = sensor->StartFifoBatch();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: [%s] - failed to update batch flush", static_cast<int>(err),
                   sensor->sensor_name());
      return err;
    }
  }
  return vud::kErrNone;
}

vud::VudErr Device::EndBatchFlush() {
  // The caches are flushed before any sensor hears that the batch ended. All sensors get the same
  // timestamp, and last_flush_ns_ moves only if every one of them succeeded.
  GetCacheRegistry().Flush();
  const uint64_t now = vud::VudGetCurrentTimeNs();
  for (Sensor* sensor : batching_sensors_) {
    const vud::VudErr err = sensor->EndFifoBatch(now);
    if (err != vud::kErrNone) return err;
  }
  last_flush_ns_ = now;
  return vud::kErrNone;
}

// Rebuilt from nothing on each full configuration. A live update need not call it:
// ProbeUpdateRequired turns any difference between the effective and intended sensors into a
// restart.
void Device::UpdateActiveBatchingSensors() {
  batching_sensors_.clear();
  const SensorMask effective = active_state_ != nullptr ? active_state_->effective_sensors() : 0;
  for (SensorType type : kTypes) {
    Sensor* sensor = sensors_[Index(type)];
    if (sensor != nullptr && (effective & SensorBit(type)) != 0 && sensor->IsFifoConsumer()) {
      batching_sensors_.push(sensor);
    }
  }
}

// --- stall monitor ---------------------------------------------------------------

vud::VudErr Device::StartStallMonitor() {
  stall_count_ = 0;
  // The timeout scales with the batch period, so long batches are not mistaken for stalls. A
  // period of zero means no batches to watch, and no timer is created.
  const uint64_t period = GetFifo().batch_period_ns();
  if (period == 0) return vud::kErrNone;
  return vud::VudTimer::AddTimer(kStallPeriods * period, vud::VudTimer::kPeriodic,
                                 worker_proxy_.get(), &Device::OnStallTimer, this, &stall_timer_);
}

void Device::RestartStallMonitor() {
  stall_count_ = 0;
  // There must be a timer, so this may only follow a StartStallMonitor that created one, not one
  // that returned early on a zero period.
  PW_CHECK_NOTNULL(stall_timer_.get());
  (void)stall_timer_->Restart(vud::VudChrono());
}

// May be called with no timer running, as the destructor and InternalDeinit do after an earlier
// stop.
void Device::StopStallMonitor() {
  if (stall_timer_) stall_timer_->Cancel();
  stall_timer_ = nullptr;
}

void Device::OnStallTimer(void* ctx) { static_cast<Device*>(ctx)->OnStallMonitor(); }

void Device::OnStallMonitor() {
  AFE_METRIC(stalls, "fifo_stalls");
  PW_LOG_WARN("Stall monitor fired");
  stalls.Increment();
  // Counts firings in a row, since RestartStallMonitor sets it back to 0. It stays at 255 because
  // wrapping to 0 would silence the register dumps for a while.
  if (stall_count_ < UINT8_MAX) ++stall_count_;
  OnStall();
  // Checked after OnStall. If that call reconfigured the device, StartStallMonitor has zeroed the
  // count and no dump is made.
  if (stall_count_ > kStallDumpThreshold) DumpRegistersToLog();
}

void Device::DumpRegistersToLog() {
  RegisterDump dump(GetIo(), 3, [](uint8_t page, uint16_t address, uint32_t value) {
    PW_LOG_INFO("0x%X, 0x%X, 0x%x", page, address, static_cast<unsigned>(value));
  });
  const vud::VudErr err = dump.Dump(GetDumpableRegisters());
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to dump registers: %d", static_cast<int>(err));
}

// --- reconfiguration -------------------------------------------------------------------

bool Device::IsConfigLocked() const {
  // One locked sensor holds back unforced changes for the whole device, whether or not it is
  // currently sampling.
  for (const Sensor* sensor : sensors_) {
    if (sensor != nullptr && sensor->IsConfigLocked()) return true;
  }
  return false;
}

// Looks for the strongest change anyone needs, in this order: acquisition mode, operation manager,
// sensors, sensor mask. The first restart ends the search, since nothing can outrank it. Both
// outputs are overwritten, so a caller that must keep an earlier restart request has to avoid
// calling this.
void Device::ProbeUpdateRequired(bool& pending, bool& restart) {
  pending = restart = false;
  AcquisitionStateBase& state = GetActiveAcquisitionState();
  if (GetEffectiveAcquisitionMode(sampling_.enabled()) != state.mode()) {
    pending = restart = true;
    return;
  }
  const SensorMask intended = state.configured_sensors() & sampling_.enabled();
  UpdateKind kind = UpdateKind::kNone;
  if (operations_->HasOperations()) {
    kind = operations_->ProbeUpdate(intended);
    if (kind == UpdateKind::kRestart) {
      PW_LOG_INFO("OpManager requires restart");
      pending = restart = true;
      return;
    }
  }
  for (SensorType type : kTypes) {
    Sensor* sensor = sensors_[Index(type)];
    // Sensors that are only about to join are not probed; the mask comparison after the loop
    // restarts for them.
    if (sensor == nullptr || (intended & SensorBit(type)) == 0 ||
        (state.effective_sensors() & SensorBit(type)) == 0) {
      continue;
    }
    const UpdateKind wanted = sensor->ProbeUpdateRequired();
    if (wanted == UpdateKind::kRestart) {
      PW_LOG_INFO("Sensor[%s] requires restart", sensor->sensor_name());
      pending = restart = true;
      return;
    }
    if (wanted == UpdateKind::kLiveUpdate) {
      PW_LOG_INFO("Sensor[%s] requires live update", sensor->sensor_name());
    }
    // Relies on UpdateKind being ordered from weakest to strongest. If the operations want a live
    // update and a sensor wants nothing, the live update stands.
    if (wanted > kind) kind = wanted;
  }
  // Adding or removing a sensor takes a restart: effective 0x1 against intended 0x3, for example,
  // restarts even when no sensor asked for it.
  if (state.effective_sensors() != intended) {
    PW_LOG_INFO("Effective(0x%lX) and intended(0x%lX) sensor masks do not match",
                static_cast<unsigned long>(state.effective_sensors()),
                static_cast<unsigned long>(intended));
    pending = restart = true;
    return;
  }
  pending = kind != UpdateKind::kNone;
  restart = kind == UpdateKind::kRestart;
}

vud::VudErr Device::ReconfigureDevice(bool force) {
  AFE_METRIC(locked, "sensor_locked");
  // With the engine off there is no batch to wait for. Passing false skips the pause hooks and
  // wakes the chip from power-down instead.
  if (!timing_engine_running_) return StopAndReconfigure(false);
  if (force) {
    // A forced change bypasses both the configuration lock and the probe, and always ends in a
    // full restart.
    update_pending_ = restart_required_ = true;
  } else {
    if (IsConfigLocked()) {
      PW_LOG_INFO("Sensor config is locked");
      locked.Increment();
      return vud::kErrNone;
    }
    // A restart already on record is kept. Probing again would start by clearing both flags and
    // could downgrade it to a live update or to nothing.
    if (!restart_required_) {
      ProbeUpdateRequired(update_pending_, restart_required_);
      if (!update_pending_) return vud::kErrNone;
    }
  }
  // While samples flow, the change is only marked and carried out later through ApplyAfeUpdate,
  // not in the middle of a batch. Further requests merge into the same flags. Without sampling
  // there are no batches to wait for, so the restart happens right here.
  if (deferred_) return vud::kErrNone;
  if (GetActiveAcquisitionState().sampling_period_ns() > 0) {
    deferred_ = true;
    return vud::kErrNone;
  }
  return StopAndReconfigure(true);
}

vud::VudErr Device::StopAndReconfigure(bool active) {
  AFE_METRIC(reconfig_errors, "reconfig_errors");
  const vud::VudErr err = DoStopAndReconfigure(active, GetActiveAndEnabledSensorMask());
  if (err == vud::kErrNone) return err;
  reconfig_errors.Increment();
  PW_LOG_ERROR("Failed to reconfigure: %d", static_cast<int>(err));
  // Falls back to an empty sensor mask, which leaves the chip idle with its LED supply off. If
  // even that fails the state of the chip is unknown and the check stops the program. The caller
  // gets the first error even when the fallback works.
  const vud::VudErr stop_err = DoStopAndReconfigure(true, 0);
  PW_CHECK_INT_EQ(stop_err, vud::kErrNone);
  return err;
}

vud::VudErr Device::DoStopAndReconfigure(bool active, SensorMask mask) {
  if (timing_engine_running_) {
    // Interrupts go off before the suspend, so no new batch is announced while the chip is being
    // stopped.
    GetInterrupt().Enable(false);
    const vud::VudErr err = Suspend();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to suspend", static_cast<int>(err));
      return err;
    }
  }
  AcquisitionStateBase& state = GetActiveAcquisitionState();
  // The FIFO and the stall monitor were started only for a state with a sampling period. The
  // monitor stops first, because a FIFO that has been stopped looks just like a stalled one.
  if (state.sampling_period_ns() >= 1) {
    StopStallMonitor();
    const vud::VudErr err = GetFifo().Stop();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to stop FIFO", static_cast<int>(err));
      return err;
    }
    (void)state.StopSampling();
  }
  return ReconfigureIdleDevice(active, mask);
}

// Runs one hook on the effective sensors and stops at the first error, so later sensors miss that
// hook. The mask is read on each call: during a restart the pause hooks reach the old set of
// sensors, and the pre-reset and resume hooks the new one.
template <typename Hook>
vud::VudErr Device::RunSensorHooks(const char* name, Hook&& hook) {
  const SensorMask effective = GetActiveAcquisitionState().effective_sensors();
  for (SensorType type : kTypes) {
    Sensor* sensor = sensors_[Index(type)];
    if (sensor == nullptr || (effective & SensorBit(type)) == 0) continue;
    PW_LOG_DEBUG("[%d][%s] - run %s hook", device_id_, name, sensor->sensor_name());
    const vud::VudErr err = hook(*sensor);
    if (err != vud::kErrNone) return err;
  }
  return vud::kErrNone;
}

vud::VudErr Device::ReconfigureIdleDevice(bool active, SensorMask mask) {
  // Cleared before the work and not after it, so a request raised by a hook along the way is not
  // wiped out.
  update_pending_ = restart_required_ = false;
  deferred_ = false;
  AcquisitionMode mode = GetEffectiveAcquisitionMode(mask);
  bool mode_changed = mode != GetActiveAcquisitionState().mode();
  vud::VudErr err = vud::kErrNone;
  if (active) {
    if ((err = RunSensorHooks("OnPauseAfe", [](Sensor& s) { return s.RunOnPauseAfe(); })) !=
        vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to run pause hooks", static_cast<int>(err));
      return err;
    }
    operations_->Stop();
    // Clients learn that no operation runs (nothing to do before the
    // event managers exist).
    (void)ConfigEventManager<ops::OperationSwitchConfig>::GetInstance().DispatchConfigEvent({});
    interrupts_to_skip_ = 0;
  } else if ((err = PowerDown(false)) != vud::kErrNone) {
    return err;
  }
  SensorMask sensors = mask;
  // Starting the operation can change which mode is needed, so the mode is asked for again
  // afterwards. If the mask suggests mode A and the started operation needs B, the second round
  // stops A and starts over with B. If that round asks for yet another mode, the switch fails
  // instead of looping on.
  bool agreed = false;
  for (int round = 0; round < 2 && !agreed; ++round) {
    AcquisitionStateBase& current = GetActiveAcquisitionState();
    if ((err = current.Stop()) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to stop acquisition state %d", static_cast<int>(err),
                   static_cast<int>(current.mode()));
      return err;
    }
    active_state_ = &GetAcquisitionStateByMode(mode);
    active_state_->UpdateEffectiveSensorMask(mask);
    sensors = active_state_->effective_sensors();
    if ((err = operations_->Start(sensors)) != vud::kErrNone) return err;
    const AcquisitionMode wanted = GetEffectiveAcquisitionMode(sensors);
    if (wanted == mode) {
      agreed = true;
    } else {
      PW_LOG_INFO("New acquisition mode %d required", static_cast<int>(wanted));
      mode = wanted;
      mode_changed = true;
    }
  }
  if (!agreed) {
    PW_LOG_ERROR("Failed to switch to the target acquisition state");
    return vud::kErrInvalidArg;
  }
  // Announced only after the rounds agree, so listeners do not see an operation that the second
  // round replaced.
  if (operations_->HasCurrentOperation()) {
    (void)ConfigEventManager<ops::OperationSwitchConfig>::GetInstance().DispatchConfigEvent(
        operations_->GetOperationSwitchConfig());
  }
  active_state_->SetEffectiveSensorMask(sensors);
  if ((err = RunSensorHooks("OnPreResetAfe", [](Sensor& s) { return s.RunOnPreResetAfe(); })) !=
      vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to run pre-reset hooks", static_cast<int>(err));
    return err;
  }
  const bool supply_on = GetConfig().enabled && active_state_->effective_sensors() != 0;
  if ((err = EnableLedTxSupply(supply_on)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to configure TX_SUP", static_cast<int>(err));
    return err;
  }
  if ((err = Reset()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to reset", static_cast<int>(err));
    return err;
  }
  // Comes after Reset, which would undo anything the state wrote to the chip. Mode listeners are
  // signalled only if the mode differs from the one before the restart.
  if ((err = StartActiveAcquisitionState(mode_changed)) != vud::kErrNone) return err;
  // With nothing to measure, the resume hooks and the configuration are skipped and the chip goes
  // back to power-down.
  if (!supply_on) return PowerDown(true);
  if ((err = RunSensorHooks("OnResumeAfe", [](Sensor& s) { return s.RunOnResumeAfe(); })) !=
      vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to run resume hooks", static_cast<int>(err));
    return err;
  }
  if ((err = UpdateConfiguration()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to update configuration", static_cast<int>(err));
  }
  return err;
}

vud::VudErr Device::StartActiveAcquisitionState(bool notify) {
  const vud::VudErr err = GetActiveAcquisitionState().Start();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start acquisition state", static_cast<int>(err));
    return err;
  }
  // Signalled only once the state has started, so listeners never hear of a mode that failed to
  // start.
  if (notify) mode_dispatcher_.Signal(GetActiveAcquisitionState().mode());
  return vud::kErrNone;
}

vud::VudErr Device::UpdateConfiguration() {
  AcquisitionStateBase& state = GetActiveAcquisitionState();
  vud::VudErr err = state.Configure();
  if (err != vud::kErrNone) return err;
  // A zero period marks a state that takes no samples through the FIFO; it may still need the
  // timing engine, which is tested separately below.
  if (state.sampling_period_ns() != 0) {
    PW_LOG_INFO("[%d]: New config(%.*s): (%llu, %llu)", device_id_,
                static_cast<int>(state.name().size()), state.name().data(),
                static_cast<unsigned long long>(state.sampling_period_ns()),
                static_cast<unsigned long long>(state.batch_period_ns()));
    // The state is passed in after Configure, which settles its periods, and the FIFO is ready
    // before sampling starts. The batching list is built last, from the sensors now in effect.
    if ((err = GetFifo().Start(state)) != vud::kErrNone) return err;
    if ((err = state.StartSampling()) != vud::kErrNone) return err;
    UpdateActiveBatchingSensors();
  }
  if (state.RequiresActiveTimingEngine()) {
    // Enabled before the resume, so the first interrupt of the running engine is not missed.
    GetInterrupt().Enable(true);
    if ((err = Resume()) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to resume", static_cast<int>(err));
      return err;
    }
  }
  if ((err = GetIo().EnableReadMode(true)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to enable IO read mode", static_cast<int>(err));
    return err;
  }
  last_flush_ns_ = 0;
  interrupts_skipped_ = 0;
  // Last, as the monitor needs the FIFO's new batch period and should not count the setup time as
  // a stall.
  if (state.sampling_period_ns() != 0) return StartStallMonitor();
  return vud::kErrNone;
}

// Call this only with an update pending: it looks at restart_required_ alone, so with no flag set
// it would still carry out a live update.
vud::VudErr Device::ApplyAfeUpdate() {
  vud::VudErr err;
  if (restart_required_) {
    err = StopAndReconfigure(true);
    if (err != vud::kErrNone)
      PW_LOG_ERROR("err %d: failed to stop and reconfigure AFE", static_cast<int>(err));
    return err;
  }
  err = ApplyLiveUpdate();
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: failed to apply live update", static_cast<int>(err));
  return err;
}

vud::VudErr Device::ApplyLiveUpdate() {
  AFE_METRIC(live_updates, "live_updates");
  AFE_METRIC(live_update_errors, "live_update_errors");
  live_updates.Increment();
  // Cleared up front, as in ReconfigureIdleDevice. Each step below runs only if the one before it
  // succeeded, and the first error is the one returned.
  update_pending_ = restart_required_ = false;
  deferred_ = false;
  AcquisitionStateBase& state = GetActiveAcquisitionState();
  vud::VudErr err = operations_->ApplyLiveUpdate(state.effective_sensors());
  if (err == vud::kErrNone) {
    err = RunSensorHooks("OnLiveUpdateAfe", [](Sensor& s) { return s.RunOnLiveUpdateAfe(); });
  }
  if (err == vud::kErrNone) err = state.Configure();
  // A live update may change the rate but not end sampling; going to a state without samples takes
  // a restart.
  if (err == vud::kErrNone && state.sampling_period_ns() <= 0) {
    PW_LOG_ERROR("Got zero sampling period");
    err = vud::kErrUnknown;
  }
  if (err == vud::kErrNone) err = GetFifo().Update();
  // The chip runs the phases its registers lay out: a channel mask that adds
  // or removes phases lays them out again, with their count and the PPG
  // decimation, as the FIFO now counts their words.
  if (err == vud::kErrNone) err = state.StartSampling();
  if (err == vud::kErrNone) {
    PW_LOG_INFO("Updated config(%.*s): (%llu, %llu)", static_cast<int>(state.name().size()),
                state.name().data(), static_cast<unsigned long long>(state.sampling_period_ns()),
                static_cast<unsigned long long>(state.batch_period_ns()));
    if (timing_engine_running_) {
      // A live update keeps the timing engine running.
    } else if ((err = Resume()) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to resume", static_cast<int>(err));
    }
  }
  if (err != vud::kErrNone) {
    live_update_errors.Increment();
    PW_LOG_ERROR("Failed to apply live update: %d", static_cast<int>(err));
  }
  return err;
}

// --- self-test -------------------------------------------------------------------------

namespace {

// `context` is the counter itself. Relaxed ordering is enough, because no other data is passed
// along with the count.
void CountSelfTestInterrupt(void* context, const vud::VudTimestamp&) {
  static_cast<std::atomic<uint32_t>*>(context)->fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Counts interrupts while the timing engine runs for a fixed time, using a temporary interrupt
// type and handler. It needs an idle device, since it resets the chip. `passed` becomes true only
// at the very end, so every error return leaves it false.
vud::VudErr Device::RunSelfTest(bool& passed) {
  passed = false;
  PW_LOG_INFO("Starting AFE self-test");
  if (timing_engine_running_) {
    PW_LOG_ERROR("Device is active  - cannot run self-test");
    return vud::kErrInvalidArg;
  }
  Interrupt& interrupt = GetInterrupt();
  const Interrupt::InterruptType saved_type = interrupt.type();
  const Interrupt::Handler saved_handler = interrupt.handler();
  void* const saved_context = interrupt.handler_context();
  vud::VudErr err = SoftwareReset();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: SW reset failed", static_cast<int>(err));
    return err;
  }
  interrupt.Deinit();
  interrupt.SetInterruptType(Interrupt::kTypeSelfTest);
  interrupt.SetHandler(&CountSelfTestInterrupt, &self_test_count_);
  auto restore = [&] {
    interrupt.Deinit();
    interrupt.SetInterruptType(saved_type);
    interrupt.SetHandler(saved_handler, saved_context);
  };
  if ((err = interrupt.Init(node())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to init interrupt", static_cast<int>(err));
    restore();
    return err;
  }
  if ((err = interrupt.Reset()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to reset interrupt", static_cast<int>(err));
    restore();
    return err;
  }
  // Zeroed after the interrupt is set up and just before the engine starts, so only interrupts
  // from the timed run are counted.
  self_test_count_.store(0);
  if ((err = EnableTimingEngine(true)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to enable time engine", static_cast<int>(err));
    restore();
    return err;
  }
  // The engine runs for four seconds; after it is switched off, one more second lets late
  // interrupts arrive before the count is read.
  AfeSleepNs(4000000000ull);
  if ((err = EnableTimingEngine(false)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to disable time engine", static_cast<int>(err));
    restore();
    return err;
  }
  AfeSleepNs(1000000000ull);
  const uint32_t count = self_test_count_.load();
  restore();
  // restore() only puts the old type and handler back after a Deinit, so the interrupt has to be
  // initialised again before normal operation.
  if ((err = interrupt.Init(node())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to re-init interrupt", static_cast<int>(err));
    return err;
  }
  // The software reset discarded the chip's setup. This rebuilds it for the sensors now active, or
  // powers the chip down again if there are none.
  if ((err = StopAndReconfigure(false)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to reconfigure", static_cast<int>(err));
    return err;
  }
  PW_LOG_INFO("Self-test: interrupts count=%u", static_cast<unsigned>(count));
  passed = count >= kSelfTestMinInterrupts;
  return vud::kErrNone;
}

}  // namespace vek::sensors::afe::ti
