#define PW_LOG_MODULE_NAME "RdlLogPpg"

#include <algorithm>

#include "pw_log/log.h"
#include "pw_metric/metric.h"
#include "vek/sensors/logging/loggers.h"

namespace vek::sensors::logging {
namespace {

using vek::servers::sensors::common::rdl::GetRdlMetricGroup;

struct PpgMetrics {
  pw::metric::TypedMetric<uint32_t> disabled_starts{"ppg_disabled_starts", 0u, GetRdlMetricGroup()};
  pw::metric::TypedMetric<uint32_t> cfg_blobs{"ppg_cfg_blobs", 0u, GetRdlMetricGroup()};
  pw::metric::TypedMetric<uint32_t> phase_cfg_blobs{"phase_cfg_blobs", 0u, GetRdlMetricGroup()};
  pw::metric::TypedMetric<uint32_t> phase_tia_blobs{"phase_tia_blobs", 0u, GetRdlMetricGroup()};
  pw::metric::TypedMetric<uint32_t> led_cfg_blobs{"led_cfg_blobs", 0u, GetRdlMetricGroup()};
  pw::metric::TypedMetric<uint32_t> sample_blobs{"ppg_sample_blobs", 0u, GetRdlMetricGroup()};
};

PpgMetrics& Metrics() {
  static PpgMetrics metrics;
  return metrics;
}

constexpr int64_t kPeriodNs = 40'000'000;
constexpr size_t kMaxFifoValues = 384;

}  // namespace

PpgSensorLogger::PpgSensorLogger(rdl::LogStream& stream, uint32_t priority)
    : PrioritySensorLogger(stream, "ppg", priority),
      config_blob_(stream, priority),
      phase_blob_(stream, priority),
      tia_blob_(stream, priority),
      led_blob_(stream, priority),
      channel_blob_(stream, priority),
      fifo_blob_(stream, priority),
      extra_blob_(stream, priority),
      blob_list_{&config_blob_,  &phase_blob_, &tia_blob_,  &led_blob_,
                 &channel_blob_, &fifo_blob_,  &extra_blob_},
      ppg_client_(
          [this](afe::PpgClient::Iterator* it) {
            for (const vud::VudSampleEventNew* s = it->GetNext(); s != nullptr; s = it->GetNext()) {
              OnPpgSample(*s);
            }
          },
          [this](const afe::ti::PpgConfig& config) { OnPpgConfigChange(config); }, priority),
      controller_client_(nullptr, priority) {
  Metrics();
}

vud::VudErr PpgSensorLogger::Init(vud::VudWorker* worker) {
  vud::VudErr err = ppg_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init ppg client", static_cast<int>(err));
    return err;
  }
  err = controller_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init ppg controller client", static_cast<int>(err));
    return err;
  }
  return SensorLogger::Init(worker);
}

void PpgSensorLogger::OnPpgConfigChange(const afe::ti::PpgConfig& config) {
  config_ = config;
  config_changed_ = true;
  PW_LOG_INFO("PPG Config Updated (enabled=%u)", this->config().mode != 0 ? 1u : 0u);
}

void PpgSensorLogger::SetLeds(bool on) {
  static constexpr afe::LedChannel kChannels[] = {{0, afe::ti::ops::kChannelMaskBits},
                                                  {1, afe::ti::ops::kChannelMaskBits},
                                                  {2, afe::ti::ops::kChannelMaskBits},
                                                  {3, afe::ti::ops::kChannelMaskBits}};
  const vud::VudErr err = ppg_client_.SetLedChannels(1, on ? kChannels : nullptr, on ? 4 : 0);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed set LED channels: %d", static_cast<int>(err));
}

vud::VudErr PpgSensorLogger::StartClients() {
  PW_LOG_INFO("Starting PPG Clients");
  SetLeds(true);
  const int64_t period = GetSampleIntervalNs(kPeriodNs);
  vud::VudErr err = StartClient(controller_client_, MakeClientConfig(period, 0, 2, false));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Bad PPG Controller Client start", static_cast<int>(err));
    return err;
  }
  err = StartClient(ppg_client_, MakeClientConfig(period, 0, 1, false));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Bad PPG Sample Client start", static_cast<int>(err));
    return err;
  }
  for (CustomRdlBlob* blob : blob_list_) blob->Enable(true);
  last_op_id_ = afe::kNoOperation;
  config_changed_ = true;
  return vud::kErrNone;
}

vud::VudErr PpgSensorLogger::StopClients() {
  PW_LOG_INFO("Stopping PPG Clients");
  vud::VudErr err = StopClient(ppg_client_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: PPG Client stop err", static_cast<int>(err));
    return err;
  }
  err = StopClient(controller_client_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: PPG Controller Client stop err", static_cast<int>(err));
    return err;
  }
  SetLeds(false);
  for (CustomRdlBlob* blob : blob_list_) blob->Enable(false);
  return vud::kErrNone;
}

void PpgSensorLogger::Reset() {
  PW_LOG_INFO("Resetting PPG Config state");
  for (CustomRdlBlob* blob : blob_list_) blob->Reset();
}

void PpgSensorLogger::OnPpgSample(const vud::VudSampleEventNew& sample) {
  if (config().mode == 0) {
    PW_LOG_WARN("PPG Logger Started but not enabled?");
    Metrics().disabled_starts.Increment();
    return;
  }
  if (!config_.has_value()) return;
  const afe::ti::PpgConfig& cfg = *config_;
  const uint64_t t = sample.timestamp_ns;
  if (config_changed_) {
    config_blob_.Push(t, cfg);
    Metrics().cfg_blobs.Increment();
    const size_t phases = std::min<size_t>(cfg.phase_count, cfg.phases.size());
    size_t cursor = 0;
    for (size_t p = 0; p < phases; ++p) {
      const afe::ti::clc::ClcPhaseContext* clc = nullptr;
      if (cursor < cfg.op.clc_phase_context_count &&
          cfg.op.clc_phase_contexts[cursor].led_phase_id == p) {
        clc = &cfg.op.clc_phase_contexts[cursor++];
      }
      phase_blob_.Push(t, static_cast<uint8_t>(p), cfg.phases[p], clc);
      Metrics().phase_cfg_blobs.Increment();
      for (uint8_t slot = 0; slot < 4; ++slot) {
        tia_blob_.Push(t, static_cast<uint8_t>(p), slot, cfg.phases[p].tia[slot]);
        Metrics().phase_tia_blobs.Increment();
      }
    }
    const size_t leds = std::min<size_t>(cfg.led_count, cfg.leds.size());
    for (size_t l = 0; l < leds; ++l) {
      led_blob_.Push(t, static_cast<uint8_t>(l), cfg.leds[l]);
      Metrics().led_cfg_blobs.Increment();
    }
    config_changed_ = false;
    const afe::OperationId op = cfg.op.id.value_or(afe::kNoOperation);
    if (op != last_op_id_) {
      if (!cfg.op.channel_contexts.has_value() || cfg.op.channel_contexts->empty()) {
        PW_LOG_WARN("No channel contexts");
      } else {
        const auto& channels = *cfg.op.channel_contexts;
        for (size_t c = 0; c < channels.size(); ++c) {
          channel_blob_.Push(t, static_cast<uint8_t>(c), channels[c]);
        }
      }
      last_op_id_ = op;
    }
  }
  const size_t n =
      std::min<size_t>(std::min<size_t>(cfg.fifo_samples_per_frame, kMaxFifoValues), sample.count);
  fifo_blob_.Push(t, sample.values, n);
  Metrics().sample_blobs.Increment();
  if (cfg.settings.fifo_mode != 0 && sample.count > n) {
    extra_blob_.Push(t, sample.values + n, std::min<size_t>(n, sample.count - n));
  }
}

PpgControllerLogger::PpgControllerLogger(rdl::LogStream& stream, uint32_t priority)
    : PrioritySensorLogger(stream, "ppg", priority),
      blob_(stream, priority),
      controller_client_(
          [this](afe::PpgControllerClient::Iterator* it) {
            for (const afe::ti::PpgControllerSample* s = it->GetNext(); s != nullptr;
                 s = it->GetNext()) {
              OnControllerSample(*s);
            }
          },
          priority),
      ppg_client_(nullptr, nullptr, priority) {}

vud::VudErr PpgControllerLogger::Init(vud::VudWorker* worker) {
  vud::VudErr err = ppg_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init ppg client", static_cast<int>(err));
    return err;
  }
  err = controller_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init ppg controller client", static_cast<int>(err));
    return err;
  }
  return SensorLogger::Init(worker);
}

vud::VudErr PpgControllerLogger::StartClients() {
  PW_LOG_INFO("Start Client");
  const int64_t period = GetSampleIntervalNs(kPeriodNs);
  vud::VudErr err = StartClient(controller_client_, MakeClientConfig(period, 0, 2, false));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Bad PPG Controller Client start", static_cast<int>(err));
    return err;
  }
  err = StartClient(ppg_client_, MakeClientConfig(period, 200'000'000, 1, true));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Bad PPG Client start", static_cast<int>(err));
    return err;
  }
  blob_.Enable(true);
  return vud::kErrNone;
}

vud::VudErr PpgControllerLogger::StopClients() {
  PW_LOG_INFO("Stop Client");
  vud::VudErr err = StopClient(controller_client_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: PPG Controller Client stop err", static_cast<int>(err));
    return err;
  }
  err = StopClient(ppg_client_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: PPG Client stop err", static_cast<int>(err));
    return err;
  }
  blob_.Enable(false);
  return vud::kErrNone;
}

void PpgControllerLogger::OnControllerSample(const afe::ti::PpgControllerSample& sample) {
  ppg_client_.SetControllerSample(sample);
  const float phase_value = sample.values[0];
  const uint32_t phase_id = phase_value > 0.0f ? static_cast<uint32_t>(phase_value) : 0;
  const afe::ti::PhaseConfig* phase = nullptr;
  const vud::VudErr err = ppg_client_.GetPhaseConfig(phase_id, &phase);
  if (err != vud::kErrNone || phase == nullptr) {
    PW_LOG_ERROR("Bad Phase Get: %u", static_cast<unsigned>(err));
    return;
  }
  blob_.Push(sample.timestamp_ns, static_cast<uint8_t>(phase_id), *phase);
}

}  // namespace vek::sensors::logging
