#include "vud/vud_sensor.h"

#include <cstring>
#include <new>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud/vud_debug.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_registry.h"
#include "vud/vud_sample_fifo.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor_mgr.h"
#include "vud_ref.h"

namespace vud {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000ull;

uint64_t RateHz(uint64_t period_ns) {
  if (period_ns == 0) return 0;
  return period_ns > kNsPerSecond ? 1 : kNsPerSecond / period_ns;
}

struct SamplesWork {
  VudSensor* sensor;
  uint64_t time_ns;
};

}  // namespace

// --- sampling-changed event --------------------------------------------------

void VudSensorSamplingEvent::DispatchSamplingChangedEvent(VudSensor* sensor, uint64_t period_ns,
                                                          uint64_t latency_ns, bool active) {
  VudEventType* type = sensor->sampling_event_type();
  if (type == nullptr) return;
  auto* event = new (kVudHeapMain) VudSensorSamplingEvent();
  if (event == nullptr) {
    PW_LOG_ERROR("Failed to create a sensor sampling event.");
    return;
  }
  refcount::reffed_ptr<VudEvent> ref = refcount::AdoptRef<VudEvent>(event);
  event->sensor_.reset(sensor);
  event->period_ns_ = period_ns;
  event->latency_ns_ = latency_ns;
  event->active_ = active;
  type->Dispatch(event);
}

// --- construction and lifecycle ----------------------------------------------

VudSensor::VudSensor(const VudUuid* uuid) : VudServer(uuid), mgr_entry_(this) {}
VudSensor::VudSensor(uint32_t handle) : VudServer(handle), mgr_entry_(this) {}

VudSensor::~VudSensor() {
  SampleFifoDeinit();
  // Reporters still listed point back at this sensor: release them.
  while (!reporters_.empty()) {
    VudSampleReporter* r = VudSampleReporter::FromEntry(reporters_.head());
    reporters_.Remove(&r->list_entry());
    r->Detach();
    r->Unref();
  }
  pending_flushes_.clear();
  VudFree(name_copy_);
}

void VudSensor::Deinit() {
  // A sensor leaves the manager (its rows, its server, the list) with its
  // Init's work.
  if (mgr_entry_.list() != nullptr || stat_row_ || latency_row_) VudSensorMgr::RemoveSensor(this);
  TransformDeinit();
  StopSampleTimer();
  sample_timer_ = nullptr;
  node_ = nullptr;
  sampling_event_type_ = nullptr;
  interp_last_.Deinit();
  interp_last_valid_ = false;
  VudServer::Deinit();
}

VudErr VudSensor::Init(VudRegistryNode* node) {
  node_.reset(node);
  sampling_event_type_.reset(VudEventType::Create(kVudHeapMain), refcount::kAdoptRef);
  if (!sampling_event_type_) {
    PW_LOG_ERROR("Failed to create sensor sampling event type for sensor \"%s\".", name());
    return kErrNoMem;
  }
  if (resolution != 0) requantization_step = resolution * 0.125f;
  if (node != nullptr) {
    VudRegistryPropValue value;
    VudErr err = node->GetPropValue("name", &value);
    if (err == kErrNone && value.Get() != nullptr) {
      const size_t n = std::strlen(value.Get()) + 1;
      char* copy = static_cast<char*>(VudAlloc(kVudHeapMain, static_cast<uint32_t>(n)));
      if (copy == nullptr) {
        PW_LOG_ERROR("Failed to allocate sensor name %d.", static_cast<int>(n));
        return kErrNoMem;
      }
      std::memcpy(copy, value.Get(), n);
      VudFree(name_copy_);
      name_copy_ = copy;
      set_name(name_copy_);
    } else if (err != kErrNone && err != kErrNotFound) {
      return err;
    }
    unsigned int hide = 0;
    err = node->GetPropValue("hidden", &hide);
    if (err == kErrNone) {
      hidden = hide != 0;
      if (hidden) PW_LOG_INFO("%s is hidden.", name());
    } else if (err != kErrNotFound) {
      return err;
    }
  }
  std::strncpy(stat_.name, name(), sizeof(stat_.name) - 1);
  std::strncpy(latency_stat_.name, name(), sizeof(latency_stat_.name) - 1);
  VudErr xf_err = TransformInit();
  if (xf_err != kErrNone) return xf_err;
  const uint32_t cap = GetMaxDataVectorSize();
  VudErr err = current_.Init(kVudHeapMain, cap);
  if (err == kErrNone) err = last_sample_.Init(kVudHeapMain, cap);
  if (err == kErrNone) err = last_injected_.Init(kVudHeapMain, cap);
  return err;
}

void VudSensor::UpdateSampleLatencyStat(std::atomic<uint64_t>* column, uint64_t start_ns) {
  const uint64_t now = VudGetCurrentTimeNs();
  VudStatStoreMax(column, now > start_ns ? now - start_ns : uint64_t{0});
}

// --- requests ----------------------------------------------------------------

VudErr VudSensor::ProcessReq(VudServerReq* req) {
  switch (req->GetReqType()) {
    case kVudReqSensorInfo:
      return ProcessSensorInfoReq(req);
    case kVudReqStartSampling:
      return ProcessStartSamplingReq(req);
    case kVudReqStopSampling:
      return ProcessStopSamplingReq(req);
    case kVudReqReconfigSampling:
      return ProcessReconfigSamplingReq(req);
    case kVudReqFlush:
      return ProcessFlushSamplesReq(req);
    case kVudReqSelfTest:
      return ProcessSelfTestReq(req);
    case kVudReqUsbChargingCurrent:
      return ProcessUsbChargingCurrentReq(req);
    case kVudReqSetSampleTransform:
      return ProcessSetSampleTransformReq(req);
    case kVudReqClearSampleTransform:
      return ProcessClrSampleTransformReq(req);
    case kVudReqGetSampleTransform:
      return ProcessGetSampleTransformReq(req);
    case kVudReqStartDataInjection:
      return ProcessStartDataInjectionReq(req);
    case kVudReqStopDataInjection:
      return ProcessStopDataInjectionReq(req);
    case kVudReqDataInjection:
      return ProcessDataInjectionReq(req);
    case kVudReqDataInjectionStatus:
      return ProcessDataInjectionStatusReq(req);
    case kVudReqDataInjectionRepeated:
      return ProcessDataInjectionRepeatedReq(req);
    default:
      return VudServer::ProcessReq(req);
  }
}

VudErr VudSensor::SendEmptyResp(VudServerReq* req, bool non_wake_up) {
  // An answer without data carries no response type.
  VudServerResp resp;
  resp.SetReqId(req->GetReqId());
  // The flag only steers delivery; it is not part of the message bytes.
  VudTxMsg* msg = resp.GetMsg();
  msg->SetNonWakeUp(non_wake_up);
  return SendMsg(req->transport(), msg);
}

VudErr VudSensor::ProcessSensorInfoReq(VudServerReq* req) {
  const uint32_t capacity = VudSampleEventFifoMgr::GetSensorCapacity(this);
  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  const char* n = name();
  auto name_v = fbb.CreateVector(reinterpret_cast<const uint8_t*>(n), std::strlen(n) + 1);
  auto vendor_v =
      fbb.CreateVector(reinterpret_cast<const int8_t*>(vendor), std::strlen(vendor) + 1);
  VudString path;
  if (node_) {
    VudErr err = VudRegistryMgr::GetNodePath(node_.get(), &path);
    if (err != kErrNone) return err;
  }
  const char* p = path.c_str() != nullptr ? path.c_str() : "";
  auto path_v = fbb.CreateVector(reinterpret_cast<const int8_t*>(p), std::strlen(p) + 1);
  VudMsgSensorInfoRespBuilder b(fbb);
  b.add_name(name_v);
  b.add_vendor(vendor_v);
  b.add_reg_path(path_v);
  b.add_type(type);
  b.add_max_range(max_range);
  b.add_min_delay_ns(GetMinDelayNs(VudSensorMgr::GetMinMinDelayNs()));
  b.add_unrestricted_min_delay_ns(GetMinDelayNs(0));
  b.add_fifo_reserved_event_count(capacity);
  b.add_fifo_max_event_count(capacity);
  b.add_max_delay_ns(max_delay_ns);
  b.add_src_supported(src_supported);
  b.add_resolution(resolution);
  b.add_priority(static_cast<uint32_t>(priority));
  b.add_hidden(hidden);
  fbb.Finish(b.Finish());
  VudServerResp resp;
  resp.SetRespType(kVudReqSensorInfo);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

VudErr VudSensor::ProcessSelfTestReq(VudServerReq* req) {
  PW_LOG_INFO("Received self test request for %s.", name());
  bool passed = false;
  VudErr err = RunSelfTest(&passed);
  if (err != kErrNone) return err;
  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  fbb.Finish(CreateVudMsgSelfTestResp(fbb, passed));
  VudServerResp resp;
  resp.SetRespType(kVudReqSelfTest);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

VudErr VudSensor::ProcessUsbChargingCurrentReq(VudServerReq* req) {
  const VudMsgUsbChargingCurrent* msg = nullptr;
  if (req->GetMsgReq(&msg) == kErrNone) {
    OnChargingCurrentUpdate(msg->current(), msg->charging_type(), msg->charging_method());
  }
  return SendEmptyResp(req);
}

VudErr VudSensor::ProcessStartSamplingReq(VudServerReq* req) {
  const VudMsgStartSamplingReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get start sampling request message. %d", static_cast<int>(err));
    return err;
  }
  LogStartSamplingRequest(2);
  refcount::reffed_ptr<VudSampleReporter> r;
  VudSampleReporter* existing =
      msg->sampling_id() != 0 ? VudSampleReporter::FindReporter(reporters_, msg->sampling_id())
                              : nullptr;
  if (existing != nullptr) {
    r.reset(existing);
    err = ReconfigSampleReporter(existing, msg);
    if (err != kErrNone) return err;
  } else {
    err = VudSampleReporter::CreateReporter(this, req, &r);
    if (err == kErrNone) err = AddSampleReporter(r.get());
    if (err != kErrNone) {
      if (r) (void)RemoveSampleReporter(r.get());
      return err;
    }
  }
  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  fbb.Finish(CreateVudMsgStartSamplingResp(fbb, r->sampling_id()));
  VudServerResp resp;
  resp.SetRespType(kVudReqStartSampling);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  err = SendResp(req, &resp);
  if (err != kErrNone) {
    (void)RemoveSampleReporter(r.get());
    return err;
  }
  if (VudDebugTable* debug = VudDebugMgr::GetTable()) {
    debug->AddEvent(VudDebugConfigSamplingEvent(type, r->sampling_id(), VudGetCurrentTimeNs(),
                                                static_cast<uint64_t>(r->period_ns()),
                                                static_cast<uint64_t>(r->latency_ns())));
  }
  return kErrNone;
}

VudErr VudSensor::ProcessStopSamplingReq(VudServerReq* req) {
  const VudMsgStopSamplingReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get stop sampling request message. %d", static_cast<int>(err));
    return err;
  }
  VudSampleReporter* r = VudSampleReporter::FindReporter(reporters_, msg->sampling_id());
  if (r == nullptr) {
    PW_LOG_WARN("Sampling configuration %u not found.", static_cast<unsigned>(msg->sampling_id()));
    return kErrNotFound;
  }
  LogStopSamplingRequest(2);
  if (VudDebugTable* debug = VudDebugMgr::GetTable()) {
    debug->AddEvent(VudDebugStopSamplingEvent(type, r->sampling_id(), VudGetCurrentTimeNs()));
  }
  auto keep = RefOf<VudSampleReporter>(r);
  err = RemoveSampleReporter(r);
  if (err != kErrNone) return err;
  return SendEmptyResp(req);
}

VudErr VudSensor::ProcessReconfigSamplingReq(VudServerReq* req) {
  PW_LOG_INFO("Received reconfig sampling request for %s.", name());
  const VudMsgReconfigSamplingReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) return err;
  VudSampleReporter* r = VudSampleReporter::FindReporter(reporters_, msg->sampling_id());
  if (r == nullptr) {
    PW_LOG_WARN("Sampling configuration %u not found.", static_cast<unsigned>(msg->sampling_id()));
    return kErrNotFound;
  }
  err = r->Reconfig(msg);
  if (err == kErrNone) err = UpdateSampling();
  if (err != kErrNone) return err;
  err = SendEmptyResp(req);
  if (VudDebugTable* debug = VudDebugMgr::GetTable()) {
    debug->AddEvent(VudDebugConfigSamplingEvent(type, r->sampling_id(), VudGetCurrentTimeNs(),
                                                static_cast<uint64_t>(r->period_ns()),
                                                static_cast<uint64_t>(r->latency_ns())));
  }
  return err;
}

VudErr VudSensor::ProcessFlushSamplesReq(VudServerReq* req) {
  const VudMsgFlushReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get flush request message. err=%d", static_cast<int>(err));
    return err;
  }
  VudFlushRequest flush;
  flush.req.reset(req);
  flush.non_wake_up = true;
  flush.client_id = msg->client_id();
  for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
    VudSampleReporter* r = VudSampleReporter::FromEntry(e);
    if (r->transport() != req->transport()) continue;
    if (!r->non_wake_up()) flush.non_wake_up = false;
    r->set_flush_requested(true);
    r->consumer().set_flush_target(true);
  }
  err = pending_flushes_.push_back(flush);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to queue flush request on sensor, err = %d", static_cast<int>(err));
    return err;
  }
  if (period_ns_ != 0 && fifo_) {
    StartBatch();
    (void)FlushHwFifo();
    EndBatch();
    refcount::reffed_ptr<VudSampleEventFifo> f = fifo_;
    f->set_flush_in_progress(true);
    f->Flush(false);
  } else {
    OnFifoFlushComplete();
  }
  return kErrNone;
}

void VudSensor::OnFifoFlushComplete() {
  if (pending_flushes_.empty()) return;
  if (fifo_ && fifo_->flush_in_progress()) return;
  // Answer in order; new flushes arriving meanwhile wait for the next pass.
  VudVector<VudFlushRequest> done;
  for (VudFlushRequest& f : pending_flushes_) (void)done.push_back(f);
  pending_flushes_.clear();
  for (VudFlushRequest& f : done) {
    (void)SendEmptyResp(f.req.get(), f.non_wake_up);
  }
  for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
    VudSampleReporter::FromEntry(e)->set_flush_requested(false);
  }
}

// --- virtual defaults --------------------------------------------------------

int64_t VudSensor::GetMinDelayNs(int64_t floor) {
  return floor > min_delay_ns ? floor : min_delay_ns;
}

VudErr VudSensor::CreateContinuousSampleReporter(refcount::reffed_ptr<VudSampleReporter>* out) {
  out->reset(new (kVudHeapMain) VudContinuousSampleReporter(), refcount::kAdoptRef);
  return *out ? kErrNone : kErrNoMem;
}
VudErr VudSensor::CreateSrcSampleReporter(refcount::reffed_ptr<VudSampleReporter>* out) {
  out->reset(new (kVudHeapMain) VudSrcSampleReporter(), refcount::kAdoptRef);
  return *out ? kErrNone : kErrNoMem;
}
VudErr VudSensor::CreateOnChangeSampleReporter(refcount::reffed_ptr<VudSampleReporter>* out) {
  out->reset(new (kVudHeapMain) VudOnChangeSampleReporter(), refcount::kAdoptRef);
  return *out ? kErrNone : kErrNoMem;
}
VudErr VudSensor::CreateOneShotSampleReporter(refcount::reffed_ptr<VudSampleReporter>* out) {
  out->reset(new (kVudHeapMain) VudOneShotSampleReporter(), refcount::kAdoptRef);
  return *out ? kErrNone : kErrNoMem;
}

VudErr VudSensor::ApplyConfig() {
  VudErr err = StopSampling();
  if (active_) {
    VudErr start = StartSampling();
    if (err == kErrNone) err = start;
  }
  return err;
}

void VudSensor::OnChargingCurrentUpdate(int64_t current, int32_t type, int32_t method) {
  (void)current;
  (void)type;
  (void)method;
  PW_LOG_DEBUG("Charging current update ignored.");
}

VudErr VudSensor::RunSelfTest(bool* passed) {
  (void)passed;
  return kErrNotSupported;
}

void VudSensor::LogStartSamplingRequest(int level) {
  (void)level;
  PW_LOG_INFO("Received start sampling request for %s (active:%zu).", name(),
              static_cast<size_t>(GetNumOfActiveSampleReporters() + 1));
}

void VudSensor::LogStopSamplingRequest(int level) {
  (void)level;
  const uint32_t n = GetNumOfActiveSampleReporters();
  PW_LOG_INFO("Received stop sampling request for %s (active:%zu).", name(),
              static_cast<size_t>(n == 0 ? 0 : n - 1));
}

uint32_t VudSensor::GetNumOfActiveSampleReporters() {
  uint32_t n = 0;
  for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
    if (!VudSampleReporter::FromEntry(e)->passive()) ++n;
  }
  return n;
}

// --- sampling control --------------------------------------------------------

VudErr VudSensor::AddSampleReporter(VudSampleReporter* r) {
  if (injection_active) r->SetInjecting(true);
  r->AddRef();
  r->list_entry().set_owner(r);
  reporters_.Add(&r->list_entry());
  VudErr err = r->Attach();
  r->set_attach_time_ns(VudGetCurrentTimeNs());
  if (err == kErrNone) err = UpdateSampling();
  r->set_start_time_ns(VudGetCurrentTimeNs());
  return err;
}

VudErr VudSensor::RemoveSampleReporter(VudSampleReporter* r) {
  auto keep = RefOf<VudSampleReporter>(r);
  r->SetSampleFifo(nullptr);
  if (r->list_entry().list() == &reporters_) {
    reporters_.Remove(&r->list_entry());
    r->Detach();
    // Removed from inside a sample handed to it: the hand-over releases it.
    if (!r->consumer().KeepReleaseForHandOver()) r->Unref();
  }
  return UpdateSampling();
}

VudErr VudSensor::ReconfigSampleReporter(VudSampleReporter* r, const VudMsgStartSamplingReq* msg) {
  VudErr err = r->Reconfig(msg);
  if (err != kErrNone) return err;
  return UpdateSampling();
}

VudErr VudSensor::UpdateSampling() {
  VudAutoHighPowerMemoryVote vote;
  bool any_active = false;
  for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
    if (!VudSampleReporter::FromEntry(e)->passive()) any_active = true;
  }
  int64_t new_period = 0;
  int64_t new_latency = 0;
  int64_t lmin = 0;
  uint8_t mode = kVudReportingModeNone;
  if (!any_active) {
    has_latency_ = false;
    StopTempCompSampling();
  } else {
    int64_t p = INT64_MAX;
    int64_t b = INT64_MAX;
    lmin = INT64_MAX;
    bool modes[4] = {};
    for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
      VudSampleReporter* r = VudSampleReporter::FromEntry(e);
      if (r->period_ns() < p) p = r->period_ns();
      if (r->latency_ns() < lmin) lmin = r->latency_ns();
      const int64_t m = r->period_ns() > r->latency_ns() ? r->period_ns() : r->latency_ns();
      if (m < b) b = m;
      if (r->reporting_mode() < 4) modes[r->reporting_mode()] = true;
    }
    new_latency = p < b ? b : 0;
    int64_t floor = GetMinDelayNs(0);
    if (floor < 1) floor = 1;
    new_period = p > floor ? p : floor;
    if (max_delay_ns > 0 && new_period > max_delay_ns) new_period = max_delay_ns;
    VudErr tc = StartTempCompSampling();
    if (tc != kErrNone) {
      PW_LOG_ERROR("Failed to start temperature compensation sampling for %s, err = %d", name(),
                   static_cast<int>(tc));
    }
    mode = modes[kVudReportingModeContinuous] ? kVudReportingModeContinuous
           : modes[kVudReportingModeOnChange] ? kVudReportingModeOnChange
           : modes[kVudReportingModeOneShot]  ? kVudReportingModeOneShot
                                              : kVudReportingModeNone;
  }
  reporting_mode_ = mode;

  if (new_period >= 1) {
    VudErr err = SampleFifoInit();
    if (err != kErrNone) return err;
  } else if (!keep_fifo_when_idle) {
    SampleFifoDeinit();
  }

  if (new_period != period_ns_ || new_latency != latency_ns_ || config_dirty_) {
    if (new_period != period_ns_) {
      interp_last_valid_ = false;
    }
    period_ns_ = new_period;
    latency_ns_ = new_latency;
    stat_.period_ns = static_cast<uint64_t>(new_period);
    stat_.max_latency_ns = static_cast<uint64_t>(new_latency);
    const bool was_active = active_;
    active_ = new_period > 0;
    if (active_ && !was_active) stat_.last_enable = VudGetCurrentTimeNs();
    VudErr err = ApplyConfig();
    if (err != kErrNone) {
      // The hardware may be half configured: the next merge applies again
      // even when the settings do not change.
      config_dirty_ = true;
      PW_LOG_ERROR("Failed to apply the sampling configuration of %s, err = %d", name(),
                   static_cast<int>(err));
      return err;
    }
    config_dirty_ = false;
    has_latency_ = lmin != 0;
    const int64_t eff = effective_period_ns();
    stat_.hw_period_ns = static_cast<uint64_t>(hw_period_ns_);
    batching_ = eff > 0 && latency_ns_ / 2 >= eff;  // latency >= 2 x period, without overflow
    UpdateActivityRates();
    VudSensorSamplingEvent::DispatchSamplingChangedEvent(
        this, static_cast<uint64_t>(eff), static_cast<uint64_t>(latency_ns_), active_);
    VudSensorMgr::UpdateSamplingInfo();
  } else if (any_active) {
    has_latency_ = lmin != 0;
  }

  if (active_ && mode != kVudReportingModeOnChange) {
    bool on_change = false;
    for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
      if (VudSampleReporter::FromEntry(e)->reporting_mode() == kVudReportingModeOnChange) {
        on_change = true;
      }
    }
    if (!on_change) last_injected_valid_ = false;
  }
  if (!active_) {
    last_sample_valid_ = false;
    last_injected_valid_ = false;
    for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
      VudSampleReporter::FromEntry(e)->InvalidateLastReportedEvent();
    }
  }
  return kErrNone;
}

void VudSensor::UpdateActivityRates() {
  uint64_t rate = 0;
  uint64_t wu = 0;
  uint64_t nwu = 0;
  if (active_ && reporting_mode_ == kVudReportingModeContinuous) {
    rate = RateHz(static_cast<uint64_t>(effective_period_ns()));
    for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
      VudSampleReporter* r = VudSampleReporter::FromEntry(e);
      if (r->low_power_memory() || r->reporting_mode() != kVudReportingModeContinuous) continue;
      const int64_t basis = r->latency_ns() != 0 ? r->latency_ns() : r->period_ns();
      const uint64_t x = RateHz(static_cast<uint64_t>(basis));
      uint64_t& m = r->non_wake_up() ? nwu : wu;
      if (x > m) m = x;
    }
  }
  stat_.activity_rate_hz = rate;
  stat_.mm_wu_activty_hz = wu;
  stat_.mm_nwu_activty_hz = nwu;
}

// --- FIFO --------------------------------------------------------------------

VudErr VudSensor::GetSampleFifo(uint32_t fifo_type, bool create,
                                refcount::reffed_ptr<VudSampleEventFifo>* out) {
  if (fifo_type != 0) return kErrOutOfRange;
  if (!fifo_ && create) {
    auto* f = new (kVudHeapMain) VudSampleEventFifo(this);
    if (f == nullptr) {
      PW_LOG_ERROR("Failed to create a VUD sample event FIFO.");
      return kErrNoMem;
    }
    refcount::reffed_ptr<VudSampleEventFifo> ref = refcount::AdoptRef(f);
    VudErr err = f->Init();
    if (err != kErrNone) return err;
    fifo_ = ref;
  }
  *out = fifo_;
  return kErrNone;
}

VudErr VudSensor::SampleFifoInit() {
  refcount::reffed_ptr<VudSampleEventFifo> f;
  for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
    VudErr err = GetSampleFifo(0, true, &f);
    if (err != kErrNone) return err;
    VudSampleReporter::FromEntry(e)->SetSampleFifo(f.get());
  }
  if (fifo_ && fifo_->has_consumers()) return fifo_->Start();
  if (fifo_) {
    fifo_->Stop();
    fifo_ = nullptr;
  }
  return kErrNone;
}

void VudSensor::SampleFifoDeinit() {
  // The road stops: its cached batch block goes back to the pool.
  VudSensorMgr::ReleaseSampleBatchCache(&batch_cache_);
  if (!fifo_) return;
  refcount::reffed_ptr<VudSampleEventFifo> f = fifo_;
  f->Stop();
  for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
    VudSampleReporter::FromEntry(e)->SetSampleFifo(nullptr);
  }
  fifo_ = nullptr;
}

void VudSensor::StartBatch() { ++batch_depth_; }

void VudSensor::EndBatch() {
  if (batch_depth_ == 0) return;
  if (--batch_depth_ == 0 && fifo_) {
    refcount::reffed_ptr<VudSampleEventFifo> f = fifo_;
    f->FlushIfNeeded();
  }
}

void VudSensor::SetHwFifoFlushTime(uint64_t time_ns) {
  if (fifo_) fifo_->set_hw_fifo_read_time_ns(time_ns);
}

// --- sample ingest -----------------------------------------------------------

VudErr VudSensor::ProcessSampleEvent(const VudSampleEventNew* event, bool injected) {
  return ProcessSampleEvent(event->values, event->count, event->timestamp_ns,
                            static_cast<VudSampleAccuracy>(event->accuracy), injected);
}

VudErr VudSensor::ProcessSampleEvent(const float* data, uint32_t count, uint64_t t,
                                     VudSampleAccuracy accuracy, bool injected) {
  if (injected != injection_active) return kErrNone;
  if (count > GetMaxDataVectorSize() || count > current_.capacity) {
    PW_LOG_ERROR("Sample event data count %u too large (> %zu).", static_cast<unsigned>(count),
                 static_cast<size_t>(GetMaxDataVectorSize()));
    return kErrNoSpace;
  }
  // The ingest runs on one thread at a time (it owns current_): a store.
  stat_.sample_events.store(stat_.sample_events.load(std::memory_order_relaxed) + 1,
                            std::memory_order_relaxed);
  if (injection_mode != 5 && timestamp_check && last_ts_valid_ && last_ts_ >= t) {
    PW_LOG_WARN("Sensor %d, dropping sample with ts %llu ns. Old ts = %llu ns.",
                static_cast<int>(type), static_cast<unsigned long long>(t),
                static_cast<unsigned long long>(last_ts_));
    stat_.dropped_events.fetch_add(1, std::memory_order_relaxed);
    return kErrInvalidArg;
  }
  if (!injected && axis_remap_ != nullptr) {
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t k = axis_remap_[i];
      if (k >= 1 && static_cast<uint32_t>(k) <= count) {
        current_.values[i] = data[k - 1];
      } else if (k <= -1 && static_cast<uint32_t>(-k) <= count) {
        current_.values[i] = -data[-k - 1];
      } else {
        current_.values[i] = data[i];
      }
    }
    current_.count = count;
  } else {
    current_.CopyDataFrom(data, count);
  }
  current_.accuracy = accuracy;
  current_.timestamp_ns = t;
  last_ts_ = t;
  last_ts_valid_ = true;
  if (interpolation_factor >= 1.0 && period_ns_ >= 1) Interpolate(&current_);
  if (injected) {
    last_injected_.Assign(current_);
    last_injected_valid_ = true;
  } else {
    last_sample_.Assign(current_);
    last_sample_valid_ = true;
  }
  if (fifo_) (void)fifo_->AddEvent(current_);
  if (injected) ++inj_.delivered;
  return kErrNone;
}

void VudSensor::Interpolate(VudSampleEventNew* sample) {
  const double f = interpolation_factor;
  const int64_t p = period_ns_;
  if (f < 1.0 || p < 1) return;
  if (!interp_last_valid_) {
    if (interp_last_.capacity < GetMaxDataVectorSize()) {
      if (interp_last_.Init(kVudHeapMain, GetMaxDataVectorSize()) != kErrNone) {
        PW_LOG_ERROR("Failed to allocate %zu floats for the last sample event.",
                     static_cast<size_t>(GetMaxDataVectorSize()));
        return;
      }
    }
    interp_last_.Assign(*sample);
    interp_last_valid_ = true;
    return;
  }
  const uint64_t gap = sample->timestamp_ns - interp_last_.timestamp_ns;
  const double fp = f * static_cast<double>(p);
  if (fp < static_cast<double>(gap) && gap < 2 * static_cast<uint64_t>(p)) {
    const double scale = fp / static_cast<double>(gap);
    for (uint32_t i = 0; i < sample->count && i < interp_last_.count; ++i) {
      const double last = interp_last_.values[i];
      sample->values[i] = static_cast<float>(last + (sample->values[i] - last) * scale);
    }
    sample->timestamp_ns = interp_last_.timestamp_ns + static_cast<uint64_t>(fp);
    stat_.interp_events.fetch_add(1, std::memory_order_relaxed);
  }
  interp_last_.Assign(*sample);
}

// --- sample timer ------------------------------------------------------------

VudErr VudSensor::StartSampleTimer(uint64_t period_ns) {
  const uint64_t now = VudGetCurrentTimeNs();
  timer_start_ns_ = now;
  next_deadline_ns_ = now + period_ns;
  if (sample_timer_) sample_timer_->Cancel();
  sample_timer_ = nullptr;
  return VudTimer::AddTimer(period_ns, VudTimer::kOneShot, &VudSensor::SampleTimerCallback, this,
                            &sample_timer_, kVudHeapLowPower);
}

void VudSensor::StopSampleTimer() {
  next_deadline_ns_ = 0;
  if (sample_timer_) sample_timer_->Cancel();
  sample_timer_ = nullptr;
}

void VudSensor::SampleTimerCallback(void* ctx) {
  auto* s = static_cast<VudSensor*>(ctx);
  SamplesWork work{s, VudGetCurrentTimeNs()};
  s->AddRef();
  if (s->worker() == nullptr ||
      s->worker()->Enqueue(&VudSensor::ProcessSamplesWorkFunc, static_cast<const void*>(&work),
                           sizeof(work)) != kErrNone) {
    s->Unref();
  }
}

void VudSensor::ProcessSamplesWorkFunc(void* data) {
  auto* work = static_cast<SamplesWork*>(data);
  refcount::reffed_ptr<VudSensor> s = refcount::AdoptRef(work->sensor);
  s->ProcessSamplesWork(work->time_ns);
}

void VudSensor::ProcessSamplesWork(uint64_t t) {
  if (!active_) return;
  ProcessSamples(t);
  if (!sample_timer_ || next_deadline_ns_ == 0 || timer_start_ns_ >= t) return;
  const uint64_t now = VudGetCurrentTimeNs();
  const uint64_t d = next_deadline_ns_;
  const uint64_t p = static_cast<uint64_t>(period_ns_);
  const uint64_t next = d + p;
  uint64_t lateness = 0;
  if (now < d) {
    latency_stat_.early_timer_fired_count.fetch_add(1);
    next_deadline_ns_ = next;
    (void)sample_timer_->Restart(next - now);
  } else if (now < next) {
    next_deadline_ns_ = next;
    lateness = now - d;
    (void)sample_timer_->Restart(next - now);
  } else {
    next_deadline_ns_ = now + p;
    (void)sample_timer_->Restart(p);
    latency_stat_.large_time_delay_count.fetch_add(1);
    lateness = now - d;
  }
  if (lateness > latency_stat_.sample_time_delay_ns.load()) {
    latency_stat_.sample_time_delay_ns = lateness;
  }
}

}  // namespace vud
