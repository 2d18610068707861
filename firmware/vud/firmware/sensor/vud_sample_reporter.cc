/*
 * Serves one sampling request by taking a sensor's samples out of a FIFO and sending them to the
 * client over a channel. CreateReporter picks the reporter kind and runs its Init; Attach then
 * adds the disconnect listener and the waiters. The consumer's Consume has the reporter pop
 * entries into a batch, which is temperature compensated, transformed and passed to the kind's
 * PostProcessSampleEvents to be filtered, decimated or sent as it is. When delivery has to pause,
 * waiters on the ready queues start Consume again later. Any step of a delivery may remove the
 * reporter, so the code holds references and checks for a null FIFO afterwards.
 */
#include "vud/vud_sample_reporter.h"

#include <cstring>
#include <new>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud_ref.h"

namespace vud {
namespace {

// Carries a reporter to a work function together with one reference. The side that queues the work
// calls AddRef first, and the work function adopts that reference, so it is released on every
// return path. If queueing fails, the caller must release it or run the work function itself.
struct ReporterWork {
  VudSampleReporter* reporter;
};

// Rounds down: 1000 bytes of room and a stride of 48 give 20 events. Very wide events can give 0,
// which the caller raises to 1.
uint32_t EventsPerBatch(uint32_t values) {
  const size_t room = kVudSampleBatchBlockSize - VudSampleEventBatchNew::HeaderSize();
  return static_cast<uint32_t>(room / VudSampleEventBatchNew::StrideFor(values));
}

// Without a power manager the AP counts as not suspended, so non-wake-up reporters are then
// handled like the others.
bool ApSuspended() {
  VudPowerMgrInst* pm = VudPowerMgr::Instance();
  return pm != nullptr && pm->state() == kVudApPowerSuspend;
}

// The samples field is the one counter in this table; the rest are plain values. Each entry has to
// use the type that matches its member of VudSamplingConfigStat.
constexpr VudStatFieldDesc kSamplingConfigFields[] = {
    VUD_STAT_FIELD(VudSamplingConfigStat, sensor_name, "sensor_name", kVudStatTypeString,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, id, "id", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, period_ns, "period_ns", kVudStatTypeI64, kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, max_latency_ns, "max_latency_ns", kVudStatTypeI64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, non_wake_up, "non_wake_up", kVudStatTypeU32,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, sh_mem_handle, "sh_mem_handle", kVudStatTypeHex64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, samples, "samples", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudSamplingConfigStat, head, "head", kVudStatTypeU64, kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, lp_memory, "lp_memory", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, passive, "passive", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, src, "src", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, rpt_mode, "rpt_mode", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, client_name, "client_name", kVudStatTypeString,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, client_id, "client_id", kVudStatTypeHex64, kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, transform_lvl, "transform_lvl", kVudStatTypeI32,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSamplingConfigStat, include_bias, "include_bias", kVudStatTypeU32,
                   kVudStatValue),
};

}  // namespace

const VudStatRecDesc kVudSamplingConfigStatDesc =
    VUD_STAT_REC_DESC(VudSamplingConfigStat, kSamplingConfigFields);

// --- creation ----------------------------------------------------------------

VudErr VudSampleReporter::CreateReporter(VudSensor* sensor, VudServerReq* req,
                                         refcount::reffed_ptr<VudSampleReporter>* out) {
  const VudMsgStartSamplingReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) return err;
  switch (msg->reporting_mode()) {
    case kVudReportingModeContinuous:
      // Rate conversion needs both the client's request and the sensor's support. If either is
      // missing, the request is served by a plain continuous reporter, without an error.
      err = (msg->enable_src() && sensor->src_supported)
                ? sensor->CreateSrcSampleReporter(out)
                : sensor->CreateContinuousSampleReporter(out);
      break;
    case kVudReportingModeOnChange:
      err = sensor->CreateOnChangeSampleReporter(out);
      break;
    case kVudReportingModeOneShot:
      err = sensor->CreateOneShotSampleReporter(out);
      break;
    default:
      PW_LOG_ERROR("Sample reporting mode %d not supported.",
                   static_cast<int>(msg->reporting_mode()));
      return kErrNotSupported;
  }
  // Any creation failure, including success with an empty result, is returned as kErrNoMem.
  if (err != kErrNone || !*out) {
    PW_LOG_ERROR("Failed to create sample reporter.");
    return kErrNoMem;
  }
  // When Init fails, the reporter stays in *out, so callers have to go by the returned error and
  // not by the pointer.
  return (*out)->Init(sensor, req);
}

// Walks the list from its head and returns the first match, or null. The result is a plain pointer
// with no reference taken for the caller.
VudSampleReporter* VudSampleReporter::FindReporter(const VudList& list, uint32_t sampling_id) {
  for (VudListEntry* e = list.head(); e != nullptr; e = e->next()) {
    VudSampleReporter* r = FromEntry(e);
    if (r->sampling_id() == sampling_id) return r;
  }
  return nullptr;
}

VudSampleReporter::VudSampleReporter() : consumer_(this), list_entry_(this) {}

VudSampleReporter::~VudSampleReporter() = default;

// Undoes Init, and also serves its error paths, so each member is tested before use. The stat row
// leaves its table first, because the row was built on stat_, which lives inside this object.
// Clearing the consumer's FIFO is also the sign by which running consumer code sees that the
// reporter is gone.
void VudSampleReporter::Deinit() {
  if (stat_row_ && stat_row_->table() != nullptr) stat_row_->table()->RemoveRow(stat_row_.get());
  stat_row_ = nullptr;
  consumer_.SetFifo(nullptr);
  SetTempFifo(nullptr);
  if (inline_sender_.channel != nullptr)
    inline_sender_.channel->RemoveInlineSender(&inline_sender_);
  channel_ = nullptr;
  req_ = nullptr;
  msg_ = nullptr;
  request_client_id_ = 0;
}

VudTransport* VudSampleReporter::transport() const { return req_ ? req_->transport() : nullptr; }

VudErr VudSampleReporter::Init(VudSensor* sensor, VudServerReq* req) {
  const VudMsgStartSamplingReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) return err;
  // Checked before any member is written, so a rejected request leaves nothing to undo.
  if (msg->period_ns() < 0 || msg->max_latency_ns() < 0) {
    PW_LOG_ERROR("Invalid sampling period %lld ns or latency %lld ns.",
                 static_cast<long long>(msg->period_ns()),
                 static_cast<long long>(msg->max_latency_ns()));
    return kErrInvalidArg;
  }
  sensor_ = sensor;
  // From here on the reporter holds the request. msg_ was obtained from it and is cleared together
  // with it in Deinit.
  req_.reset(req);
  msg_ = msg;
  // Kept as a field so that the per-sample code can switch on it directly.
  kind_code_ = kind();
  // The larger of the two wins: a request for 0 on a sensor with a 5 ms minimum gets 5 ms.
  latency_ns_ = msg->max_latency_ns() > sensor->min_batching_latency_ns
                    ? msg->max_latency_ns()
                    : sensor->min_batching_latency_ns;
  passive_ = msg->passive();
  reporting_mode_ = static_cast<uint8_t>(msg->reporting_mode());
  non_wake_up_ = msg->non_wake_up();
  transform_level_ = static_cast<int8_t>(msg->transform_level());
  low_power_memory_ = msg->low_power_memory();
  include_runtime_bias_ = msg->include_runtime_bias();
  unrestricted_period_ = msg->unrestricted_period();
  client_id_ = static_cast<uint32_t>(msg->client_id());
  request_client_id_ = msg->client_id();
  period_ns_ = msg->period_ns();
  // The floor applies to continuous sampling, with or without rate conversion, unless the client
  // asked for an unrestricted period. With a floor of 5 ms, a request for 1 ms runs at 5 ms and
  // one for 20 ms is kept.
  if (!unrestricted_period_ && reporting_mode_ == kVudReportingModeContinuous) {
    const int64_t floor = sensor->GetMinDelayNs(VudSensorMgr::GetMinMinDelayNs());
    if (period_ns_ < floor) period_ns_ = floor;
  }
  std::strncpy(stat_.sensor_name, sensor->name(), sizeof(stat_.sensor_name) - 1);
  std::strncpy(stat_.client_name, VudSamplingClientName(msg->client_id()),
               sizeof(stat_.client_name) - 1);
  stat_.non_wake_up = non_wake_up_;
  stat_.lp_memory = low_power_memory_;
  stat_.src = msg->enable_src() && sensor->src_supported;
  stat_.rpt_mode = reporting_mode_;
  stat_.client_id = msg->client_id();
  stat_.transform_lvl = transform_level_;
  stat_.include_bias = include_runtime_bias_;
  // Statistics are optional: without a table the reporter works without a row, but a table that
  // refuses the row fails the whole Init.
  if (VudStatTable* table = VudSensorMgr::sampling_config_table()) {
    err = table->AddRow(&stat_, &VudStatRow::LoadAtomicData, nullptr, &stat_row_);
    if (err != kErrNone) {
      Deinit();
      return err;
    }
  }
  // A request without a transport still gets a reporter, but its processing calls return early and
  // nothing is delivered.
  if (req->transport() == nullptr) {
    no_delivery_path_ = true;
  } else {
    err = VudSampleEventChannelMgr::GetChannel(req, &channel_);
    if (err != kErrNone) {
      Deinit();
      return err;
    }
    transport_kind_ = req->transport()->kind();
  }
  // Up to two queues gate delivery: the channel's own and the transport manager's nominal load
  // queue. Each is held twice at the same index, as a counted reference that keeps it alive and as
  // a plain pointer for use.
  ready_count_ = 0;
  if (channel_) {
    VudConditionQueue* q = channel_->GetReadyToSendConditionQueue();
    if (q != nullptr) {
      ready_queue_refs_[ready_count_].reset(q);
      ready_queues_[ready_count_++] = q;
    }
  }
  if (VudConditionQueue* q = VudTransportMgr::nominal_load(); q != nullptr) {
    ready_queue_refs_[ready_count_].reset(q);
    ready_queues_[ready_count_++] = q;
  }
  // An AP channel decides first: such a reporter is in group 2 even if it asked for low-power
  // memory. Otherwise low-power memory gives group 1 and the rest share group 0.
  const bool ap = channel_ && transport_kind_ == kVudTransportKindAp;
  consumer_.set_group(ap ? 2 : (low_power_memory_ ? 1 : 0));
  // The ID is taken after the last step of this function that can fail.
  sampling_id_ = VudSensorMgr::NextSamplingId();
  stat_.id = sampling_id_;
  UpdateStat();
  return kErrNone;
}

// Publishes the three settings that a reconfiguration can change; the other configuration fields
// are written once, by Init.
void VudSampleReporter::UpdateStat() {
  stat_.period_ns = period_ns_;
  stat_.max_latency_ns = latency_ns_;
  stat_.passive = passive_;
}

VudErr VudSampleReporter::Reconfig(const VudMsgStartSamplingReq* msg) {
  // Tested before anything is stored, so a refused change leaves the old settings in force.
  if (msg->period_ns() < 0 || msg->max_latency_ns() < 0) return kErrInvalidArg;
  latency_ns_ = msg->max_latency_ns();
  passive_ = msg->passive();
  period_ns_ = msg->period_ns();
  if (!msg->unrestricted_period()) {
    const int64_t floor = sensor_->GetMinDelayNs(VudSensorMgr::GetMinMinDelayNs());
    if (period_ns_ < floor) period_ns_ = floor;
  }
  UpdateStat();
  return kErrNone;
}

VudErr VudSampleReporter::Reconfig(const VudMsgReconfigSamplingReq* msg) {
  if (msg->period_ns() < 0 || msg->max_latency_ns() < 0) return kErrInvalidArg;
  latency_ns_ = msg->max_latency_ns();
  // This message says explicitly whether it changes the passive flag; without that, the earlier
  // choice stays.
  if (msg->reconfig_passive()) passive_ = msg->passive();
  period_ns_ = msg->period_ns();
  // The flag saved by Init decides here, since this overload does not take a new one from the
  // message.
  if (!unrestricted_period_) {
    const int64_t floor = sensor_->GetMinDelayNs(VudSensorMgr::GetMinMinDelayNs());
    if (period_ns_ < floor) period_ns_ = floor;
  }
  UpdateStat();
  return kErrNone;
}

// --- attachment --------------------------------------------------------------

VudErr VudSampleReporter::Attach() {
  // A listener that is already registered is kept, so a second Attach does not add another.
  // Transports without a connection event are accepted and simply go unwatched.
  if (channel_ && channel_->transport() != nullptr &&
      channel_->transport()->connection_event_type() != nullptr &&
      connection_listener_ == nullptr) {
    VudErr err = channel_->transport()->connection_event_type()->AddListener(
        sensor_->worker(), &VudSampleReporter::ConnectionEventHandler, this, &connection_listener_);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to add sample transport server connection event listener with error %d.",
                   static_cast<int>(err));
      return err;
    }
  }
  for (int i = 0; i < ready_count_; ++i) {
    // Waiters from an earlier call are kept. A new one runs ReadyToProcessWaiterFunc with this
    // reporter as its owner and is given the sensor's worker.
    if (waiters_[i]) continue;
    auto* w = new (kVudHeapMain) VudConditionQueue::Waiter(
        &VudSampleReporter::ReadyToProcessWaiterFunc, this, sensor_->worker());
    if (w == nullptr) {
      PW_LOG_ERROR("Failed to create a sample reporter ready to send waiter.");
      // Takes back the listener and any waiter made in earlier rounds, so a failed Attach leaves
      // nothing registered.
      Detach();
      return kErrNoMem;
    }
    waiters_[i].reset(w, refcount::kAdoptRef);
  }
  return kErrNone;
}

void VudSampleReporter::Detach() {
  if (connection_listener_ != nullptr && channel_ && channel_->transport() != nullptr) {
    channel_->transport()->connection_event_type()->RemoveListener(connection_listener_);
  }
  connection_listener_ = nullptr;
  for (int i = 0; i < ready_count_; ++i) {
    // The waiter leaves its queue before the reference is dropped, so that the queue cannot later
    // wake a reporter that has been detached.
    if (waiters_[i] && ready_queues_[i] != nullptr) ready_queues_[i]->Remove(waiters_[i].get());
    waiters_[i] = nullptr;
  }
}

void VudSampleReporter::Remove() {
  // This reference belongs to the work item and is adopted by RemoveWorkFunc, whether that runs on
  // the worker or directly below.
  AddRef();
  ReporterWork work{this};
  if (sensor_->worker() != nullptr &&
      sensor_->worker()->Enqueue(&VudSampleReporter::RemoveWorkFunc,
                                 static_cast<const void*>(&work), sizeof(work)) == kErrNone) {
    return;
  }
  if (sensor_->worker() != nullptr) PW_LOG_ERROR("Failed to remove sample reporter.");
  // Reached without a worker or when queueing failed: the removal then runs at once on the calling
  // thread, so the reporter may already be off its sensor when Remove returns.
  RemoveWorkFunc(&work);
}

void VudSampleReporter::RemoveWorkFunc(void* data) {
  auto* work = static_cast<ReporterWork*>(data);
  // Adopting the reference keeps the reporter alive until RemoveSampleReporter has returned, even
  // if the sensor drops its own reference in there.
  refcount::reffed_ptr<VudSampleReporter> r = refcount::AdoptRef(work->reporter);
  (void)r->sensor_->RemoveSampleReporter(r.get());
}

void VudSampleReporter::ConnectionEventHandler(void* ctx, VudEvent* event) {
  auto* ev = static_cast<VudTransportConnectionEvent*>(event);
  // A new connection needs no action; only the loss of one removes the reporter.
  if (ev->connected()) return;
  PW_LOG_INFO("VUD sampler reporter is removed due to a disconnected transport.");
  static_cast<VudSampleReporter*>(ctx)->Remove();
}

void VudSampleReporter::SetSampleFifo(VudSampleEventFifo* fifo) { consumer_.SetFifo(fifo); }

// --- readiness ---------------------------------------------------------------

void VudSampleReporter::ConsumeWhenReadyToProcess() {
  for (int i = 0; i < ready_count_; ++i) {
    // A waiter is parked in each queue whose condition is not met yet. The queued() test keeps one
    // that is still waiting from being inserted twice.
    if (!ready_queues_[i]->condition_met() && waiters_[i] && !waiters_[i]->queued()) {
      ready_queues_[i]->Enqueue(waiters_[i].get());
    }
  }
}

void VudSampleReporter::ReadyToProcessWaiterFunc(VudConditionQueue::Waiter* waiter) {
  auto* r = static_cast<VudSampleReporter*>(waiter->owner());
  VudSampleEventFifo* f = r->consumer_.fifo();
  // The reporter may have lost its FIFO while it waited; then there is nothing to resume.
  if (f == nullptr) return;
  // Consume returns at once unless the consumer is marked ready, so the mark has to come first.
  r->consumer_.set_ready(true);
  // Delivery can remove the reporter and with it the consumer's hold on the FIFO, which is still
  // used after Consume.
  auto keep = RefOf<VudSampleEventFifo>(f);
  r->consumer_.Consume();
  f->UpdateBatchTimer();
}

// --- processing --------------------------------------------------------------

bool VudSampleReporter::Delivers(uint64_t timestamp_ns) const {
  // Streaming kinds drop samples older than their start time and one-shot reporters those older
  // than their attachment; on-change reporters take all. With a start time of 1000, a sample
  // stamped 999 is dropped and one stamped 1000 passes.
  switch (kind_code_) {
    case kVudReporterContinuous:
    case kVudReporterSrc:
      return timestamp_ns >= start_time_ns_;
    case kVudReporterOneShot:
      return timestamp_ns >= attach_time_ns_;
    case kVudReporterOnChange:
      return true;
  }
  return false;
}

VudErr VudSampleReporter::ProcessSampleEvents(uint32_t n) {
  if (consumer_.drained() || no_delivery_path_ || consumer_.fifo() == nullptr) return kErrNone;
  const uint32_t d = consumer_.fifo()->data_count();
  uint32_t values = d;
  // Leaves room for bias values behind the sample: 3 values reserve 6, up to the limit of
  // kVudMaxFifoDataCount.
  if (include_runtime_bias_) values = 2 * d < kVudMaxFifoDataCount ? 2 * d : kVudMaxFifoDataCount;
  uint32_t events = EventsPerBatch(values);
  // There is no use in more slots than waiting entries, but at least one is requested so that the
  // pass can make progress.
  if (events > n) events = n;
  if (events == 0) events = 1;
  VudSampleEventBatchNew* batch = nullptr;
  VudErr err = VudSensorMgr::SampleEventBatchAlloc(sensor_->batch_cache(),
                                                   static_cast<int32_t>(events), values, &batch);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to allocate a sample event batch with error %d.", static_cast<int>(err));
    // The entries of this pass are dropped.
    consumer_.PopAll();
    return err;
  }
  uint32_t count = 0;
  // The loop ends when the batch is full or the FIFO has no more entries. A sample that is too old
  // does not advance count, so the next one overwrites its slot; more entries can therefore be
  // popped than are delivered.
  while (count < batch->capacity()) {
    VudSampleEventNew* slot = batch->Get(count);
    if (!consumer_.Pop(slot)) break;
    if (Delivers(slot->timestamp_ns)) ++count;
  }
  stat_.head.store(consumer_.position(), std::memory_order_relaxed);
  batch->SetSampleEventCount(count);
  // A pass that popped nothing but old samples sends no empty batch. The batch is freed below in
  // either case.
  if (count >= 1) err = ProcessSampleEvents(batch);
  VudSensorMgr::SampleEventBatchFree(sensor_->batch_cache(), batch);
  return err;
}

// Handles one sample that was not stored in the FIFO, using a batch of one so that it takes the
// same transform and delivery path as stored samples.
VudErr VudSampleReporter::ProcessSampleEvent(const VudSampleEventNew& event) {
  if (no_delivery_path_ || consumer_.fifo() == nullptr) return kErrNone;
  const uint32_t d = consumer_.fifo()->data_count();
  uint32_t values = d;
  if (include_runtime_bias_) values = 2 * d < kVudMaxFifoDataCount ? 2 * d : kVudMaxFifoDataCount;
  VudSampleEventBatchNew* batch = nullptr;
  VudErr err = VudSensorMgr::SampleEventBatchAlloc(sensor_->batch_cache(), 1, values, &batch);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to allocate a sample event batch with error %d.", static_cast<int>(err));
    return err;
  }
  // As the FIFO would have stored and returned it: the FIFO's width, the
  // values past the sample's count zero, three bits of accuracy.
  VudSampleEventNew* slot = batch->Get(0);
  const uint32_t n = d < slot->capacity ? d : slot->capacity;
  // With a FIFO width of 3 and a sample of 1 value, one value is copied, two are set to zero and
  // the count becomes 3.
  const uint32_t given = event.count < n ? event.count : n;
  VudCopySampleValues(slot->values, event.values, given);
  for (uint32_t i = given; i < n; ++i) slot->values[i] = 0.0f;
  slot->count = n;
  slot->timestamp_ns = event.timestamp_ns;
  slot->accuracy = event.accuracy & 0x7u;
  const bool keep = Delivers(slot->timestamp_ns);
  stat_.head.store(consumer_.position(), std::memory_order_relaxed);
  batch->SetSampleEventCount(keep ? 1 : 0);
  if (keep) err = ProcessSampleEvents(batch);
  VudSensorMgr::SampleEventBatchFree(sensor_->batch_cache(), batch);
  return err;
}

void VudSampleReporter::SetInjecting(bool injecting) {
  // Repeating the current state does nothing. Otherwise a second "on" would save the None level
  // over the client's real one, and switching off could not restore it.
  if (injecting == injecting_) return;
  injecting_ = injecting;
  if (injecting) {
    saved_transform_level_ = transform_level_;
    transform_level_ = kVudTransformLevelNone;
  } else {
    transform_level_ = saved_transform_level_;
  }
}

void VudSampleReporter::SetTempFifo(VudSampleEventFifo* fifo) {
  temp_consumer_.SetFifo(fifo);
  // Without a FIFO the last temperature read would go stale, so it is no longer used.
  if (fifo == nullptr) temp_valid_ = false;
}

// Gives each event the first temperature sample that is not older than it, or the newest one read
// if none is that recent. With temperatures at 10, 20 and 30 and events at 15 and 18, the first
// event pops 10 and 20 and uses 20; the second pops nothing and uses 20 again. This relies on
// events being in time order, as the reader does not go back.
void VudSampleReporter::CompensateTemperature(VudSampleEventBatchNew* batch) {
  VudSensor* temp = sensor_->temp_comp_sensor();
  if (temp == nullptr) return;
  const uint32_t td = temp->GetMaxDataVectorSize();
  // Makes the sample buffer wide enough before the first use. The validity mark is cleared first,
  // since the old reading does not survive a new Init.
  if (temp_sample_.capacity < td) {
    temp_valid_ = false;
    if (temp_sample_.Init(kVudHeapMain, td) != kErrNone) return;
  }
  bool popped = false;
  temp_consumer_.SyncWithFifo();
  for (uint32_t i = 0; i < batch->count(); ++i) {
    VudSampleEventNew* ev = batch->Get(i);
    while (!temp_consumer_.drained() &&
           (!temp_valid_ || temp_sample_.timestamp_ns < ev->timestamp_ns)) {
      if (!temp_consumer_.Pop(&temp_sample_)) break;
      temp_valid_ = true;
      popped = true;
    }
    // Until this reader has popped a sample of its own, the temperature sensor's last sample
    // stands in. If there is none either, the event is left uncompensated.
    const VudSampleEventNew* t = temp_valid_                 ? &temp_sample_
                                 : temp->last_sample_valid() ? &temp->last_sample()
                                                             : nullptr;
    if (t != nullptr && t->count >= 1) sensor_->CompensateTemperature(ev, t->values[0]);
  }
  // What this reader has passed can be released.
  if (popped && temp_consumer_.fifo() != nullptr) temp_consumer_.fifo()->SyncWithConsumers();
}

VudErr VudSampleReporter::ProcessSampleEvents(VudSampleEventBatchNew* batch) {
  // Compensation comes before the transform and is skipped for negative transform levels.
  // Injection uses this path too, with its level set to None.
  if (transform_level_ >= 0 && sensor_->temp_comp_sensor() != nullptr) CompensateTemperature(batch);
  // Requests above the runtime level are treated as the runtime level.
  const int8_t level =
      transform_level_ < kVudTransformLevelRuntime ? transform_level_ : kVudTransformLevelRuntime;
  const bool requantize = channel_ && transport_kind_ == kVudTransportKindAp;
  for (uint32_t i = 0; i < batch->count(); ++i) {
    VudSampleEventNew* ev = batch->Get(i);
    sensor_->TransformSampleEvent(level, requantize, ev);
    sensor_->ApplyAdditionalOrientation(ev);
  }
  // The bias is appended after the transform, which so works on the sample's own values. The room
  // is what the slot has left: 6 values per event less 3 used leaves 3.
  if (include_runtime_bias_) {
    const uint32_t room = batch->values_per_event();
    for (uint32_t i = 0; i < batch->count(); ++i) {
      VudSampleEventNew* ev = batch->Get(i);
      (void)sensor_->AppendRuntimeCalibrationBias(ev, room - ev->count);
    }
  }
  // The kinds are final: a continuous reporter's step is called directly.
  if (kind_code_ == kVudReporterContinuous) {
    return static_cast<VudContinuousSampleReporter*>(this)->PostProcessSampleEvents(batch);
  }
  return PostProcessSampleEvents(batch);
}

// The count goes up before the send, so it includes batches that the channel then refuses.
VudErr VudSampleReporter::SendSampleEvents(VudSampleEventBatchNew* batch) {
  if (!channel_) return kErrUnavailable;
  // Written only on the sensor's thread: a store, not a read-modify-write.
  stat_.samples.store(stat_.samples.load(std::memory_order_relaxed) + batch->count(),
                      std::memory_order_relaxed);
  return channel_->SendSampleEvents(this, batch);
}

VudErr VudSampleReporter::SendSampleEvent(const float* values, uint32_t count,
                                          uint64_t timestamp_ns, uint8_t accuracy) {
  if (!channel_) return kErrUnavailable;
  stat_.samples.store(stat_.samples.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return channel_->SendSampleEvent(this, values, count, timestamp_ns, accuracy);
}

// --- FIFO consumer -----------------------------------------------------------

void VudSampleReporterFifoConsumer::UpdateFlushingState(uint64_t now_ns) {
  VudSampleEventFifo* f = fifo();
  if (f == nullptr) return;
  SyncWithFifo();
  // A consumer that is already ready, or has nothing to read, needs no decision.
  if (ready() || drained()) return;
  const uint64_t p = static_cast<uint64_t>(reporter_->sensor()->effective_period_ns());
  uint64_t t = f->GetEstimatedNextSampleTimestampNs(now_ns);
  if (now_ns > t) t = now_ns;
  // The batch must go now if it would expire before the next chance to send it. That chance is the
  // next expected sample, or two periods later when samples are read from a hardware FIFO. With
  // the next sample at 110, a period of 10 and expiry at 125, the hardware case compares with 130
  // and sends now, while the other compares with 110 and waits.
  const uint64_t deadline = f->hw_fifo_read_time_ns() != 0 ? t + 2 * p : t;
  // While the AP sleeps, a non-wake-up reporter is held back. This test stands before the flush
  // test, so even a FIFO that needs flushing does not make it ready.
  if (reporter_->non_wake_up() && ApSuspended()) return;
  if (GetBatchExpirationNs() < deadline || f->NeedsFlushing()) set_ready(true);
}

// Returns batch start plus latency, so 1000 and 500 give 1500. A result of 0 means there is no
// expiry to wait for, and UpdateFlushingState then treats the batch as already due.
uint64_t VudSampleReporterFifoConsumer::GetBatchExpirationNs() {
  const int64_t latency = reporter_->latency_ns();
  // If the sensor's period is as long as the latency or longer, waiting would gather no further
  // sample in time.
  if (latency == 0 || reporter_->sensor()->period_ns() >= latency) return 0;
  if (reporter_->non_wake_up() && ApSuspended()) return 0;
  const uint64_t start = GetBatchStartTimeNs();
  return start == 0 ? 0 : start + static_cast<uint64_t>(latency);
}

uint64_t VudSampleReporterFifoConsumer::GetBatchStartTimeNs() {
  // Before the first entry is known, some sensors let the next expected sample stand for the batch
  // start.
  if (batch_start_ns_ == 0 && reporter_->sensor()->estimate_batch_start && fifo() != nullptr) {
    return fifo()->GetEstimatedNextSampleTimestampNs();
  }
  return batch_start_ns_;
}

void VudSampleReporterFifoConsumer::UpdateBatchStartTime() {
  if (current_ != nullptr) {
    // The first unread entry fixes the start, and later calls do not move it. With nothing to read
    // it is reset, except while the sensor batches, when the old start stays valid.
    if (batch_start_ns_ == 0) batch_start_ns_ = fifo_->GetTimestamp(current_);
  } else if (reporter_->sensor()->batch_depth() == 0) {
    batch_start_ns_ = 0;
  }
}

bool VudSampleReporterFifoConsumer::GetNonWakeUp() { return reporter_->non_wake_up(); }

// Delivers a new sample directly, without storing it in the FIFO. A return of false means it was
// not taken and still has to go the stored way.
[[gnu::flatten]] bool VudSampleReporterFifoConsumer::TakeAtOnce(const VudSampleEventNew& event) {
  // What Consume() does at once for a sample without latency: a reporter
  // that is ready to process and has a delivery path. A one-shot reporter
  // leaves on its sample (its removal runs on the sensor's worker): it keeps
  // the stored road.
  if (reporter_->kind_code() == kVudReporterOneShot || reporter_->latency_ns() != 0 ||
      consume_work_queued_ || (reporter_->non_wake_up() && ApSuspended()) ||
      reporter_->no_delivery_path() || !reporter_->IsReadyToProcess()) {
    return false;
  }
  fifo_->CountHandedOver(event.timestamp_ns);
  // No reference is taken for the delivery: a removal of the reporter while
  // it runs leaves the sensor's reference to this hand-over, which releases
  // it last (KeepReleaseForHandOver). The hand-over runs in the ingest, on
  // the sensor's worker or on a thread that never runs with it, and the
  // removal runs on the sensor's worker: a removal sees a hand-over running
  // only from inside it, on this thread, and any other removal is ordered
  // before or after the whole hand-over by what keeps the two threads
  // apart. So the marks need no ordering of their own: plain stores.
  const uint32_t depth = taking_.load(std::memory_order_relaxed);
  taking_.store(depth + 1, std::memory_order_relaxed);
  // With nothing stored to read back, the consumer is put at the tail, with no current entry and
  // no open batch, as if it had read the sample. This is done before delivery, so code called from
  // there sees a consistent state.
  position_ = fifo_->tail_index();
  current_ = nullptr;
  ready_ = false;
  batch_start_ns_ = 0;
  reporter_->OnConsume(1);
  (void)reporter_->ProcessSampleEvent(event);
  if (fifo() != nullptr) reporter_->OnConsume(0);  // else the reporter removed itself
  // Restores the previous depth instead of writing zero, because a delivery may start another
  // hand-over inside this one. Only the outermost may release the reference, as the outer ones
  // still use this object.
  taking_.store(depth, std::memory_order_relaxed);
  if (depth == 0 && release_after_take_.load(std::memory_order_relaxed)) {
    release_after_take_.store(false, std::memory_order_relaxed);
    reporter_->Unref();  // may delete this consumer with its reporter
  }
  return true;
}

// Asked when a removal is about to drop its reference. True means that a hand-over is running and
// will do the release itself, so the caller must not.
bool VudSampleReporterFifoConsumer::KeepReleaseForHandOver() {
  if (taking_.load(std::memory_order_relaxed) == 0) return false;
  release_after_take_.store(true, std::memory_order_relaxed);
  return true;
}

void VudSampleReporterFifoConsumer::Consume() {
  VudSampleEventFifo* f = fifo();
  if (f == nullptr || !ready()) return;
  // Every caller holds a reference to the FIFO for the length of the call.
  auto keep_r = RefOf<VudSampleReporter>(reporter_);
  SyncWithFifo();
  const uint64_t n = f->tail_index() - position_;
  // With latency allowed and the sensor batching, entries are held until one more would no longer
  // fit in a block. For a stride of 40, a header of 16 and a block of 512, 11 entries wait (40 *
  // 12 + 16 = 496) and 12 are sent (40 * 13 + 16 = 536). A FIFO that needs flushing ends the wait.
  if (reporter_->latency_ns() >= 1 && reporter_->sensor()->batch_depth() >= 1 &&
      !f->NeedsFlushing()) {
    const uint64_t stride = VudSampleEventBatchNew::StrideFor(f->data_count());
    if (stride * (n + 1) + VudSampleEventBatchNew::HeaderSize() <= kVudSampleBatchBlockSize) return;
  }
  reporter_->OnConsume(static_cast<uint32_t>(n));
  const bool can = !reporter_->no_delivery_path() && reporter_->IsReadyToProcess();
  if (can) (void)reporter_->ProcessSampleEvents(static_cast<uint32_t>(n));
  if (fifo() == nullptr) return;  // the reporter removed itself
  // Lets the FIFO take note of the new position, so that entries passed by its readers can be
  // released.
  f->SyncWithConsumers();
  if (drained()) {
    reporter_->OnConsume(0);
    return;
  }
  if (reporter_->IsReadyToProcess()) {
    // One pass handles at most one batch. The rest goes to the worker as a new item rather than a
    // loop here, so other work gets its turn, and the flag allows one such item at a time.
    if (!consume_work_queued_ && reporter_->sensor()->worker() != nullptr) {
      reporter_->AddRef();
      ReporterWork work{reporter_};
      if (reporter_->sensor()->worker()->Enqueue(&VudSampleReporterFifoConsumer::ConsumeWorkFunc,
                                                 static_cast<const void*>(&work),
                                                 sizeof(work)) == kErrNone) {
        consume_work_queued_ = true;
      } else {
        // The work item does not exist, so its reference is taken back here.
        reporter_->Unref();
        PW_LOG_ERROR("Failed to queue work to consume sample FIFO entries.");
      }
    }
  } else {
    // Delivery is blocked, so the entries stay in the FIFO until a ready queue wakes the reporter.
    reporter_->ConsumeWhenReadyToProcess();
  }
}

void VudSampleReporterFifoConsumer::ConsumeWorkFunc(void* data) {
  auto* work = static_cast<ReporterWork*>(data);
  refcount::reffed_ptr<VudSampleReporter> r = refcount::AdoptRef(work->reporter);
  // Cleared before Consume, which may need to queue the next item.
  r->consumer_.consume_work_queued_ = false;
  VudSampleEventFifo* f = r->consumer_.fifo();
  if (f == nullptr) return;
  auto keep = RefOf<VudSampleEventFifo>(f);
  r->consumer_.Consume();
  f->UpdateBatchTimer();
}

// Empties the FIFO for this reader within the call, ignoring latency and batch size. What cannot
// be delivered is dropped by PopAll at the end.
void VudSampleReporterFifoConsumer::ConsumeAll() {
  VudSampleEventFifo* f = fifo();
  if (f == nullptr) return;
  auto keep = RefOf<VudSampleEventFifo>(f);
  auto keep_r = RefOf<VudSampleReporter>(reporter_);
  SyncWithFifo();
  while (!reporter_->no_delivery_path() && reporter_->IsReadyToProcess() && !drained() &&
         fifo() != nullptr) {
    const uint64_t before = position_;
    (void)reporter_->ProcessSampleEvents(static_cast<uint32_t>(f->tail_index() - position_));
    // Processing can return without popping anything; without this check the loop would then spin
    // forever.
    if (position_ == before) break;
  }
  if (fifo() == nullptr) return;
  PopAll();
  f->SyncWithConsumers();
}

// --- kinds -------------------------------------------------------------------

VudErr VudContinuousSampleReporter::PostProcessSampleEvents(VudSampleEventBatchNew* batch) {
  return SendSampleEvents(batch);
}

VudErr VudOneShotSampleReporter::Init(VudSensor* sensor, VudServerReq* req) {
  VudErr err = VudSampleReporter::Init(sensor, req);
  if (err != kErrNone) return err;
  // Replaces the requested values after the base Init has set them. Zero latency makes a sample
  // due as soon as it arrives, and the statistics are published again to match.
  period_ns_ = 1;
  latency_ns_ = 0;
  UpdateStat();
  return kErrNone;
}

VudErr VudOneShotSampleReporter::PostProcessSampleEvents(VudSampleEventBatchNew* batch) {
  // The removal normally runs later on the worker, so more batches may come in before it. fired_
  // makes sure that no second event is sent, and of the first batch only the first event counts.
  if (fired_ || batch->count() == 0) return kErrNone;
  Remove();
  fired_ = true;
  const VudSampleEventNew* ev = batch->Get(0);
  return SendSampleEvent(ev->values, ev->count, ev->timestamp_ns, ev->accuracy);
}

VudErr VudOnChangeSampleReporter::Init(VudSensor* sensor, VudServerReq* req) {
  VudErr err = VudSampleReporter::Init(sensor, req);
  if (err != kErrNone) return err;
  // Twice the sensor's width, because events reach the comparison with their bias values appended.
  uint32_t cap = 2 * sensor->GetMaxDataVectorSize();
  if (cap > kVudMaxFifoDataCount) cap = kVudMaxFifoDataCount;
  err = last_.Init(kVudHeapMain, cap);
  if (err != kErrNone) {
    Deinit();
    return err;
  }
  const VudSensorType t = sensor->type;
  // These types signal that something happened rather than a lasting state, so a new client is not
  // sent an old event.
  if (t == kVudSensorTypeStepDetector || t == kVudSensorTypeTiltDetector ||
      t == kVudSensorTypeTiltToWake) {
    return kErrNone;
  }
  // Other types give a new client the last known sample, since the next change may be far off. It
  // is sent from the worker, and failing to queue it does not fail Init.
  if ((sensor->last_injected_sample_valid() || sensor->last_sample_valid()) &&
      sensor->worker() != nullptr) {
    AddRef();
    ReporterWork work{this};
    if (sensor->worker()->Enqueue(&VudOnChangeSampleReporter::ReportLastSampleWork,
                                  static_cast<const void*>(&work), sizeof(work)) != kErrNone) {
      Unref();
    }
  }
  return kErrNone;
}

void VudOnChangeSampleReporter::ReportLastSampleWork(void* data) {
  auto* work = static_cast<ReporterWork*>(data);
  refcount::reffed_ptr<VudSampleReporter> r = refcount::AdoptRef(work->reporter);
  VudSensor* s = r->sensor();
  // By the time this runs the reporter may have been shut down, which clears its channel.
  if (s == nullptr || !r->channel()) return;
  // An injected sample takes precedence over a measured one.
  const VudSampleEventNew* last = s->last_injected_sample_valid() ? &s->last_injected_sample()
                                  : s->last_sample_valid()        ? &s->last_sample()
                                                                  : nullptr;
  if (last == nullptr) return;
  VudSampleEventBatchNew* batch = nullptr;
  VudErr err = VudSensorMgr::SampleEventBatchAlloc(s->batch_cache(), 1, last->count, &batch);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to allocate a sample event batch with error %d.", static_cast<int>(err));
    return;
  }
  // A copy is needed because the transform changes events in place. Going through
  // ProcessSampleEvents also records the sample as the one to compare later events with.
  batch->CopyEvent(0, *last);
  batch->SetSampleEventCount(1);
  (void)r->ProcessSampleEvents(batch);
  VudSensorMgr::SampleEventBatchFree(s->batch_cache(), batch);
}

// Compares the sum of squared differences with the threshold, so the threshold is in squared
// units. Differences of 1 and 2 give 5, which counts as a change for a threshold of 5 or less. A
// threshold of 0 lets every event with ordinary values through, and values beyond the shorter of
// the two are ignored.
bool VudOnChangeSampleReporter::IsChangeEvent(const float* values, uint32_t count) {
  float sum = 0;
  for (uint32_t i = 0; i < count && i < last_.count; ++i) {
    const float d = values[i] - last_.values[i];
    sum += d * d;
  }
  return sum >= sensor_->on_change_threshold;
}

bool VudOnChangeSampleReporter::ShouldReportNewEvent(const VudSampleEventNew& event) {
  if (event.accuracy != last_.accuracy) return true;
  return IsChangeEvent(event.values, event.count);
}

VudErr VudOnChangeSampleReporter::PostProcessSampleEvents(VudSampleEventBatchNew* batch) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < batch->count(); ++i) {
    VudSampleEventNew* ev = batch->Get(i);
    // The comparison is with the last event kept, not the last one seen, so slow drift adds up
    // until it is reported. With a threshold of 4 and 0 kept, a reading of 1 is dropped (1 < 4)
    // and the following 2 is reported.
    if (last_valid_ && !ShouldReportNewEvent(*ev)) continue;
    if (ev->count <= last_.capacity) {
      last_.Assign(*ev);
      last_valid_ = true;
    }
    // Kept events move down over dropped ones. kept is never above i, so no unread event is
    // overwritten.
    if (kept != i) batch->Get(kept)->Assign(*ev);
    ++kept;
  }
  batch->SetSampleEventCount(kept);
  if (kept == 0) return kErrNone;
  return SendSampleEvents(batch);
}

// --- sample-rate conversion --------------------------------------------------

uint8_t VudSrcSampleReporter::CalculateDecimateFactor(uint64_t measured_ns, uint64_t requested_ns) {
  // Finds the largest k for which the measured period times 2^k stays within 110% of the requested
  // one. For 5 ms measured and 20 ms requested the limit is 22 ms: 10 and 20 fit, 40 does not, so
  // k is 2.
  const uint64_t limit = requested_ns * 11 / 10;
  uint8_t k = 0;
  if (measured_ns == 0) return 0;
  while (k < 63 && (measured_ns << (k + 1)) <= limit &&
         (measured_ns << (k + 1)) >> (k + 1) == measured_ns) {
    ++k;
  }
  return k;
}

VudErr VudSrcSampleReporter::Init(VudSensor* sensor, VudServerReq* req) {
  VudErr err = VudSampleReporter::Init(sensor, req);
  if (err != kErrNone) return err;
  uint32_t cap = 2 * sensor->GetMaxDataVectorSize();
  if (cap > kVudMaxFifoDataCount) cap = kVudMaxFifoDataCount;
  err = state_.Init(kVudHeapMain, cap);
  if (err != kErrNone) Deinit();
  return err;
}

// Runs every event through a low-pass filter but emits one in 2^k, so the skipped events still
// shape the output. An output batch that is already full is sent and emptied first.
VudErr VudSrcSampleReporter::ApplySrcAndSend(const VudSampleEventNew& ev,
                                             VudSampleEventBatchNew** out) {
  const uint64_t n = uint64_t{1} << (k_ < 63 ? k_ : 63);
  if (primed_ && state_.count == ev.count) {
    // More decimation means stronger smoothing: k of 0 gives 1, which passes values unchanged, and
    // k of 2 gives 3.14159 / 7.14159, about 0.44.
    const float alpha = k_ == 0 ? 1.0f : 3.14159f / (static_cast<float>(n) + 3.14159f);
    // Appended bias values are carried as they are.
    const uint32_t data = consumer().fifo() != nullptr && consumer().fifo()->data_count() < ev.count
                              ? consumer().fifo()->data_count()
                              : ev.count;
    for (uint32_t j = 0; j < ev.count; ++j) {
      state_.values[j] =
          j < data ? (1 - alpha) * state_.values[j] + alpha * ev.values[j] : ev.values[j];
    }
  } else {
    // The first event after a reset, or one with a different number of values, seeds the filter as
    // it is.
    if (ev.count > state_.capacity) return kErrNoSpace;
    state_.CopyDataFrom(ev.values, ev.count);
    primed_ = true;
  }
  VudErr err = kErrNone;
  // With k at 2, the events counted 0, 4 and 8 are emitted.
  if (counter_ % n == 0) {
    VudSampleEventBatchNew* b = *out;
    if (b->count() == b->capacity()) {
      err = SendSampleEvents(b);
      b->SetSampleEventCount(0);
      if (err != kErrNone) return err;
    }
    b->CopyEvent(b->count(), state_.values, state_.count, ev.timestamp_ns, ev.accuracy);
    b->SetSampleEventCount(b->count() + 1);
  }
  ++counter_;
  last_ts_ = ev.timestamp_ns;
  return err;
}

VudErr VudSrcSampleReporter::PostProcessSampleEvents(VudSampleEventBatchNew* batch) {
  VudSampleEventBatchNew* out = nullptr;
  VudErr err = VudSensorMgr::SampleEventBatchAlloc(sensor_->batch_cache(),
                                                   static_cast<int32_t>(batch->capacity()),
                                                   batch->values_per_event(), &out);
  if (err != kErrNone) {
    counter_ = 0;
    primed_ = false;
    return err;
  }
  const uint64_t h = static_cast<uint64_t>(sensor_->effective_period_ns());
  // The 10% bounds around the nominal period are worked out again only when that period changes.
  if (h != hw_period_) {
    hw_period_ = h;
    hw_hi_ = h * 11 / 10;
    hw_lo_ = h * 9 / 10;
  }
  for (uint32_t i = 0; i < batch->count() && err == kErrNone; ++i) {
    const VudSampleEventNew& ev = *batch->Get(i);
    // The first event, or one whose time does not advance, gives no interval to measure and keeps
    // the current factor.
    if (ev.timestamp_ns > last_ts_ && last_ts_ != 0) {
      const uint64_t d = ev.timestamp_ns - last_ts_;
      // Intervals within 10% of nominal count as nominal, so jitter does not change the factor: at
      // 10 ms nominal, 10.4 ms is taken as 10 ms.
      const uint64_t m = (d > hw_lo_ && d < hw_hi_) ? hw_period_ : d;
      const bool req_changed = last_requested_ != period_ns_;
      // The factor is reconsidered when the interval moves by more than a sixteenth from the
      // previous one: after 160, that is above 170 or below 150. A longer interval is ignored
      // while k is 0, as there is no decimation left to reduce.
      const bool drift = m != last_measured_ && ((k_ != 0 && m > (last_measured_ * 17 >> 4)) ||
                                                 m < (last_measured_ * 15 >> 4));
      if (req_changed || drift) {
        const uint8_t k = CalculateDecimateFactor(m, static_cast<uint64_t>(period_ns_));
        last_requested_ = period_ns_;
        if (k != k_) {
          PW_LOG_DEBUG("Sample rate conversion of %s: decimation 2^%u.", sensor_->name(),
                       static_cast<unsigned>(k));
          // When k grows, counting starts at 1 and this event is skipped, so going to k of 2 emits
          // the fourth event counted, at 4. When k shrinks, this event is emitted at once. The
          // filter is seeded again, since its weight depends on k.
          counter_ = k > k_ ? 1 : 0;
          k_ = k;
          primed_ = false;
        }
      }
      last_measured_ = m;
    }
    err = ApplySrcAndSend(ev, &out);
  }
  if (err == kErrNone && out->count() >= 1) err = SendSampleEvents(out);
  VudSensorMgr::SampleEventBatchFree(sensor_->batch_cache(), out);
  // After a failure the filter state no longer matches what the client received, so the next event
  // seeds it afresh.
  if (err != kErrNone) {
    counter_ = 0;
    primed_ = false;
  }
  return err;
}

}  // namespace vud
