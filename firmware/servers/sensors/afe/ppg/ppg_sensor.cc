// Assembles FIFO words from the analog front end into PPG frames, corrects them and publishes them
// as float vectors, and keeps the configuration that decides how a frame is laid out. On a
// restart, OnPreResetAfe loads the current operation's phases and period, then OnResumeAfe numbers
// the FIFO slots, programs the sensor and chooses between normal processing and calibration.
// OnFifoSample fills one cache frame word by word; a full frame goes to the AACM manager during
// calibration, otherwise to the controller and back to the sample cache, whose publisher is
// PublishSample. Nearly everything reads or writes the shared config_, so slot numbers, ambient
// flags and offsets must be recomputed whenever its phases change.
#define PW_LOG_MODULE_NAME "PPG"

#include "vek/sensors/afe/ti/ppg/ppg_sensor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/afe/ti/device.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vek/sensors/afe/ti/ppg/ppg_util.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti {
namespace {

// Bits tested in PhaseConfig::tags. The first selects phases whose samples are multiplied by the
// DRE scale factor, the second those whose signal sample gets a DC offset correction.
constexpr uint16_t kPhaseTagDre = 1u << 1;
constexpr uint16_t kPhaseTagOffsets = 1u << 10;
// Step numbers in the order their words leave the FIFO. The same number is the bit position in
// PhaseConfig::steps and the index into fifo_sample_ids, so slot 1 of that array belongs to step
// 1, which the correction code reads as the signal.
constexpr uint8_t kDefaultStepOrder[] = {0, 1, 2, 3};
// 40 ms, that is 25 Hz; replaces the computed PPG period whenever ECG is among the effective
// sensors.
constexpr int64_t kEcgPpgPeriodNs = 40000000;

VEK_AFE_COUNTER(PpgMetrics, out_of_order_sample, "out_of_order_sample");
VEK_AFE_COUNTER(PpgMetrics, unexpected_frame_sync, "unexpected_frame_sync");
VEK_AFE_COUNTER(PpgMetrics, fifo_process_errors, "fifo_process_errors");
VEK_AFE_COUNTER(PpgMetrics, clc_process_errors, "clc_process_errors");
VEK_AFE_COUNTER(PpgMetrics, channel_ambient_errors, "channel_ambient_errors");
VEK_AFE_COUNTER(PpgMetrics, inactive_led_errors, "inactive_led_errors");
VEK_AFE_COUNTER(PpgMetrics, ambient_alerts_counter, "ambient_alerts");

}  // namespace

PpgSensor::PpgSensor()
    // The operation fixes the sampling period; a client at a slower rate
    // (the heart-rate chain's 25 Hz in a 50 Hz operation) gets its own rate
    // by sample-rate conversion.
    : Sensor(SensorType::kPpg, kName, kFrameworkType, "ppg", "TI", /*src_supported=*/true),
      controller_(config_),
      loader_(config_) {
  // Starting limits of 10 ms (100 Hz) and 40 ms (25 Hz); Init replaces them with values derived
  // from the settings.
  min_delay_ns = 1000000000 / 100;
  max_delay_ns = 1000000000 / 25;
}

// Registers PublishSample as the publisher of the cache. The callback captures this, so the sensor
// must outlive the cache's use of it.
void PpgSensor::SetSampleCache(cache::SampleCache<cache::PpgInternalSample>* samples) {
  samples_ = samples;
  if (samples_ != nullptr) {
    samples_->SetPublisher([this](cache::PpgInternalSample& s) { return PublishSample(s); });
  }
}

vud::VudErr PpgSensor::Init(vud::VudRegistryNode* node) {
  (void)GetAacmManager().Init(register_access());
  // The phase manager gets a pointer to config_, not a copy, so later edits to phases are visible
  // to it and this object has to stay at the same address.
  if (device() != nullptr) device()->GetPhaseManager().SetPpgConfig(&config_);
  vud::VudErr err = Sensor::Init(node);
  if (err != vud::kErrNone) return err;
  if (device() != nullptr) {
    if ((err = controller_.InitFromDevice(*device())) != vud::kErrNone) return err;
    SetSampleCache(
        &device()->GetCacheRegistry().GetSampleCache<SensorType::kPpg, cache::PpgInternalSample>());
  }
  // The fastest rate gives the shortest delay: 100 Hz becomes 10,000,000 ns. This follows
  // Sensor::Init so that it works on the final settings, and the lower bound of 1 keeps the
  // division defined if a rate is still zero.
  min_delay_ns =
      static_cast<int64_t>(1000000000 / std::max<uint32_t>(1, config_.settings.max_sample_rate_hz));
  max_delay_ns =
      static_cast<int64_t>(1000000000 / std::max<uint32_t>(1, config_.settings.min_sample_rate_hz));
  return vud::kErrNone;
}

void PpgSensor::Deinit() {
  controller_.Deinit();
  SensorBase::Deinit();
}

// PPG requests are tried first; one that ProcessPpgReq does not mark as handled goes to the base
// class. A handler that needs the device reconfigured can set reconfigure_after_answer_, and the
// work is then done only once the answer has been sent. The flag is cleared up front so that a
// request never inherits it from an earlier one.
vud::VudErr PpgSensor::ProcessReq(vud::VudServerReq* req) {
  bool handled = false;
  flatbuffers::FlatBufferBuilder answer(64);
  reconfigure_after_answer_ = false;
  const vud::VudErr err = ProcessPpgReq(req, handled, answer);
  if (!handled) return Sensor::ProcessReq(req);
  if (err != vud::kErrNone) return err;
  const vud::VudErr sent = Answer(req, answer);
  if (sent != vud::kErrNone) return sent;
  if (reconfigure_after_answer_) {
    reconfigure_after_answer_ = false;
    if (device() != nullptr) return device()->ReconfigureDevice(false);
  }
  return vud::kErrNone;
}

// Replaces the LED channel selection of one client session. A null vector deactivates the session,
// while an empty one leaves it active with all masks zero. Unlike SetGsrEnforce, this reconfigures
// a running device at once and returns that result to the caller.
vud::VudErr PpgSensor::SetLedChannels(
    uint32_t client_id,
    const flatbuffers::Vector<flatbuffers::Offset<vud::VudPpgLedChannel>>* channels) {
  PW_LOG_INFO("Set LED channels: client id 0x%X", static_cast<unsigned>(client_id));
  // client_id is used directly as an index into the session array, so it has to be checked before
  // the access below.
  if (client_id >= ops::kPpgClientSessions) {
    PW_LOG_ERROR("Got invalid client id");
    return vud::kErrInvalidArg;
  }
  // Entries name LED types 0-3; the whole request is refused before any
  // session changes when one does not.
  if (channels != nullptr) {
    for (flatbuffers::uoffset_t k = 0; k < channels->size(); ++k) {
      const vud::VudPpgLedChannel* entry = channels->Get(k);
      if (entry == nullptr || entry->led_type() >= 4) {
        PW_LOG_ERROR("Got invalid LED type in channel %u", static_cast<unsigned>(k));
        return vud::kErrInvalidValue;
      }
    }
  }
  if (operations_ == nullptr) return vud::kErrInvalidState;
  ops::PpgClientSession& session = operations_->sessions()[client_id];
  session.active = channels != nullptr;
  // Masks start from zero, so LED types the request leaves out lose their previous channels. If a
  // type appears twice, the later entry wins.
  session.led_channel_masks = {};
  if (channels != nullptr) {
    for (flatbuffers::uoffset_t k = 0; k < channels->size(); ++k) {
      const vud::VudPpgLedChannel* entry = channels->Get(k);
      PW_LOG_INFO("CHANNEL[%u]: led_type=%u, channels=0x%X", static_cast<unsigned>(k),
                  static_cast<unsigned>(entry->led_type()),
                  static_cast<unsigned>(entry->channel_category_mask()));
      // The earlier loop has already limited led_type to 0-3, which makes it usable as an index
      // here. Bits outside kChannelMaskBits are dropped silently rather than refused.
      session.led_channel_masks[entry->led_type()] =
          entry->channel_category_mask() & ops::kChannelMaskBits;
    }
  }
  if (active() && device() != nullptr) return device()->ReconfigureDevice(false);
  return vud::kErrNone;
}

vud::VudErr PpgSensor::SetGsrEnforce(uint32_t client_id, bool enforce) {
  PW_LOG_INFO("GSR Enforce(%d): client id 0x%X", enforce ? 1 : 0, static_cast<unsigned>(client_id));
  if (client_id >= ops::kPpgClientSessions) {
    PW_LOG_ERROR("Got invalid client id");
    return vud::kErrInvalidArg;
  }
  if (operations_ == nullptr) return vud::kErrInvalidState;
  ops::PpgClientSession& session = operations_->sessions()[client_id];
  // Only a real change asks for a reconfigure, so repeating the same request does not interrupt
  // sampling. The reconfigure itself is left to ProcessReq, after the answer.
  const bool changed = session.gsr_enforced != enforce;
  session.gsr_enforced = enforce;
  reconfigure_after_answer_ = changed && active();
  return vud::kErrNone;
}

vud::VudErr PpgSensor::CreateContinuousSampleReporter(
    refcount::reffed_ptr<vud::VudSampleReporter>* out) {
  const vud::VudErr err = Sensor::CreateContinuousSampleReporter(out);
  // A reporter created while sampling is already running would otherwise wait for the next resume
  // or live update to trigger a config event, so one is dispatched now. A failed dispatch is only
  // logged, because the reporter itself was created.
  if (err == vud::kErrNone && active()) {
    const vud::VudErr e = DispatchPpgConfigEvent();
    if (e != vud::kErrNone) PW_LOG_ERROR("Failed to dispatch config: %d", static_cast<int>(e));
  }
  return err;
}

vud::VudErr PpgSensor::CreateSrcSampleReporter(refcount::reffed_ptr<vud::VudSampleReporter>* out) {
  const vud::VudErr err = Sensor::CreateSrcSampleReporter(out);
  // Same late-joiner handling as for the continuous reporter: the config event is sent again, and
  // its failure does not change the returned result.
  if (err == vud::kErrNone && active()) {
    const vud::VudErr e = DispatchPpgConfigEvent();
    if (e != vud::kErrNone) PW_LOG_ERROR("Failed to dispatch config: %d", static_cast<int>(e));
  }
  return err;
}

// The configuration counts as locked for as long as the AACM manager is active.
bool PpgSensor::IsConfigLocked() const { return GetAacmManager().IsActive(); }

uint16_t PpgSensor::GetMaxLedCurrentMilliamps() const {
  // A nonzero range set by the operation takes precedence over both the supply limit and the
  // registry setting.
  if (config_.op.effective_led_current_range_ma != 0) {
    return config_.op.effective_led_current_range_ma;
  }
  // Without a device the supply is 0, and so is the result; InitializeLedConfigFromRegistry reads
  // 0 as "no known limit". Otherwise the smaller value wins: with a supply of 150 mA and a range
  // setting of 100, min(150, 200) gives 150.
  const uint16_t supply = device() != nullptr ? device()->GetMaxLedCurrentMilliamps() : 0;
  return std::min<uint16_t>(supply,
                            static_cast<uint16_t>(2 * config_.settings.led_current_range_ma));
}

vud::VudErr PpgSensor::StartFifoBatch() {
  // The base class opens the batch first, and the controller is not told about it if that fails.
  // EndFifoBatch keeps the same order.
  const vud::VudErr err = Sensor::StartFifoBatch();
  return err != vud::kErrNone ? err : controller_.StartFifoBatch();
}

vud::VudErr PpgSensor::EndFifoBatch(uint64_t time_ns) {
  const vud::VudErr err = Sensor::EndFifoBatch(time_ns);
  return err != vud::kErrNone ? err : controller_.EndFifoBatch(time_ns);
}

vud::VudErr PpgSensor::DispatchPpgConfigEvent() {
  return ConfigEventManager<PpgConfig>::GetInstance().DispatchConfigEvent(config_);
}

// --- frames --------------------------------------------------------------------------

void PpgSensor::OnFifoSample(const FifoSample& sample) {
  // There is no caller to return an error to, so failures end here as a counter and a log line,
  // and the next word is handled as usual.
  const vud::VudErr err = HandleOnFifoSample(sample);
  if (err != vud::kErrNone) {
    fifo_process_errors.Increment();
    PW_LOG_ERROR("Failed to process FIFO sample: %d", static_cast<int>(err));
  }
}

// Places one FIFO word in the frame being built. frame_index_ is the slot for the next word, with
// 0 meaning that a start-of-frame word is expected; current_ holds the cache frame between calls.
// With 3 samples per frame, the words go to slots 0, 1 and 2, and the third one resets the index
// and hands the frame on.
vud::VudErr PpgSensor::HandleOnFifoSample(const FifoSample& sample) {
  uint32_t index = frame_index_.load();
  const bool start = sample.flags.start_of_frame != 0;
  // Without a start flag the word's slot is unknown, so words are dropped until the next start.
  // This also discards the rest of a frame whose first word failed, since the index was then never
  // advanced.
  if (index == 0 && !start) {
    out_of_order_sample.Increment();
    return vud::kErrInvalidArg;
  }
  // A start flag in the middle of a frame means words were lost. The partial frame is not returned
  // to the cache; the same buffer is refilled from slot 0.
  if (index != 0 && start) {
    unexpected_frame_sync.Increment();
    index = 0;
  }
  // A zero frame size means that no layout is configured, as after OnPauseAfe or a failed
  // ConfigurePhaseFifoSamples. The index bound protects the fixed-size value arrays.
  if (config_.fifo_samples_per_frame == 0 || index >= kMaxPpgValues) return vud::kErrInvalidState;
  cache::PpgInternalSample* frame = current_.load();
  if (frame == nullptr) {
    if (samples_ == nullptr) return vud::kErrInvalidState;
    const vud::VudErr err = samples_->AcquireSample(frame);
    if (err != vud::kErrNone) return err;
    current_.store(frame);
  }
  frame->values[index] = sample.value;
  if (fifo_mode() != 0) frame->extra_values[index] = static_cast<int32_t>(sample.extra);
  // Overwritten by every word, so the finished frame carries the flag of its final word. The
  // timestamp is likewise taken from the last word only.
  frame->last_in_batch = sample.flags.last_in_batch != 0;
  ++index;
  if (index < config_.fifo_samples_per_frame) {
    frame_index_.store(index);
    return vud::kErrNone;
  }
  // Reset before processing, so that an error in ProcessFrame still leaves the next frame able to
  // start cleanly.
  frame_index_.store(0);
  frame->timestamp_ns = sample.timestamp_ns;
  const vud::VudErr err = ProcessFrame(*frame);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to process sample", static_cast<int>(err));
  return err;
}

vud::VudErr PpgSensor::ProcessFrame(cache::PpgInternalSample& sample) {
  vud::VudErr result;
  // Ownership leaves current_ here. Both branches below hand the frame back to the cache, so
  // keeping the pointer would let the next word write into a frame this class no longer holds.
  current_.store(nullptr);
  if (processing_ == Processing::kCalibration) {
    result = GetAacmManager().ProcessSample(sample);
    if (result != vud::kErrNone) {
      PW_LOG_ERROR("Calibration failed to process sample: %d", static_cast<int>(result));
    }
    // Calibration frames are discarded whether or not they were processed well, so they do not go
    // out to clients as measurements.
    samples_->DiscardSample(sample);
    return result;
  }
  result = controller_.ProcessPpgSample(sample);
  if (result != vud::kErrNone) {
    clc_process_errors.Increment();
    PW_LOG_ERROR("Controller failed to process sample: %d", static_cast<int>(result));
  }
  // The frame is released even when the controller failed: the error is counted and returned, but
  // the sample is not withheld.
  samples_->ReleaseSample(sample);
  return result;
}

// Corrects the frame in place, then copies it to the output vector. DRE scaling has to come first,
// because the other two steps subtract amounts that must not be multiplied: a raw 100 with scale 4
// and offset -30 gives 370, while the reverse order would give 280.
vud::VudErr PpgSensor::PublishSample(cache::PpgInternalSample& sample) {
  if (config_.settings.dre_enabled) ApplySampleDreScaling(sample);
  if (ambient_active_) ApplyAmbientCancellation(sample);
  if (offsets_active_) {
    for (size_t i = 0; i < kMaxPpgValues; ++i) sample.values[i] += offsets_[i];
  }
  const uint32_t frame = std::min<uint32_t>(config_.fifo_samples_per_frame, kMaxPpgValues);
  const uint32_t size = std::min<uint32_t>(data_vector_size_, kMaxPpgValues);
  // Plain values fill the front of the vector. A float holds integers exactly only up to 2^24, so
  // larger magnitudes may be rounded.
  for (uint32_t i = 0; i < frame && i < size; ++i) {
    published_[i] = static_cast<float>(sample.values[i]);
  }
  // In a nonzero FIFO mode the extra values follow the plain ones. With 8 samples per frame and a
  // vector of 16, extra_values[0] lands at position 8 and extra_values[7] at 15. If
  // ConfigureFifoState capped the size, the tail of the extras is left out.
  if (fifo_mode() != 0) {
    for (uint32_t i = frame; i < size; ++i) {
      published_[i] = static_cast<float>(sample.extra_values[i - frame]);
    }
  }
  const vud::VudErr err = ProcessSampleEvent(published_.data(), size, sample.timestamp_ns,
                                             vud::kVudSampleAccuracyUnknown);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to process sample event", static_cast<int>(err));
  }
  return err;
}

// Scales the samples of all steps in active, DRE-tagged phases, not just the signal step, so
// ambient and signal words of such a phase stay on one scale for the later subtraction. Slots
// holding -1 have no FIFO word and are skipped.
void PpgSensor::ApplySampleDreScaling(cache::PpgInternalSample& sample) const {
  const int32_t scale = config_.settings.dre_scale_factor;
  for (uint32_t p = 0; p < config_.phase_count && p < kMaxPhases; ++p) {
    const PhaseConfig& phase = config_.phases[p];
    if ((config_.active_phase_mask & (1u << p)) == 0 || (phase.tags & kPhaseTagDre) == 0) continue;
    for (size_t t = 0; t < phase.tia_count && t < 4; ++t) {
      for (int16_t id : phase.tia[t].fifo_sample_ids) {
        if (id >= 0 && static_cast<uint32_t>(id) < kMaxPpgValues) sample.values[id] *= scale;
      }
    }
  }
}

// Subtracts the averaged ambient reading from the signal sample of the channels whose phase asks
// for it. A channel without a usable ambient value or signal slot keeps its uncorrected value, and
// the loop goes on with the next one.
void PpgSensor::ApplyAmbientCancellation(cache::PpgInternalSample& sample) {
  if (!config_.op.channel_contexts.has_value()) return;
  const auto rows = *config_.op.channel_contexts;
  for (size_t c = 0; c < rows.size(); ++c) {
    const ops::ChannelContext& row = rows[c];
    if (row.phase_id >= kMaxPhases || row.tia_id >= 4) continue;
    const PhaseConfig& phase = config_.phases[row.phase_id];
    if (!IsAmbientCancellationRequiredByPhase(phase)) continue;
    const int16_t signal = phase.tia[row.tia_id].fifo_sample_ids[1];
    int32_t ambient = 0;
    vud::VudErr err = PpgUtil::GetAverageAmbientDataByChannelId(config_, row, sample.values.data(),
                                                                sample.values.size(), ambient);
    if (err == vud::kErrNone && (signal < 0 || static_cast<uint32_t>(signal) >= kMaxPpgValues)) {
      err = vud::kErrUnavailable;
    }
    if (err != vud::kErrNone) {
      // This runs for every published frame, so a lasting fault would flood the log. Failures 1,
      // 101, 201 and so on are logged; the count is shared by all channels, while the metric below
      // counts each failure.
      if (ambient_log_count_++ % 100 == 0) {
        if (err == vud::kErrNoSpace) {
          PW_LOG_ERROR("Channel %zu has too many ambients", c);
        } else {
          PW_LOG_ERROR("Channel %zu has no ambients", c);
        }
        PW_LOG_ERROR("Failed to get ambient for channel %d", static_cast<int>(c));
      }
      channel_ambient_errors.Increment();
      continue;
    }
    sample.values[static_cast<size_t>(signal)] -= ambient;
  }
}

// --- layout ----------------------------------------------------------------------------

pw::span<const uint8_t> PpgSensor::GetPhaseStepsInFifoOrder() const { return kDefaultStepOrder; }

// Gives every FIFO word a slot number in the order phase, step, TIA, and derives the frame size
// from the total. For a first phase with steps 0 and 1 both producing output on two TIAs, step 0
// gets slots 0 and 1, step 1 gets 2 and 3, and the next phase starts at 4. The order has to match
// what the chip emits, or values end up in the wrong channels.
vud::VudErr PpgSensor::ConfigurePhaseFifoSamples() {
  uint32_t count = 0;
  // Cleared first and set only at the end, so an early error return leaves a frame size of 0 and
  // incoming words are refused.
  config_.fifo_samples_per_frame = 0;
  for (uint32_t p = 0; p < config_.phase_count && p < kMaxPhases; ++p) {
    PhaseConfig& phase = config_.phases[p];
    // The LED check comes before the active-mask test, so a phase outside the mask must also name
    // an enabled LED with a pin and a current limit.
    if (phase.IsLed()) {
      const LedConfig* led =
          phase.led_id < config_.led_count ? &config_.leds[phase.led_id] : nullptr;
      if (led == nullptr || led->tx_pin() == 0 || led->max_current_ma == 0 || !led->enabled) {
        inactive_led_errors.Increment();
        PW_LOG_ERROR("Trying to use inactive LED[%d]", phase.led_id);
        return vud::kErrInvalidValue;
      }
    }
    // Old slots are erased even for inactive phases. Otherwise the correction code could use a
    // number from an earlier layout that now belongs to another channel.
    for (TiaPhaseConfig& tia : phase.tia) tia.fifo_sample_ids = {-1, -1, -1, -1};
    if ((config_.active_phase_mask & (1u << p)) == 0) continue;
    if (phase.tia_count > config_.settings.max_tias_per_phase) {
      PW_LOG_ERROR("Phase[%d] uses %dTIAs > %d allowed", static_cast<int>(p), phase.tia_count,
                   config_.settings.max_tias_per_phase);
      return vud::kErrInvalidArg;
    }
    // These phases contribute no PPG words, so their slots stay at -1 and the numbering does not
    // advance.
    if (phase.IsGsr() || phase.fifo_data_control == 0) continue;
    for (uint8_t step : GetPhaseStepsInFifoOrder()) {
      if ((phase.steps & (1u << step)) == 0 || !HasPhaseStepFifoOutput(phase, step)) continue;
      for (size_t t = 0; t < phase.tia_count && t < 4; ++t) {
        if (count >= kMaxPpgValues) {
          PW_LOG_ERROR("Got too many FIFO outputs");
          return vud::kErrInvalidArg;
        }
        phase.tia[t].fifo_sample_ids[step] = static_cast<int16_t>(count++);
      }
    }
  }
  config_.fifo_samples_per_frame = static_cast<uint16_t>(count);
  return vud::kErrNone;
}

// Evaluated once per configuration and kept in ambient_active_, which spares PublishSample the
// channel scan on frames that need no cancellation. One channel that requires it is enough.
bool PpgSensor::IsAmbientCancellationRequired() const {
  if (!config_.settings.enable_ambient_cancellation || !config_.op.channel_contexts.has_value()) {
    return false;
  }
  for (const ops::ChannelContext& row : *config_.op.channel_contexts) {
    if (row.phase_id < kMaxPhases &&
        IsAmbientCancellationRequiredByPhase(config_.phases[row.phase_id])) {
      return true;
    }
  }
  return false;
}

// Precomputes what PublishSample adds to the samples, so the per-frame work is a plain addition.
// It reads fifo_sample_ids and must therefore run after ConfigurePhaseFifoSamples.
void PpgSensor::UpdateSampleOffsets() {
  offsets_.fill(0);
  offsets_active_ = false;
  if (!config_.op.channel_contexts.has_value()) return;
  for (const ops::ChannelContext& row : *config_.op.channel_contexts) {
    if (row.phase_id >= kMaxPhases || row.tia_id >= 4) continue;
    const PhaseConfig& phase = config_.phases[row.phase_id];
    if ((phase.tags & kPhaseTagOffsets) == 0) continue;
    // Only the first ambient phase of the channel is considered; a negative or out-of-range id
    // means an ambient offset of 0.
    const int8_t ambient_phase = row.ambient_phase_ids[0];
    int32_t ambient_offset = 0;
    if (ambient_phase >= 0 && static_cast<size_t>(ambient_phase) < kMaxPhases) {
      ambient_offset = GetPhaseTiaAmbientOffset(
          config_.phases[static_cast<size_t>(ambient_phase)].tia[row.tia_id]);
    }
    const TiaPhaseConfig& tia = phase.tia[row.tia_id];
    const int32_t o =
        clc::afe4xxx_pi_control_get_channel_offset_adc(tia.offset, ambient_offset, tia.rf_ohms);
    const int16_t signal = tia.fifo_sample_ids[1];
    if (o == 0 || signal < 0 || static_cast<uint32_t>(signal) >= kMaxPpgValues) continue;
    offsets_active_ = true;
    // Stored with the sign reversed, because the value is added later: a channel offset of 500 is
    // kept as -500. Rows that share a signal slot accumulate.
    offsets_[static_cast<size_t>(signal)] -= o;
    PW_LOG_INFO("Set sample[%d/%d/%d] offset=%d", row.phase_id, row.tia_id, signal,
                static_cast<int>(offsets_[static_cast<size_t>(signal)]));
  }
}

// Normally the latency is capped by what one batch can hold: at a 40 ms period and 10 samples per
// batch it cannot exceed 400 ms. During calibration the AACM manager sets the limit instead, and
// the client's request is ignored.
uint64_t PpgSensor::GetFifoLatencyNs(uint64_t period_ns) const {
  if (GetAacmManager().IsActive()) return GetAacmManager().GetMaxLatencyNs(period_ns);
  const uint64_t requested =
      static_cast<uint64_t>(std::max<int64_t>(latency_ns(), kLatencyLimitNs));
  return std::min<uint64_t>(period_ns * controller_.GetMaxPpgSamplesPerBatch(), requested);
}

// Rebuilds everything that depends on the FIFO layout, for both a full resume and a live update.
// Slot numbering comes first because the vector size, the offsets and the sampling configuration
// are all derived from it.
vud::VudErr PpgSensor::ConfigureFifoState() {
  vud::VudErr err = ConfigurePhaseFifoSamples();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to configure FIFO samples", static_cast<int>(err));
    return err;
  }
  ambient_active_ = IsAmbientCancellationRequired();
  if (device() != nullptr &&
      (err = device()->GetFifo().SetFifoMode(fifo_mode())) != vud::kErrNone) {
    return err;
  }
  uint32_t n = config_.fifo_samples_per_frame;
  if (fifo_mode() != 0) {
    // A nonzero mode delivers a second value with each word, so 8 samples per frame need a vector
    // of 16. fifo_samples_per_frame itself stays at 8, since the number of words does not change.
    n *= 2;
    if (n > kMaxPpgValues) {
      PW_LOG_WARN("FIFO configured to generate %u samples, capping at %u", static_cast<unsigned>(n),
                  static_cast<unsigned>(kMaxPpgValues));
      n = kMaxPpgValues;
    }
  }
  // The event FIFO is rebuilt only when the vector length differs, so an update that keeps the
  // layout size leaves it alone.
  if (n != data_vector_size_) {
    data_vector_size_ = n;
    if (fifo() != nullptr && (err = ReInitSampleFifo()) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to re-init sample FIFO", static_cast<int>(err));
    }
  }
  UpdateSampleOffsets();
  if (device() == nullptr) return vud::kErrNone;
  return SetSamplingConfig(static_cast<int64_t>(effective_period_ns_),
                           static_cast<int64_t>(GetFifoLatencyNs(effective_period_ns_)),
                           static_cast<uint8_t>(config_.fifo_samples_per_frame), 0);
}

// --- configuration -----------------------------------------------------------------------

vud::VudErr PpgSensor::LoadConfig() {
  return node() != nullptr ? LoadConfig(node()) : vud::kErrInvalidState;
}

// Reads the settings from the registry straight into config_. The chain stops at the first
// failure, and values read before it stay in place, so after an error the configuration may be a
// mix of old and new.
vud::VudErr PpgSensor::LoadConfig(vud::VudRegistryNode* node) {
  PpgSettings& s = config_.settings;
  vud::VudErr err;
  float ambient_range = s.ioffdac_ambient_range_na;
  if ((err = LoadRequiredProp<uint8_t>(node, "period_factor", s.period_factor)) != vud::kErrNone ||
      (err = LoadRequiredProp<uint8_t>(node, "led_current_range_ma", s.led_current_range_ma)) !=
          vud::kErrNone ||
      (err = LoadOptionalEnumProp<bool>(node, "enable_ambient_cancellation",
                                        s.enable_ambient_cancellation, false)) != vud::kErrNone ||
      (err = LoadOptionalEnumProp<bool>(node, "disable_deep_sleep", s.disable_deep_sleep, false)) !=
          vud::kErrNone ||
      (err = LoadOptionalEnumProp<bool>(node, "enable_led_offdac", s.enable_led_offdac, false)) !=
          vud::kErrNone ||
      (err = LoadRequiredProp<float>(node, "ioffdac_led_range_na", s.ioffdac_led_range_na)) !=
          vud::kErrNone ||
      (err = LoadRequiredProp<uint8_t>(node, "ioffdac_led_polarity", s.ioffdac_led_polarity)) !=
          vud::kErrNone ||
      (err = LoadOptionalEnumProp<bool>(node, "use_ambient_dac_for_led", s.use_ambient_dac_for_led,
                                        false)) != vud::kErrNone ||
      (err = LoadRequiredProp<float>(node, "ioffdac_ambient_range_na", ambient_range)) !=
          vud::kErrNone ||
      (err = LoadRequiredProp<uint8_t>(node, "ioffdac_ambient_polarity",
                                       s.ioffdac_ambient_polarity)) != vud::kErrNone ||
      (err = LoadOptionalEnumProp<bool>(node, "pd_disconnect", s.pd_disconnect, false)) !=
          vud::kErrNone) {
    return err;
  }
  s.ioffdac_ambient_range_na = ambient_range;
  if ((err = node->GetPropArray("pd_inputs", 5, s.pd_inputs.data())) != vud::kErrNone) {
    PW_LOG_ERROR("Failed to load %s: %d", "pd_inputs", static_cast<int>(err));
    return err;
  }
  // Copies the inputs to the signed map; pd_map must have at least as many entries as pd_inputs.
  for (size_t i = 0; i < s.pd_inputs.size(); ++i) {
    config_.pd_map[i] = static_cast<int8_t>(s.pd_inputs[i]);
  }
  if ((err = LoadOptionalEnumProp<bool>(node, "embed_analog_aacm_in_fifo",
                                        s.embed_analog_aacm_in_fifo, false)) != vud::kErrNone ||
      (err = LoadRequiredProp<uint8_t>(node, "delay_ana_acq", s.delay_ana_acq)) != vud::kErrNone ||
      (err = LoadRequiredProp<unsigned int>(node, "reconvergence_threshold",
                                            s.reconvergence_threshold)) != vud::kErrNone ||
      (err = LoadRequiredProp<unsigned int>(node, "max_sample_rate_hz", s.max_sample_rate_hz)) !=
          vud::kErrNone ||
      (err = LoadRequiredProp<unsigned int>(node, "min_sample_rate_hz", s.min_sample_rate_hz)) !=
          vud::kErrNone ||
      (err = LoadRequiredProp<uint8_t>(node, "phase_timing_mode", s.phase_timing_mode)) !=
          vud::kErrNone) {
    return err;
  }
  if (s.max_sample_rate_hz == 0 || s.min_sample_rate_hz == 0) {
    PW_LOG_ERROR("Got zero sample rate");
    return vud::kErrInvalidValue;
  }
  // Has to follow the loading of led_current_range_ma, because the LED current limits are computed
  // from it through GetMaxLedCurrentMilliamps.
  if ((err = InitializeLeds(node)) != vud::kErrNone) return err;
  refcount::reffed_ptr<vud::VudRegistryNode> dre;
  if ((err = node->FindChild("dre", &dre)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: node '%s/%s' not valid", static_cast<int>(err), node->name(), "dre");
    return err;
  }
  uint8_t scale = 1;
  if ((err = LoadOptionalEnumProp<bool>(dre.get(), "enabled", s.dre_enabled, false)) !=
          vud::kErrNone ||
      (err = LoadRequiredProp<uint8_t>(dre.get(), "threshold", s.dre_threshold)) != vud::kErrNone ||
      (err = LoadRequiredProp<uint8_t>(dre.get(), "scale_factor", scale)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), "dre");
    return err;
  }
  // The scale is a power of two (its log2 goes to the chip).
  if (scale == 0 || (scale & (scale - 1)) != 0) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(vud::kErrInvalidValue),
                 "dre/scale_factor");
    return vud::kErrInvalidValue;
  }
  s.dre_scale_factor = scale;
  return GetAacmManager().Configure(node);
}

// Fills one LED entry from its node. On failure some fields may already be overwritten, which is
// harmless to the live configuration because InitializeLeds passes in a local copy.
vud::VudErr PpgSensor::InitializeLedConfigFromRegistry(vud::VudRegistryNode* node, LedConfig& led) {
  vud::VudErr err;
  uint16_t max_current = 0;
  if ((err = LoadRequiredProp<uint8_t>(node, "led_type", led.led_type)) != vud::kErrNone ||
      (err = LoadRequiredProp<uint8_t>(node, "tx_pin", led.first_channel)) != vud::kErrNone ||
      (err = LoadRequiredProp<uint16_t>(node, "max_current", max_current)) != vud::kErrNone ||
      (err = LoadOptionalEnumProp<bool>(node, "phase_switch", led.flag, true)) != vud::kErrNone ||
      (err = LoadOptionalEnumProp<bool>(node, "enabled", led.enabled, true)) != vud::kErrNone) {
    return err;
  }
  led.max_current_ma = max_current;
  const uint16_t supported = GetMaxLedCurrentMilliamps();
  // The configured maximum is kept in max_current_ma, and the usable one is limited separately:
  // 100 mA configured with 60 supported gives 60. A supported value of 0 means the limit is
  // unknown and leaves the configured value as it is.
  led.effective_max_current_ma = supported != 0 ? std::min(max_current, supported) : max_current;
  return vud::kErrNone;
}

// Builds the whole LED table in a local array and commits it only after every child has loaded, so
// a bad node leaves the previous table and count untouched.
vud::VudErr PpgSensor::InitializeLeds(vud::VudRegistryNode* node) {
  refcount::reffed_ptr<vud::VudRegistryNode> leds;
  vud::VudErr err = node->FindChild("leds", &leds);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: node '%s/leds' not valid", static_cast<int>(err), node->name());
    return err;
  }
  uint32_t count = 0;
  for (vud::VudRegistryNode* child = leds->first_child(); child != nullptr;
       child = child->next_sibling()) {
    ++count;
  }
  // Once a table has been loaded, a reload must bring the same number of LEDs; phases refer to
  // LEDs by index into it.
  if (config_.led_count != 0 && count != config_.led_count) {
    PW_LOG_ERROR("Got unexpected LEDs count: %d", static_cast<int>(count));
    return vud::kErrInvalidArg;
  }
  if (count > config_.leds.size()) {
    PW_LOG_ERROR("Got unexpected LEDs count: %d", static_cast<int>(count));
    return vud::kErrInvalidArg;
  }
  decltype(config_.leds) next{};
  for (size_t i = 0; i < count; ++i)
    next[i] = i < config_.led_count ? config_.leds[i] : LedConfig{};
  int position = 0;
  for (vud::VudRegistryNode* child = leds->first_child(); child != nullptr;
       child = child->next_sibling(), ++position) {
    char* end = nullptr;
    const long index = std::strtol(child->name(), &end, 10);
    // The node name is the table index and must be a number throughout. With three LEDs, "2" is
    // accepted, while "3", "2a" and an empty name are refused.
    if (end == child->name() || *end != '\0' || index < 0 ||
        static_cast<uint32_t>(index) >= count) {
      PW_LOG_ERROR("err %d: Failed to load LED config[%d]", static_cast<int>(vud::kErrInvalidValue),
                   position);
      return vud::kErrInvalidValue;
    }
    LedConfig led = next[static_cast<size_t>(position)];
    if ((err = InitializeLedConfigFromRegistry(child, led)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to load LED config[%d]", static_cast<int>(err),
                   static_cast<int>(index));
      return err;
    }
    next[static_cast<size_t>(index)] = led;
  }
  config_.leds = next;
  config_.led_count = static_cast<uint8_t>(count);
  return vud::kErrNone;
}

// --- front-end notifications ---------------------------------------------------------------

vud::VudErr PpgSensor::OnPauseAfe() {
  // Every step runs even if an earlier one failed, so the sensor always ends up stopped and
  // cleared; the first error is the one returned.
  vud::VudErr err = Sensor::OnPauseAfe();
  vud::VudErr e = FlushSampleEventFifo();
  if (err == vud::kErrNone) err = e;
  e = controller_.Stop();
  if (err == vud::kErrNone) err = e;
  loader_.Reset();
  // Drops the layout so that nothing from the old operation survives. OnPreResetAfe then fails
  // unless new phases have been generated by that point.
  config_.phase_count = 0;
  config_.fifo_samples_per_frame = 0;
  config_.active_phase_mask = 0;
  config_.settings.fifo_mode = 0;
  effective_period_ns_ = 0;
  if (device() != nullptr) device()->sampling_registry().set_enforced_sampling_period_ns(0);
  return err;
}

// Prepares phases and timing for the coming restart. A partly filled frame is given back to the
// cache first, since its missing words will not arrive after the reset.
vud::VudErr PpgSensor::OnPreResetAfe() {
  frame_index_.store(0);
  if (cache::PpgInternalSample* frame = current_.exchange(nullptr)) samples_->DiscardSample(*frame);
  vud::VudErr err;
  // While AACM calibration is active the operation is not loaded, so the phases must already be in
  // config_; the phase_count check below applies to both cases.
  if (!GetAacmManager().IsActive()) {
    const ops::OperationExecutionContext* context =
        operations_ != nullptr && operations_->HasCurrentOperation() ? &operations_->active()
                                                                     : nullptr;
    // The phases are loaded before the controller starts on the same context, so a failed load
    // never leaves a controller running for it. low_ctr is false when no algorithm exists yet.
    if (context != nullptr) {
      const bool low_ctr =
          controller_.HasClcAlgorithm() && controller_.GetClcAlgorithm().IsLowCtr();
      if ((err = loader_.Load(*context, low_ctr)) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to load the op", static_cast<int>(err));
        return err;
      }
      if ((err = controller_.Start(*context)) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to start CLC", static_cast<int>(err));
        return err;
      }
    }
  }
  if (config_.phase_count == 0) {
    PW_LOG_ERROR("CLC has no phases generated");
    return vud::kErrInvalidArg;
  }
  int64_t period = GetEffectiveSamplingPeriodNs(period_ns());
  if (device() != nullptr && (device()->GetActiveAcquisitionState().effective_sensors() &
                              SensorBit(SensorType::kEcg)) != 0) {
    period = kEcgPpgPeriodNs;
  }
  // Keeps the full period, not the shorter frame period computed below; ConfigureFifoState passes
  // it on for sampling and latency.
  effective_period_ns_ = static_cast<uint64_t>(period);
  // A period longer than the chip's frame counter holds runs as several
  // shorter frames, each with its PPG words: the samples come one frame
  // apart, and the controller and the sample reporting are told so.
  const uint32_t frames =
      device() != nullptr ? device()->GetActiveAcquisitionState().GetFramesPerPeriod(period) : 1;
  const int64_t frame_period = period / static_cast<int64_t>(frames);
  // A 40 ms period split into 2 frames sets a hardware period of 20 ms. With a single frame the
  // value is 0, meaning there is no separate hardware period.
  set_hw_period_ns(frames > 1 ? frame_period : 0);
  if (controller_.started()) {
    controller_.GetClcAlgorithm().SetPpgEffectiveSamplingPeriodNs(frame_period);
  }
  return vud::kErrNone;
}

vud::VudErr PpgSensor::OnResumeAfe() {
  vud::VudErr err = Sensor::OnResumeAfe();
  if (err != vud::kErrNone) return err;
  // Set to normal first and switched to calibration only at the end, so an error on the way does
  // not leave frames routed to the calibration path.
  processing_ = Processing::kProcess;
  // Must precede ConfigureFifoState, which picks its latency according to whether calibration is
  // active.
  if ((err = GetAacmManager().Calibrate()) != vud::kErrNone) return err;
  if ((err = ConfigureFifoState()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to configure FIFO state", static_cast<int>(err));
    return err;
  }
  if ((err = ConfigureSensor()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to configure sensor", static_cast<int>(err));
    return err;
  }
  // Calibration runs with PPG as the only effective sensor, and no config event is sent, so
  // clients are not told of temporary calibration settings.
  if (GetAacmManager().IsActive()) {
    if (device() != nullptr) {
      device()->GetActiveAcquisitionState().SetEffectiveSensorMask(SensorBit(SensorType::kPpg));
    }
    processing_ = Processing::kCalibration;
    return vud::kErrNone;
  }
  if ((err = DispatchPpgConfigEvent()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to dispatch config", static_cast<int>(err));
  }
  return err;
}

// Applies a changed channel mask to a running operation without a reset. The controller is flushed
// before the phases change, so samples taken under the old layout are not processed under the new
// one, and the algorithm is updated after the loader has adjusted those phases.
vud::VudErr PpgSensor::OnLiveUpdateAfe() {
  vud::VudErr err = controller_.Flush();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to flush CLC", static_cast<int>(err));
    return err;
  }
  if (operations_ == nullptr || !operations_->HasCurrentOperation()) return vud::kErrInvalidState;
  if ((err = loader_.Update(operations_->active().channel_mask)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to update the op", static_cast<int>(err));
    return err;
  }
  if ((err = controller_.GetClcAlgorithm().Update(operations_->active())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to update CLC", static_cast<int>(err));
    return err;
  }
  // Only the index goes back to 0. A frame already held in current_ is kept and refilled from the
  // next start word, so words of the old and new layout are not mixed.
  frame_index_.store(0);
  if ((err = ConfigureFifoState()) != vud::kErrNone) return err;
  return DispatchPpgConfigEvent();
}

// Reloads the registry settings before calibrating. The callback returns nothing, so a failure is
// only logged.
void PpgSensor::OnAacmCalibrationStart() {
  PW_LOG_INFO("On AACM calibration start");
  const vud::VudErr err = LoadConfig();
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to load config: %d", static_cast<int>(err));
}

void PpgSensor::OnAacmCalibrationStageCompleted() {
  if (device() == nullptr) return;
  // Update needs somewhere to list the phases it changed; the list is not used here.
  pw::InlineQueue<uint8_t, kMaxPhases> changed;
  const vud::VudErr err = device()->GetPhaseManager().Update(changed);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to update phases: %d", static_cast<int>(err));
}

void PpgSensor::OnAacmCalibrationStop() {
  PW_LOG_INFO("On AACM calibration stop");
  const vud::VudErr err = ReloadConfig();
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to reload config: %d", static_cast<int>(err));
}

}  // namespace vek::sensors::afe::ti
