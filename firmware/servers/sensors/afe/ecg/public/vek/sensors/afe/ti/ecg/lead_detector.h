/*
 * Decides whether the ECG electrodes are in contact by passing interrupt statuses to a detector
 * and taking its answers back through a callback. ProcessInterrupt carries a status and its
 * timestamp in; the callback carries a bool and a timestamp out, so a detector needs no knowledge
 * of the framework sensor that publishes. The AC base class adds a wait timer between the two,
 * with the state of a pending wait held in members. The chip part at the end supplies the AC
 * configuration and the choice of detector for each acquisition mode.
 */
#pragma once

// ECG lead detection: the "ECG Lead Detector" sensor (framework type 40)
// publishes 1.0 or 0.0 each time the electrodes' contact changes, as an AC
// lead detector driven by the chip's interrupts decides it. The detector
// in use follows the acquisition mode: the AC detector in the mixed mode
// when its configuration enables it, a detector that never reports
// otherwise.

#include <cstdint>

#include "pw_function/function.h"
#include "vek/sensors/afe/ti/afe_types.h"
#include "vek/sensors/afe/ti/interrupt.h"
#include "vek/sensors/afe/ti/sample_cache.h"
#include "vek/sensors/afe/ti/sensor.h"
#include "vud/vud_time.h"

namespace vek::sensors::afe::ti {

class Device;

namespace ecg {

class LeadDetector {
 public:
  using SampleCallback = pw::Function<void(bool lead_on, uint64_t timestamp_ns)>;
  virtual ~LeadDetector() = default;
  virtual vud::VudErr Init(Device* device, vud::VudRegistryNode* node) = 0;
  virtual bool IsEnabled() const = 0;
  virtual vud::VudErr Activate(bool on) = 0;
  virtual vud::VudErr ProcessInterrupt(const InterruptStatus& status, uint64_t timestamp_ns) = 0;

  void SetSampleCallback(SampleCallback callback) { callback_ = std::move(callback); }
  void ResetSampleCallback() { callback_ = nullptr; }

 protected:
  // Empty until SetSampleCallback and again after ResetSampleCallback. An empty pw::Function must
  // not be called, so a detector has to test it before reporting.
  SampleCallback callback_;
};

class NoOpLeadDetector final : public LeadDetector {
 public:
  vud::VudErr Init(Device*, vud::VudRegistryNode*) override { return vud::kErrNone; }
  // Counts as enabled although it never reports, so IsEnabled alone does not tell whether contact
  // is being watched; the sensor's IsNoOp does.
  bool IsEnabled() const override { return true; }
  vud::VudErr Activate(bool) override { return vud::kErrNone; }
  vud::VudErr ProcessInterrupt(const InterruptStatus&, uint64_t) override { return vud::kErrNone; }
};

class LeadDetectorImplBase : public LeadDetector {
 public:
  // Keeps the pointer and not a copy of the text, so the name must outlive the detector; a string
  // literal such as "ac" does.
  explicit LeadDetectorImplBase(const char* node_name) : node_name_(node_name) {}
  vud::VudErr Init(Device* device, vud::VudRegistryNode* node) override;

 protected:
  virtual vud::VudErr InternalInit(vud::VudRegistryNode* node) = 0;
  Device* device() const { return device_; }
  IoBase* io() const { return io_; }
  Interrupt* interrupt() const { return interrupt_; }

 private:
  Device* device_ = nullptr;
  IoBase* io_ = nullptr;
  Interrupt* interrupt_ = nullptr;
  const char* node_name_;
};

class AcLeadDetectorImplBase : public LeadDetectorImplBase {
 public:
  // The callback's bool has no room for kUnknown, so that value stays inside the detector. As the
  // starting status it differs from both kLeadOn and kLeadOff, whichever comes first.
  enum AcLeadStatus : uint8_t { kUnknown = 0, kLeadOn = 1, kLeadOff = 2 };
  struct Config {
    uint8_t ilead_amp = 0;
    int32_t thresholds[2] = {0, 0};
    uint8_t lead_detect_width = 0;
    uint16_t wait_period_ms = 50;
    bool enabled = false;
  };

  AcLeadDetectorImplBase() : LeadDetectorImplBase("ac") {}
  // The timer's context is a bare pointer to this object, so a wait left running would fire into
  // freed memory. The derived part is already destroyed here, so the cancel must not reach
  // GetConfig, which is pure virtual at this level.
  ~AcLeadDetectorImplBase() override { CancelWaitAndObserve(); }
  vud::VudErr Init(Device* device, vud::VudRegistryNode* node) override;
  bool IsEnabled() const override;
  vud::VudErr Activate(bool on) override;
  virtual Config& GetConfig() = 0;
  // The worker of the wait timer (Init takes the device's).
  void SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) { worker_ = std::move(worker); }
  // The cast lets the one virtual GetConfig serve const callers too; an override must therefore do
  // no more than return its record.
  const Config& config() const { return const_cast<AcLeadDetectorImplBase*>(this)->GetConfig(); }
  AcLeadStatus status() const { return status_; }
  bool wait_pending() const { return wait_pending_; }
  void OnWaitAndObserveTimer();

 protected:
  vud::VudErr InternalInit(vud::VudRegistryNode* node) override;
  vud::VudErr ProcessSample(AcLeadStatus status, uint64_t timestamp_ns);
  void CancelWaitAndObserve();
  void PublishSample(AcLeadStatus status, uint64_t timestamp_ns);

 private:
  // Adapts the timer's plain function pointer to a member call. The context registered with it
  // must be an AcLeadDetectorImplBase pointer, since the cast from void* is unchecked.
  static void OnWaitTimer(void* ctx) {
    static_cast<AcLeadDetectorImplBase*>(ctx)->OnWaitAndObserveTimer();
  }

  // Bits 1 and 2, so the mask is 2 | 4 = 6.
  static constexpr uint16_t kInterruptIds = (1u << 1) | (1u << 2);
  refcount::reffed_ptr<vud::VudWorker> worker_;
  refcount::reffed_ptr<vud::VudTimer> wait_timer_;
  AcLeadStatus status_ = kUnknown;
  // The timer handler receives only the object, so the status and timestamp belonging to a wait
  // have to be kept here until it ends.
  bool wait_pending_ = false;
  AcLeadStatus pending_status_ = kUnknown;
  uint64_t pending_timestamp_ns_ = 0;
};

// A framework sensor publishing the active detector's reports.
class LeadDetectorSensor : public ti::Sensor {
 public:
  static constexpr vud::VudSensorType kFrameworkType = 40;
  static constexpr char kName[] = "ECG Lead Detector";

  LeadDetectorSensor();
  ~LeadDetectorSensor() override;

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  void Deinit() override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  uint32_t GetDataVectorSize() override { return 1; }
  uint32_t GetMaxDataVectorSize() override { return 1; }
  vud::VudErr OnPauseAfe() override;
  vud::VudErr OnResumeAfe() override;
  // Contact changes arrive through OnInterrupt, so FIFO words have nothing to add.
  void OnFifoSample(const FifoSample&) override {}

  // The sensor keeps a raw pointer to its detector, so the returned object must live as long as it
  // is active. Being pure virtual, this cannot be called from this class's constructor or
  // destructor.
  virtual LeadDetector* GetEcgLeadDetectorByAcquisitionMode(AcquisitionMode mode) = 0;
  vud::VudErr SetActiveLeadDetector(AcquisitionMode mode);
  void OnInterrupt(const InterruptStatus& status, uint64_t timestamp_ns);
  void OnSample(bool lead_on, uint64_t timestamp_ns);
  vud::VudErr PublishSample(cache::EcgLeadDetectorSample& sample);
  // For tests without a device: the lead-detector sample cache to use.
  void SetSampleCache(cache::SampleCache<cache::EcgLeadDetectorSample>* samples);
  LeadDetector* active_detector() const { return active_; }
  // Compares addresses with this sensor's own no_op_; a NoOpLeadDetector created elsewhere does
  // not match.
  bool IsNoOp(const LeadDetector* detector) const { return detector == &no_op_; }

 protected:
  void SwitchActiveLeadDetector(LeadDetector* detector);
  void SetSampleCallback();
  void ResetSampleCallback();
  vud::VudErr HandleOnSample(bool lead_on, uint64_t timestamp_ns);

 private:
  NoOpLeadDetector no_op_;
  LeadDetector* active_ = nullptr;
  Interrupt::StatusDispatcher::Handle interrupt_slot_ = Interrupt::StatusDispatcher::kNoSlot;
  bool interrupt_slot_held_ = false;
  SignalSlotDispatcher<2, AcquisitionMode>::Handle mode_slot_ =
      SignalSlotDispatcher<2, AcquisitionMode>::kNoSlot;
  bool mode_slot_held_ = false;
  cache::SampleCache<cache::EcgLeadDetectorSample>* samples_ = nullptr;
};

}  // namespace ecg

namespace gen2::afe4510::ecg {

class ActiveAcLeadDetectorImpl final : public ti::ecg::AcLeadDetectorImplBase {
 public:
  Config& GetConfig() override { return config_; }
  vud::VudErr ProcessInterrupt(const InterruptStatus& status, uint64_t timestamp_ns) override;
  // Replaces the AC base's Activate; the base's work runs only where this override calls it by
  // name.
  vud::VudErr Activate(bool on) override;

 private:
  vud::VudErr ApplyConfig();
  Config config_;
};

class LeadDetectorSensorImpl final : public ti::ecg::LeadDetectorSensor {
 public:
  vud::VudErr LoadConfig() override { return InitConfig(); }
  vud::VudErr InitConfig();
  vud::VudErr OnPauseAfe() override;
  vud::VudErr OnResumeAfe() override;
  ti::ecg::LeadDetector* GetEcgLeadDetectorByAcquisitionMode(AcquisitionMode mode) override;
  ActiveAcLeadDetectorImpl& ac_detector() { return ac_; }

 private:
  vud::VudErr EnableLeadDetectClock(bool enable);
  // Owned by value, so the reference from ac_detector() is valid only while the sensor lives. It
  // is destroyed before the base sensor's members, no_op_ among them.
  ActiveAcLeadDetectorImpl ac_;
};

}  // namespace gen2::afe4510::ecg
}  // namespace vek::sensors::afe::ti
