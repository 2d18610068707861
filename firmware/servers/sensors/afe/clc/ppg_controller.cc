// Runs the closed-loop algorithm selected in the registry on incoming PPG frames and reports the
// resulting phase settings as sensor samples. ProcessPpgSample() first publishes any pending
// settings under the frame's timestamp, then feeds the frame to the algorithm, and after the last
// sample of a batch has changed phases written. A write only marks the settings as pending, so
// they go out with the next frame. Publishing has two steps: PublishSample() fills a cache sample,
// and the cache later calls back to turn it into events. started_ follows the algorithm while
// Running() follows the sensor, and the two change independently.
#define PW_LOG_MODULE_NAME "CLC"

#include "vek/sensors/afe/ti/clc/ppg_controller.h"

#include <cstdio>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/afe/ti/device.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti {

PpgController::PpgController(PpgConfig& config)
    : Sensor(SensorType::kPpgController, kName, kFrameworkType, "clc", "Norvale"),
      ppg_config_(config) {
  // The samples of one update share the frame's timestamp.
  timestamp_check = false;
}

// Either part may be null: without a phase manager writes are skipped, without a cache
// PublishSample() returns kErrInvalidState. The publisher captures this, so the cache must not
// call it once the controller is gone.
void PpgController::SetDeviceParts(PhaseManager* phases,
                                   cache::SampleCache<cache::PpgControllerCacheSample>* samples) {
  phases_ = phases;
  samples_ = samples;
  if (samples_ != nullptr) {
    samples_->SetPublisher(
        [this](cache::PpgControllerCacheSample& sample) { return PublishCacheSample(sample); });
  }
}

vud::VudErr PpgController::Init(vud::VudRegistryNode* node) {
  const vud::VudErr err = Sensor::Init(node);
  if (err != vud::kErrNone) return err;
  if (device() != nullptr) {
    auto& caches = device()->GetCacheRegistry();
    SetDeviceParts(
        &device()->GetPhaseManager(),
        &caches.GetSampleCache<SensorType::kPpgController, cache::PpgControllerCacheSample>());
  }
  return vud::kErrNone;
}

vud::VudErr PpgController::GetSensorNode(refcount::reffed_ptr<vud::VudRegistryNode>& node) {
  const vud::VudErr err = vud::VudRegistryMgr::FindNodeByPath("/clc", &node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: FindNodeByPath(%s) failed", static_cast<int>(err), "/clc");
  }
  return err;
}

vud::VudErr PpgController::LoadConfig() {
  vud::VudRegistryNode* own = node();
  if (own == nullptr) return vud::kErrInvalidState;
  // The default, kept when the node has no "algorithm_id".
  uint8_t id = clc::kAlgorithmTarvix;
  vud::VudErr err = LoadOptionalProp<uint8_t, uint8_t>(own, "algorithm_id", id, false);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), "algorithm_id");
    return err;
  }
  algorithm_id_ = id;
  // An unchanged id keeps the running object and only initialises it again below. Otherwise the
  // old algorithm is torn down before the new one is created, so a failed Create() leaves none.
  if (algorithm_ == nullptr || algorithm_->id() != id) {
    ResetActiveAlgorithm();
    PW_CHECK_NOTNULL(factory_);
    bool owned = false;
    clc::Algorithm* algorithm = factory_->Create(id, owned);
    if (algorithm == nullptr) {
      PW_LOG_ERROR("Failed to create CLC algo[%d]", id);
      return vud::kErrInvalidValue;
    }
    // The deleter carries the factory and the ownership flag, because the factory may hand out an
    // object it does not give away. The factory must outlive the algorithm.
    algorithm_ = std::unique_ptr<clc::Algorithm, clc::AlgorithmDeleter>(
        algorithm, clc::AlgorithmDeleter{factory_, owned});
  }
  // Room for three digits and the terminator, enough for the largest uint8_t, 255.
  char name[4];
  std::snprintf(name, sizeof(name), "%d", id);
  refcount::reffed_ptr<vud::VudRegistryNode> child;
  if ((err = own->FindChild(name, &child)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Node '%s/%s' not valid", static_cast<int>(err), registry_path(), name);
    return err;
  }
  return algorithm_->Init(worker(), child.get());
}

// Does nothing without an algorithm. The result of Stop() is ignored so that teardown always
// completes, and clearing started_ makes ProcessPpgSample() refuse frames until the next Start().
void PpgController::ResetActiveAlgorithm() {
  if (algorithm_ == nullptr) return;
  PW_LOG_INFO("Reset CLC algo %d", algorithm_->id());
  (void)algorithm_->Stop();
  algorithm_->Deinit();
  algorithm_.reset();
  started_ = false;
}

clc::Algorithm& PpgController::GetClcAlgorithm() const {
  PW_CHECK_NOTNULL(algorithm_.get());
  return *algorithm_;
}

// The algorithm was initialised with this sensor's worker, so it goes before the base class shuts
// down.
void PpgController::Deinit() {
  ResetActiveAlgorithm();
  SensorBase::Deinit();
}

bool PpgController::Running() const { return active(); }

// Calling this while started restarts the algorithm. All active phases except GSR ones are queued,
// so the first frame reports the full starting state: with three phases and mask 0b111 the queue
// holds 0, 1, 2.
vud::VudErr PpgController::Start(const ops::OperationExecutionContext& context) {
  vud::VudErr err;
  if (started_ && (err = Stop()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to stop CLC", static_cast<int>(err));
    return err;
  }
  publish_pending_ = true;
  in_batch_ = false;
  if ((err = GetClcAlgorithm().Start(context)) != vud::kErrNone) return err;
  started_ = true;
  update_required_ = false;
  updated_phases_.clear();
  for (uint32_t i = 0; i < ppg_config_.phase_count && i < kMaxPhases; ++i) {
    if ((ppg_config_.active_phase_mask & (1u << i)) == 0) continue;
    if (ppg_config_.phases[i].IsGsr()) continue;
    updated_phases_.push(static_cast<uint8_t>(i));
  }
  return vud::kErrNone;
}

vud::VudErr PpgController::Stop() {
  if (!started_) return vud::kErrNone;
  vud::VudErr err = GetClcAlgorithm().Stop();
  // The FIFO is flushed even if the algorithm failed to stop. The algorithm's error takes
  // precedence, and started_ is cleared in either case.
  const vud::VudErr flush = FlushSampleEventFifo();
  if (err == vud::kErrNone) err = flush;
  started_ = false;
  return err;
}

vud::VudErr PpgController::ProcessPpgSample(cache::PpgInternalSample& sample) {
  if (!started_) {
    PW_LOG_ERROR("CLC algo hasn't started");
    return vud::kErrInvalidArg;
  }
  vud::VudErr err;
  // While the sensor is inactive the pending mark stays set, so the settings go out with the first
  // frame after it becomes active.
  if (publish_pending_ && Running() &&
      (err = PublishSample(sample.timestamp_ns)) != vud::kErrNone) {
    return err;
  }
  // No device counts as a running engine. When the engine is stopped the frame can still trigger
  // publishing, but the algorithm does not see it.
  const bool engine_running = device() == nullptr || device()->timing_engine_running();
  if (!engine_running) return vud::kErrNone;
  if ((err = GetClcAlgorithm().PushPpgSample(sample, update_required_)) != vud::kErrNone) {
    return err;
  }
  return sample.last_in_batch ? UpdateAfeIfRequired() : vud::kErrNone;
}

vud::VudErr PpgController::UpdateAfeIfRequired() {
  VEK_AFE_COUNTER(ClcMetrics, delayed_phase_update, "delayed_phase_update");
  if (!update_required_) return vud::kErrNone;
  // A failed write returns with update_required_ still set and nothing marked for publishing.
  if (phases_ != nullptr) {
    const vud::VudErr err = phases_->Update(updated_phases_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: PhaseManager failed to update", static_cast<int>(err));
      return err;
    }
  }
  if (device() != nullptr) {
    const uint64_t last = device()->GetFifo().last_interrupt_ns();
    const uint64_t now = vud::VudGetCurrentTimeNs();
    // Clamped at zero, as the unsigned difference would wrap if the interrupt time were ahead of
    // now.
    const uint64_t elapsed = now > last ? now - last : 0;
    // With a limit of 16017578 ns, an update 17000000 ns after the last interrupt is logged and
    // counted as late. It still takes effect and is published.
    if (static_cast<uint64_t>(GetClcAlgorithm().GetUpdateDurationNs()) < elapsed) {
      PW_LOG_WARN("Delayed phase update: %lluns", static_cast<unsigned long long>(elapsed));
      delayed_phase_update.Increment();
    }
  }
  publish_pending_ = true;
  update_required_ = false;
  return vud::kErrNone;
}

vud::VudErr PpgController::PublishSample(uint64_t timestamp_ns) {
  if (samples_ == nullptr) return vud::kErrInvalidState;
  cache::PpgControllerCacheSample* sample = nullptr;
  // If no sample can be had, the queue and publish_pending_ are untouched, so the next frame tries
  // again.
  const vud::VudErr err = samples_->AcquireSample(sample);
  if (err != vud::kErrNone) return err;
  sample->timestamp_ns = timestamp_ns;
  sample->updates.clear();
  while (!updated_phases_.empty()) {
    const uint8_t id = updated_phases_.front();
    updated_phases_.pop();
    if (id < kMaxPhases) sample->updates.push({id, ppg_config_.phases[id]});
  }
  samples_->ReleaseSample(*sample);
  publish_pending_ = false;
  return vud::kErrNone;
}

// Sends one event per phase, all with the frame's timestamp, and stops at the first failure.
vud::VudErr PpgController::PublishCacheSample(cache::PpgControllerCacheSample& sample) {
  for (const cache::PpgControllerCacheSample::PhaseUpdate& update : sample.updates) {
    std::array<float, kPpgControllerSampleValues> values{};
    values[0] = static_cast<float>(update.phase_id);
    values[1] = update.phase.led_current_ma;
    for (size_t t = 0; t < 4; ++t) {
      // TIA t occupies slots 2 + 2t and 3 + 2t, so TIA 1 lands in 4 and 5.
      values[2 + 2 * t] = static_cast<float>(update.phase.tia[t].rf_ohms);
      values[3 + 2 * t] = static_cast<float>(update.phase.tia[t].offset);
    }
    const vud::VudErr err =
        ProcessSampleEventWithAccuracy(values.data(), kPpgControllerSampleValues,
                                       sample.timestamp_ns, vud::kVudSampleAccuracyUnknown);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to process sample event", static_cast<int>(err));
      return err;
    }
  }
  return vud::kErrNone;
}

vud::VudErr PpgController::StartFifoBatch() {
  // A batch is opened only when there is something to publish. PublishSample() may clear
  // publish_pending_ before the batch ends, so in_batch_ remembers that one was opened and
  // EndFifoBatch() closes exactly that.
  if (!Running() || !publish_pending_) return vud::kErrNone;
  const vud::VudErr err = Sensor::StartFifoBatch();
  if (err == vud::kErrNone) in_batch_ = true;
  return err;
}

vud::VudErr PpgController::EndFifoBatch(uint64_t time_ns) {
  if (!in_batch_) return vud::kErrNone;
  const vud::VudErr err = Sensor::EndFifoBatch(time_ns);
  if (err == vud::kErrNone) in_batch_ = false;
  return err;
}

}  // namespace vek::sensors::afe::ti
