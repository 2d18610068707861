// Turns interrupts of the analog front end into lead-on and lead-off sensor events. While
// sampling, an interrupt goes from the sensor to its active detector, which drops repeats and can
// hold a change for a wait period. An accepted change returns through the sample callback, is
// stored in the sample cache, and leaves as an event through the cache's publisher. The
// acquisition mode selects the active detector, with a no-op one when none fits or the fitting one
// is disabled, so configuration must be loaded before the selection. The log module name has to be
// defined before pw_log/log.h is included.
#define PW_LOG_MODULE_NAME "ECG"

#include "vek/sensors/afe/ti/ecg/lead_detector.h"

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/device.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti {
namespace {

// A static local is built on first use, so the counter below does not depend on the order in which
// static objects are initialized.
pw::metric::Group& LeadDetectorMetrics() {
  static pw::metric::Group group("ecg_ld", true);
  return group;
}
VEK_AFE_COUNTER(LeadDetectorMetrics, saturation, "saturation");

}  // namespace

namespace ecg {

// Finds the detector's own child node and hands it to InternalInit, which the concrete detector
// supplies. The register and interrupt pointers refer to the device, so the device has to outlive
// the detector.
vud::VudErr LeadDetectorImplBase::Init(Device* device, vud::VudRegistryNode* node) {
  if (device == nullptr || node == nullptr) return vud::kErrInvalidArg;
  device_ = device;
  io_ = &device->GetIo();
  interrupt_ = &device->GetInterrupt();
  // This reference keeps the child alive during InternalInit and is dropped on return, so
  // InternalInit must not keep the raw pointer.
  refcount::reffed_ptr<vud::VudRegistryNode> child;
  const vud::VudErr err = node->FindChild(node_name_, &child);
  if (err != vud::kErrNone) {
    vud::VudString path;
    (void)vud::VudRegistryMgr::GetNodePath(node, &path);
    PW_LOG_ERROR("err %d: node '%s/%s' not valid", static_cast<int>(err), path.c_str(), node_name_);
    return err;
  }
  return InternalInit(child.get());
}

vud::VudErr AcLeadDetectorImplBase::Init(Device* device, vud::VudRegistryNode* node) {
  const vud::VudErr err = LeadDetectorImplBase::Init(device, node);
  if (err != vud::kErrNone) return err;
  // The wait timer runs on this worker. It is set only once the configuration has loaded.
  worker_ = device->worker_ref();
  return vud::kErrNone;
}

// Loading stops at the first failure, and fields already read keep their new values. Unlike the
// other properties, the thresholds are required.
vud::VudErr AcLeadDetectorImplBase::InternalInit(vud::VudRegistryNode* node) {
  Config& c = GetConfig();
  vud::VudErr err = LoadOptionalProp<uint8_t, uint32_t>(node, "ilead_amp", c.ilead_amp, false);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), "ilead_amp");
    return err;
  }
  // Read into a local array first, so a failed read leaves the configured thresholds as they were.
  int thresholds[2] = {0, 0};
  if ((err = node->GetPropArray("thresholds", 2, thresholds)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), "thresholds");
    return err;
  }
  c.thresholds[0] = thresholds[0];
  c.thresholds[1] = thresholds[1];
  if ((err = LoadOptionalProp<uint8_t, uint32_t>(node, "lead_detect_width", c.lead_detect_width,
                                                 false)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), "lead_detect_width");
    return err;
  }
  if ((err = LoadOptionalProp<uint16_t, uint32_t>(node, "wait_period_ms", c.wait_period_ms,
                                                  false)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), "wait_period_ms");
    return err;
  }
  if ((err = LoadOptionalEnumProp<bool>(node, "enabled", c.enabled, false)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), "enabled");
    return err;
  }
  return vud::kErrNone;
}

bool AcLeadDetectorImplBase::IsEnabled() const { return config().enabled; }

// Fails until Init has supplied the interrupt object. If the interrupts cannot be switched, the
// pending wait and the last status stay as they are.
vud::VudErr AcLeadDetectorImplBase::Activate(bool on) {
  if (interrupt() == nullptr) return vud::kErrInvalidState;
  const vud::VudErr err = interrupt()->EnableInterrupts(kInterruptIds, on);
  if (err != vud::kErrNone) return err;
  CancelWaitAndObserve();
  // Forgetting the last status makes the first interrupt after a resume count as a change, so
  // lead-on is reported again even if it was on before the pause.
  if (on) status_ = kUnknown;
  return vud::kErrNone;
}

// Reports a change at once when the wait is 0, otherwise after the wait and only if it still
// holds. While a wait is pending, a status equal to the reported one must get past the first
// check, because it is what undoes the pending change.
vud::VudErr AcLeadDetectorImplBase::ProcessSample(AcLeadStatus status, uint64_t timestamp_ns) {
  if (!wait_pending_ && status == status_) return vud::kErrNone;
  const uint16_t wait_ms = config().wait_period_ms;
  if (wait_ms == 0) {
    PublishSample(status, timestamp_ns);
    return vud::kErrNone;
  }
  // The newest interrupt wins, time included: lead-on at time 1 and again at time 2 within one
  // wait is reported with time 2.
  pending_status_ = status;
  pending_timestamp_ns_ = timestamp_ns;
  // The running timer is not restarted, so the wait counts from the first change and a flickering
  // lead cannot postpone the decision.
  if (wait_pending_) return vud::kErrNone;
  // Milliseconds become nanoseconds in 64 bits: 50 ms is 50000000 ns, and the largest wait, 65535
  // ms, would not fit in 32 bits.
  const vud::VudErr err = vud::VudTimer::AddTimer(
      static_cast<uint64_t>(wait_ms) * 1000000ull, vud::VudTimer::kOneShot, worker_.get(),
      &AcLeadDetectorImplBase::OnWaitTimer, this, &wait_timer_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to set wait timer", static_cast<int>(err));
    return err;
  }
  // Set only after the timer exists, so when adding it fails the next interrupt tries again.
  wait_pending_ = true;
  return vud::kErrNone;
}

void AcLeadDetectorImplBase::OnWaitAndObserveTimer() {
  // An expiry that arrives after its wait was cancelled finds the flag cleared and does nothing.
  if (!wait_pending_) return;
  wait_pending_ = false;
  PublishSample(pending_status_, pending_timestamp_ns_);
}

void AcLeadDetectorImplBase::CancelWaitAndObserve() {
  if (!wait_pending_) return;
  if (wait_timer_) wait_timer_->Cancel();
  // The pending status and time can stay, since they are read only while this flag is set.
  wait_pending_ = false;
}

void AcLeadDetectorImplBase::PublishSample(AcLeadStatus status, uint64_t timestamp_ns) {
  // Compared again here because the pending status may have returned to the reported one during
  // the wait.
  if (status == status_) return;
  PW_LOG_DEBUG("Got new lead_status: %d", status);
  // Recorded even without a callback, so a change that arrives then is used up and not reported
  // later.
  status_ = status;
  if (callback_) callback_(status == kLeadOn, timestamp_ns);
}

// --- the sensor -------------------------------------------------------------------------

LeadDetectorSensor::LeadDetectorSensor()
    : ti::Sensor(SensorType::kEcgLeadDetector, kName, kFrameworkType, "ecg_lead_detector") {
  max_range = 1.0f;
  min_delay_ns = 1;
}

LeadDetectorSensor::~LeadDetectorSensor() = default;

void LeadDetectorSensor::SetSampleCache(cache::SampleCache<cache::EcgLeadDetectorSample>* samples) {
  samples_ = samples;
  if (samples_ != nullptr) {
    // Runs for records that HandleOnSample released into the cache.
    samples_->SetPublisher([this](cache::EcgLeadDetectorSample& s) { return PublishSample(s); });
  }
}

// Without a device neither the mode slot nor the cache is set up, and the caller has to provide
// the cache. If a later step fails, the slot stays registered until Deinit.
vud::VudErr LeadDetectorSensor::Init(vud::VudRegistryNode* node) {
  if (device() != nullptr) {
    mode_slot_ = device()->mode_dispatcher().RegisterSlot(
        [this](AcquisitionMode mode) { (void)SetActiveLeadDetector(mode); });
    if (mode_slot_ == Device::ModeDispatcher::kNoSlot) {
      PW_LOG_ERROR("Failed to subscribe acquisition_mode slot");
      return vud::kErrUnknown;
    }
    mode_slot_held_ = true;
  }
  const vud::VudErr err = ti::Sensor::Init(node);
  if (err != vud::kErrNone) return err;
  if (device() != nullptr) {
    SetSampleCache(
        &device()
             ->GetCacheRegistry()
             .GetSampleCache<SensorType::kEcgLeadDetector, cache::EcgLeadDetectorSample>());
  }
  return vud::kErrNone;
}

void LeadDetectorSensor::Deinit() {
  // Unregistered before the base class shuts down, so a mode change no longer reaches this sensor.
  // The flag prevents a second release.
  if (mode_slot_held_ && device() != nullptr)
    device()->mode_dispatcher().UnregisterSlot(mode_slot_);
  mode_slot_held_ = false;
  ti::Sensor::Deinit();
}

vud::VudErr LeadDetectorSensor::StartSampling() {
  if (device() != nullptr) {
    interrupt_slot_ = device()->GetInterrupt().status_dispatcher().RegisterSlot(
        [this](const InterruptStatus& status, uint64_t ts) { OnInterrupt(status, ts); });
    if (interrupt_slot_ == Interrupt::StatusDispatcher::kNoSlot) {
      PW_LOG_ERROR("Failed to subscribe to interrupts");
      return vud::kErrUnknown;
    }
    interrupt_slot_held_ = true;
  }
  vud::VudErr err = SetSamplingConfig(0);
  if (err != vud::kErrNone) return err;
  SetSampleCallback();
  return ti::Sensor::StartSampling();
}

// The callback goes first, so the detector reports nothing during the stop. The interrupt slot is
// released only if the base class stopped; otherwise it stays held and a later call can release
// it.
vud::VudErr LeadDetectorSensor::StopSampling() {
  ResetSampleCallback();
  const vud::VudErr err = ti::Sensor::StopSampling();
  if (err == vud::kErrNone && interrupt_slot_held_ && device() != nullptr) {
    device()->GetInterrupt().status_dispatcher().UnregisterSlot(interrupt_slot_);
    interrupt_slot_held_ = false;
  }
  return err;
}

vud::VudErr LeadDetectorSensor::OnPauseAfe() {
  const vud::VudErr err = ti::Sensor::OnPauseAfe();
  if (err != vud::kErrNone) return err;
  return active_ != nullptr ? active_->Activate(false) : vud::kErrNone;
}

vud::VudErr LeadDetectorSensor::OnResumeAfe() {
  const vud::VudErr err = ti::Sensor::OnResumeAfe();
  if (err != vud::kErrNone) return err;
  return active_ != nullptr ? active_->Activate(true) : vud::kErrNone;
}

// Also runs from the mode dispatcher. Once it has run, active_ is not null. If the choice is
// unchanged, the callback is left alone too.
vud::VudErr LeadDetectorSensor::SetActiveLeadDetector(AcquisitionMode mode) {
  LeadDetector* detector = GetEcgLeadDetectorByAcquisitionMode(mode);
  if (detector == nullptr || !detector->IsEnabled()) detector = &no_op_;
  if (detector != active_) {
    PW_LOG_INFO("Got new acquisition mode %d, switching lead detector", static_cast<int>(mode));
    SwitchActiveLeadDetector(detector);
  }
  return vud::kErrNone;
}

void LeadDetectorSensor::SwitchActiveLeadDetector(LeadDetector* detector) {
  // Has to come before active_ changes, or the old detector would keep its callback and go on
  // reporting here. The new one gets a callback only while the sensor is active; otherwise
  // StartSampling installs it.
  ResetSampleCallback();
  active_ = detector;
  if (active()) SetSampleCallback();
}

void LeadDetectorSensor::SetSampleCallback() {
  if (active_ != nullptr) {
    active_->SetSampleCallback([this](bool lead_on, uint64_t ts) { OnSample(lead_on, ts); });
  }
}

void LeadDetectorSensor::ResetSampleCallback() {
  if (active_ != nullptr) active_->ResetSampleCallback();
}

void LeadDetectorSensor::OnInterrupt(const InterruptStatus& status, uint64_t timestamp_ns) {
  // The slot can be held while the sensor is not active; interrupts that arrive then are dropped.
  if (!active() || active_ == nullptr) return;
  if (active_->ProcessInterrupt(status, timestamp_ns) != vud::kErrNone) {
    PW_LOG_ERROR("Failed to process interrupt");
  }
}

// Called from the interrupt path or, after a wait, from the timer. The callback returns nothing,
// so an error can only be logged.
void LeadDetectorSensor::OnSample(bool lead_on, uint64_t timestamp_ns) {
  PW_LOG_INFO("Received sample. Leads on: %d", lead_on ? 1 : 0);
  const vud::VudErr err = HandleOnSample(lead_on, timestamp_ns);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to handle sample: %d", static_cast<int>(err));
}

vud::VudErr LeadDetectorSensor::HandleOnSample(bool lead_on, uint64_t timestamp_ns) {
  if (samples_ == nullptr) return vud::kErrInvalidState;
  cache::EcgLeadDetectorSample* record = nullptr;
  const vud::VudErr err = samples_->AcquireSample(record);
  if (err != vud::kErrNone) return err;
  record->timestamp_ns = timestamp_ns;
  record->lead_on = lead_on ? 1 : 0;
  // The record belongs to the cache again from here on and must not be touched.
  samples_->ReleaseSample(*record);
  return vud::kErrNone;
}

vud::VudErr LeadDetectorSensor::PublishSample(cache::EcgLeadDetectorSample& sample) {
  const float value = sample.lead_on != 0 ? 1.0f : 0.0f;
  const vud::VudErr err =
      ProcessSampleEvent(&value, 1, sample.timestamp_ns, vud::kVudSampleAccuracyUnknown);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to process sample", static_cast<int>(err));
  return err;
}

}  // namespace ecg

namespace gen2::afe4510::ecg {

namespace {
// Shared by ApplyConfig, which owns bits 14 to 21, and EnableLeadDetectClock, which owns bits 1
// and 22. Both therefore change only their own bits.
constexpr uint16_t kLeadDetectReg = 0xD6;
}  // namespace

vud::VudErr ActiveAcLeadDetectorImpl::ProcessInterrupt(const InterruptStatus& status,
                                                       uint64_t timestamp_ns) {
  // With saturation set, the lead bit is logged but not acted on, and a change still waiting is
  // discarded. The last reported status stays, so the next interrupt without saturation is
  // compared with it.
  if (status.status_bit6 != 0) {
    CancelWaitAndObserve();
    PW_LOG_INFO("ECG saturation was set. Lead on: %d", status.ac_lead_on != 0 ? 1 : 0);
    saturation.Increment();
    return vud::kErrNone;
  }
  return ProcessSample(status.ac_lead_on != 0 ? kLeadOn : kLeadOff, timestamp_ns);
}

vud::VudErr ActiveAcLeadDetectorImpl::Activate(bool on) {
  const vud::VudErr err = AcLeadDetectorImplBase::Activate(on);
  if (err != vud::kErrNone || !on) return err;
  // The registers are written on each activation, after the interrupts are enabled and the old
  // status is cleared. Deactivation writes none of them.
  return ApplyConfig();
}

// Each write runs only if all before it succeeded, so the first error is returned and the
// registers after it keep their old values.
vud::VudErr ActiveAcLeadDetectorImpl::ApplyConfig() {
  if (io() == nullptr) return vud::kErrInvalidState;
  Io& regs = *io();
  uint32_t value = 0;
  vud::VudErr err = ReadReg24(regs, kLeadDetectReg, value);
  if (err == vud::kErrNone) {
    // The mask keeps bits 0 to 13, 22 and 23, the clock bits among them. A width of 5 becomes
    // 0x014000.
    err = WriteReg24(regs, kLeadDetectReg,
                     (value & 0xC03FFF) | static_cast<uint32_t>(config_.lead_detect_width) << 14);
  }
  if (err == vud::kErrNone) err = WriteReg24(regs, 0xB8, 0x33AA00);
  // The amplitude is loaded as one byte and the constant's low byte is 0, so the sum changes that
  // byte only: 0x10 gives 0x409010.
  if (err == vud::kErrNone) err = WriteReg24(regs, 0xD7, 0x409000 + config_.ilead_amp);
  if (err == vud::kErrNone) {
    // The first threshold fills bits 0 to 7 and the second bits 12 to 22; higher bits are cut off.
    // Thresholds 20 and 100 give 0x064014.
    err = WriteReg24(regs, 0xD8,
                     (static_cast<uint32_t>(config_.thresholds[0]) & 0xFF) |
                         (static_cast<uint32_t>(config_.thresholds[1]) & 0x7FF) << 12);
  }
  if (err == vud::kErrNone) err = WriteReg24(regs, 0xD9, 0x00002C);
  return err;
}

vud::VudErr LeadDetectorSensorImpl::InitConfig() {
  // Loaded first because the selection below reads the enabled flag.
  vud::VudErr err = ac_.Init(device(), node());
  if (err != vud::kErrNone) return err;
  return SetActiveLeadDetector(device() != nullptr ? device()->GetAcquisitionMode()
                                                   : AcquisitionMode::kOptical);
}

ti::ecg::LeadDetector* LeadDetectorSensorImpl::GetEcgLeadDetectorByAcquisitionMode(
    AcquisitionMode mode) {
  // Null makes the caller fall back to the no-op detector. Whether the detector is enabled is
  // checked there, not here.
  return mode == AcquisitionMode::kMixed ? &ac_ : nullptr;
}

vud::VudErr LeadDetectorSensorImpl::EnableLeadDetectClock(bool enable) {
  constexpr uint32_t kBits = (1u << 1) | (1u << 22);
  // Both bits, together 0x400002, are set or cleared in one update that leaves the width field
  // alone.
  return UpdateReg24(*register_access(), kLeadDetectReg, enable ? 0 : kBits, enable ? kBits : 0);
}

// The reverse of the resume: the clock stops before the detector's interrupts are disabled. If
// that fails, the rest of the pause is not run.
vud::VudErr LeadDetectorSensorImpl::OnPauseAfe() {
  const vud::VudErr err = EnableLeadDetectClock(false);
  if (err != vud::kErrNone) return err;
  return LeadDetectorSensor::OnPauseAfe();
}

vud::VudErr LeadDetectorSensorImpl::OnResumeAfe() {
  const vud::VudErr err = LeadDetectorSensor::OnResumeAfe();
  if (err != vud::kErrNone) return err;
  // The clock starts last, once the active detector has written its registers. It is switched on
  // with the no-op detector too.
  return EnableLeadDetectClock(true);
}

}  // namespace gen2::afe4510::ecg
}  // namespace vek::sensors::afe::ti
