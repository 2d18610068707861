/*
 * Carries samples from reporters to clients over three kinds of channel: messages on a transport,
 * records in a shared-memory ring, and callbacks inside the firmware. The manager issues handles
 * and lists the direct and local channels, holding one reference to each while it is listed;
 * message channels are made for a start request and stay unlisted. A local channel also limits
 * itself: it counts batches handed out and not yet freed, marks itself not ready at an upper limit
 * and ready again at a lower one. The manager's Init must come first, since registering or finding
 * a channel returns kErrUnavailable without it.
 */
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sensor_servers.h"

#include <atomic>
#include <cstring>
#include <new>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud/vud_compact_sample_batch.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_time.h"
#include "vud_ref.h"

namespace vud {
namespace {

// The mutex guards both the list and next_handle. Handles start at 1 because GetChannel reads 0 in
// a start request as naming no registered channel.
struct ChannelMgrState {
  VudMutex mutex;
  VudList channels;
  uint32_t next_handle = 1;
};
VudDirectRegionFactory g_region_factory = nullptr;

// Written byte by byte so that the record has the same layout on any processor: 0x01020304 becomes
// 04 03 02 01.
void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The caller holds the manager's mutex. After 0xFFFFFFFF the counter wraps to 0 and is moved on to
// 1, so 0 is never issued.
uint32_t NextHandleLocked(ChannelMgrState* s) {
  const uint32_t h = s->next_handle++;
  if (s->next_handle == 0) s->next_handle = 1;
  return h;
}
ChannelMgrState* g_channels = nullptr;
alignas(ChannelMgrState) uint8_t g_channels_storage[sizeof(ChannelMgrState)];

// VudSamplingClientName indexes this table after testing against 9, so that limit must change
// along with the number of names.
constexpr const char* kFirmwareClients[] = {"FusMag", "VirAlsp", "CtxMon", "AadProx", "MState",
                                            "USFINT", "ImuProx", "SAR",    "MagAccs", "FlipMag"};

// Orders a direct record's bytes before its counter's. The thread sanitizer
// does not model fences (GCC refuses them under it); on x86, where its builds
// run, stores are not reordered with older stores, so a compiler barrier is
// all a release fence is there.
inline void ReleaseBarrier() {
#if defined(__SANITIZE_THREAD__) && (defined(__x86_64__) || defined(__i386__))
  std::atomic_signal_fence(std::memory_order_release);
#else
  std::atomic_thread_fence(std::memory_order_release);
#endif
}

bool TimestampsRise(const VudSampleEventBatchNew* batch) {
  for (uint32_t i = 1; i < batch->count(); ++i) {
    if (batch->Get(i)->timestamp_ns < batch->Get(i - 1)->timestamp_ns) return false;
  }
  return true;
}

template <typename Msg>
VudErr SendCompact(VudSampleReporter* reporter, VudTransport* transport,
                   const VudSampleEventBatchNew* batch) {
  const uint32_t n = batch->count();
  // An empty batch counts as sent. This also protects the reads of sample 0 below.
  if (n == 0) return kErrNone;
  uint32_t d = batch->Get(0)->count;
  d = Msg::ClampValueCount(d);
  constexpr uint32_t kMaxSamples = 64;
  // The descriptions sit in a fixed array on the stack, so a larger batch is refused as a whole,
  // not split.
  if (n > kMaxSamples) return kErrTooMany;
  VudCompactSample samples[kMaxSamples];
  for (uint32_t i = 0; i < n; ++i) {
    const VudSampleEventNew* ev = batch->Get(i);
    // Only the pointer to the values is kept here. The batch must stay alive until Msg::Write has
    // encoded them.
    samples[i] = {ev->timestamp_ns, ev->accuracy, ev->count < d ? ev->count : d, ev->values};
    if (ev->count < d) return kErrInvalidArg;  // every sample of a batch has the same size
  }
  const size_t size = Msg::BufferSizeFrom(n, d);
  const VudMsgStartSamplingReq* msg = reporter->msg();
  VudTxMsg tx;
  tx.SetMsgType(VudMsgType::CompactSampleBatch);
  tx.SetNonWakeUp(msg != nullptr && msg->non_wake_up());
  uint8_t* buffer = tx.AddUninitializedDataOfSize(size);
  if (buffer == nullptr) return kErrNoMem;
  VudErr err =
      Msg::Write(samples, n, reporter->sensor()->type, reporter->client_id(),
                 reporter->sampling_id(), msg != nullptr && msg->android_time(), buffer, size);
  if (err != kErrNone) return err;
  // Measured on the first sample, which is the oldest one when the batch is in order.
  VudSensor::UpdateSampleLatencyStat(&reporter->sensor()->latency_stat().send_channel_ns,
                                     samples[0].timestamp_ns);
  return transport->SendMsg(&tx);
}

}  // namespace

// Bit 20 is tested first because the switch sees only bits 16 to 19. For 0x50003 the kind is 5 and
// the low half is 3, so index 2 gives "CtxMon".
const char* VudSamplingClientName(uint64_t client_id) {
  const uint32_t id = static_cast<uint32_t>(client_id);
  if ((id & (1u << 20)) != 0) return "TEMPC";
  switch ((id >> 16) & 0xF) {
    case 1:
      return "HAL";
    case 2:
      return "VSC";
    case 3:
      return "RLS";
    case 4:
      return "CHRE";
    case 8:
      return "TEST";
    case 5: {
      // A low half of 0 wraps to 0xFFFFFFFF, which the single upper-bound test also catches,
      // giving "USFINT".
      const uint32_t index = (id & 0xFFFF) - 1;
      return index > 9 ? "USFINT" : kFirmwareClients[index];
    }
    default:
      return "Unknown";
  }
}

// --- base --------------------------------------------------------------------

VudErr VudSampleEventChannel::Init(VudServerReq* req) {
  transport_.reset(req->transport());
  return kErrNone;
}

VudErr VudSampleEventChannel::SendSampleEvents(VudSampleReporter* reporter,
                                               VudSampleEventBatchNew* batch) {
  // Fallback for channels without a batch form of their own. It stops at the first error, by which
  // time the earlier samples have already gone out.
  for (uint32_t i = 0; i < batch->count(); ++i) {
    const VudSampleEventNew* ev = batch->Get(i);
    VudErr err = SendSampleEvent(reporter, ev->values, ev->count, ev->timestamp_ns, ev->accuracy);
    if (err != kErrNone) return err;
  }
  return kErrNone;
}

VudErr VudSampleEventChannel::SendSampleReport(VudSampleReporter* reporter,
                                               const VudSensorSampleReport* report) {
  // One buffer serves all the samples in turn, so SendSampleEvent has to finish with the values or
  // copy them before it returns.
  float values[kVudMaxFifoDataCount];
  VudSampleEventNew ev;
  ev.values = values;
  ev.capacity = kVudMaxFifoDataCount;
  for (uint32_t i = 0; i < report->GetSampleCount(); ++i) {
    VudErr err = report->GetSample(i, &ev);
    if (err == kErrNone)
      err = SendSampleEvent(reporter, ev.values, ev.count, ev.timestamp_ns, ev.accuracy);
    if (err != kErrNone) return err;
  }
  return kErrNone;
}

// --- message channel ---------------------------------------------------------

VudErr VudMsgSampleEventChannel::Init(VudServerReq* req) {
  const VudMsgStartSamplingReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) return err;
  // These are the two formats SendSampleEvents can encode. Refusing others here makes the request
  // fail at once instead of at each later send.
  if (msg->report_format() != 1 && msg->report_format() != 2) return kErrNotSupported;
  return VudSampleEventChannel::Init(req);
}

VudConditionQueue* VudMsgSampleEventChannel::GetReadyToSendConditionQueue() {
  // The queue belongs to the transport, so a sender waits on the transport's backlog. Without a
  // transport there is nothing to wait on and the result is null.
  return transport_ ? transport_->tx_queue().ready_to_send() : nullptr;
}

VudErr VudMsgSampleEventChannel::SendSampleEvents(VudSampleReporter* reporter,
                                                  VudSampleEventBatchNew* batch) {
  if (!transport_) return kErrUnavailable;
  const VudMsgStartSamplingReq* msg = reporter->msg();
  // Without a start message the reporter is served in format 1.
  const int32_t format = msg != nullptr ? msg->report_format() : 1;
  if (format == 1) return SendCompact<VudCompactSampleBatchMsg>(reporter, transport_.get(), batch);
  if (format == 2) {
    return SendCompact<VudCompactLargeSampleBatchMsg>(reporter, transport_.get(), batch);
  }
  return kErrNotSupported;
}

VudErr VudMsgSampleEventChannel::SendSampleEvent(VudSampleReporter* reporter, const float* values,
                                                 uint32_t count, uint64_t timestamp_ns,
                                                 uint8_t accuracy) {
  // The single sample is wrapped in a batch of one so that it takes the same encoding path. The
  // batch is freed whatever the send returns.
  VudSampleEventBatchNew* batch = nullptr;
  VudErr err = VudSensorMgr::SampleEventBatchAlloc(1, count, &batch);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to allocate a sample event batch with error %d.", static_cast<int>(err));
    return err;
  }
  batch->CopyEvent(0, values, count, timestamp_ns, accuracy);
  batch->SetSampleEventCount(1);
  err = SendSampleEvents(reporter, batch);
  VudSensorMgr::SampleEventBatchFree(batch);
  return err;
}

// --- direct channel ----------------------------------------------------------

VudErr VudDirectSampleEventChannel::Init(VudServerReq* req) {
  if (req->GetReqType() != kVudReqRegSampleChannel) {
    PW_LOG_ERROR(
        "Cannot initialize a VUD direct sample event channel from a VUD request of type %d.",
        static_cast<int>(req->GetReqType()));
    return kErrNotSupported;
  }
  const VudMsgRegSampleChannelReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) return err;
  // A ring must hold at least one whole record.
  if (msg->size() < kRecordSize) {
    PW_LOG_ERROR("Invalid memory range, offset = %d, size = %zu.", 0,
                 static_cast<size_t>(msg->size()));
    return kErrOutOfRange;
  }
  VudDirectRegionFactory factory = VudSampleEventChannelMgr::direct_region_factory();
  if (factory != nullptr) {
    err = factory(msg->sh_mem_handle(), msg->size(), req->transport(), &region_);
  }
  if (factory == nullptr || err != kErrNone || !region_) {
    PW_LOG_ERROR("Failed to create a VUD server shared memory map.");
    Deinit();
    // A region that is missing without an error code is turned into kErrUnavailable, so the caller
    // never sees success without a map.
    return err != kErrNone ? err : kErrUnavailable;
  }
  // The ring is the part of the region the region can reach.
  ring_size_ = region_->size() < msg->size() ? region_->size() : msg->size();
  // Tested again because the region may be smaller than the size asked for. SendSampleEvent writes
  // a whole record at offset 0 without checking.
  if (ring_size_ < kRecordSize) {
    PW_LOG_ERROR("Invalid memory range, offset = %d, size = %zu.", 0,
                 static_cast<size_t>(ring_size_));
    Deinit();
    return kErrOutOfRange;
  }
  write_offset_ = 0;
  // Zero is what the counter field holds while a record is being rewritten, so counting starts at
  // 1 and the wrap in SendSampleEvent skips 0.
  sequence_ = 1;
  return VudSampleEventChannel::Init(req);
}

void VudDirectSampleEventChannel::Deinit() {
  // From here on SendSampleEvent finds no region and removes the reporter that called it.
  region_ = nullptr;
  transport_ = nullptr;
}

VudErr VudDirectSampleEventChannel::SendSampleEvent(VudSampleReporter* reporter,
                                                    const float* values, uint32_t count,
                                                    uint64_t timestamp_ns, uint8_t accuracy) {
  (void)accuracy;  // the record has no room for it
  if (!region_) {
    PW_LOG_ERROR("VUD Direct Channel shmem map is null");
    // With the map gone no later sample could be written either, so the reporter is taken off
    // instead of failing each time.
    reporter->Remove();
    return kErrInvalidArg;
  }
  const VudMsgStartSamplingReq* msg = reporter->msg();
  // The layout is size at byte 0, token at 4, sensor type at 8, counter at 12, time at 16 and
  // values from 24. Zeroing it clears unused value slots and leaves the counter at 0 until it is
  // published below.
  uint8_t record[kRecordSize] = {};
  PutLe32(&record[0], kRecordSize);
  PutLe32(&record[4], msg != nullptr ? static_cast<uint32_t>(msg->direct_token()) : 0);
  PutLe32(&record[8], msg != nullptr ? static_cast<uint32_t>(msg->direct_sensor_type()) : 0);
  uint64_t t = timestamp_ns;
  if (msg != nullptr && msg->android_time()) {
    uint64_t android = 0;
    // If the conversion fails, the record keeps the original timestamp and is still sent.
    if (VudTimeMgr::GetAndroidTimeNs(timestamp_ns, &android) == kErrNone) t = android;
  }
  PutLe32(&record[16], static_cast<uint32_t>(t));
  PutLe32(&record[20], static_cast<uint32_t>(t >> 32));
  // Values beyond kMaxValues are dropped without an error.
  const uint32_t n = count < kMaxValues ? count : kMaxValues;
  std::memcpy(&record[24], values, n * sizeof(float));
  // This also overwrites the counter of the old record in the slot with 0. On an error the offset
  // and the sequence stay put, so the next sample uses the same slot.
  VudErr err = region_->Write(write_offset_, record, kRecordSize);
  if (err != kErrNone) return err;
  // Published on its own, after the record: the reader sees the record
  // whole before its counter.
  uint8_t counter[4];
  ReleaseBarrier();
  PutLe32(counter, sequence_);
  err = region_->Write(write_offset_ + 12, counter, sizeof(counter));
  if (err != kErrNone) return err;
  // Moves on only if another whole record fits after the next offset. With record size R and a
  // ring of 3.5 R, the offsets run 0, R, 2R and then 0, as 2R + 2R exceeds 3.5 R; the last half
  // record stays unused. The sum is made in 64 bits so that it cannot wrap.
  write_offset_ =
      uint64_t{write_offset_} + 2 * kRecordSize > ring_size_ ? 0 : write_offset_ + kRecordSize;
  if (++sequence_ == 0) sequence_ = 1;
  return kErrNone;
}

// Encodes straight from the sensor's report, without building a batch, and splits it over as many
// messages as it needs. Only format 1 is handled, so a reporter using another format gets
// kErrNotSupported before anything is sent.
VudErr VudMsgSampleEventChannel::SendSampleReport(VudSampleReporter* reporter,
                                                  const VudSensorSampleReport* report) {
  if (!transport_) return kErrUnavailable;
  const VudMsgStartSamplingReq* msg = reporter->msg();
  if (msg != nullptr && msg->report_format() != 1) return kErrNotSupported;
  const uint32_t d = VudCompactSampleBatchMsg::ClampValueCount(report->GetDataCount());
  // Each sample takes 8 bytes plus 4 per value. Three values give 968 / 20 = 48 samples per
  // message and six give 968 / 32 = 30, so a report of 100 three-value samples goes out as 48, 48
  // and 4.
  const uint32_t per_msg = 968 / (8 + 4 * d);
  // Scratch for one message: the sample descriptions and their values.
  const uint32_t scratch_size = per_msg * (sizeof(VudCompactSample) + 4 * d);
  auto* scratch = static_cast<uint8_t*>(VudAlloc(kVudHeapMain, scratch_size));
  if (scratch == nullptr) return kErrNoMem;
  auto* samples = reinterpret_cast<VudCompactSample*>(scratch);
  // The values start after room for per_msg descriptions. Both parts share one allocation, so a
  // single free at the end releases them.
  auto* values = reinterpret_cast<float*>(scratch + per_msg * sizeof(VudCompactSample));
  float sample[kVudMaxFifoDataCount];
  VudErr err = kErrNone;
  const uint32_t total = report->GetSampleCount();
  for (uint32_t first = 0; first < total; first += per_msg) {
    // Comparing the remainder first means that first + per_msg is computed only when it does not
    // pass total, so it cannot overflow.
    const uint32_t end = total - first < per_msg ? total : first + per_msg;
    uint32_t n = 0;
    for (uint32_t i = first; i < end; ++i) {
      VudSampleEventNew ev;
      ev.values = sample;
      ev.capacity = kVudMaxFifoDataCount;
      if (report->GetSample(i, &ev) != kErrNone) continue;  // samples it cannot give are skipped
      // Placed by n, not i, so a skipped sample leaves no gap between the values.
      float* dst = &values[n * d];
      // Each sample in a message must have d values: longer ones are cut and shorter ones are
      // filled up with zeros.
      const uint32_t c = ev.count < d ? ev.count : d;
      std::memcpy(dst, ev.values, c * sizeof(float));
      for (uint32_t j = c; j < d; ++j) dst[j] = 0;
      samples[n] = {ev.timestamp_ns, ev.accuracy, d, dst};
      ++n;
    }
    // No sample of this stretch could be read, so no message is sent and the next stretch is
    // tried.
    if (n == 0) continue;
    const size_t size = VudCompactSampleBatchMsg::BufferSizeFrom(n, d);
    VudTxMsg tx;
    tx.SetMsgType(VudMsgType::CompactSampleBatch);
    tx.SetNonWakeUp(msg != nullptr && msg->non_wake_up());
    uint8_t* buffer = tx.AddUninitializedDataOfSize(size);
    if (buffer == nullptr) {
      err = kErrNoMem;
      // Leaves the loop instead of returning, so that the scratch block is still freed below.
      break;
    }
    err = VudCompactSampleBatchMsg::Write(samples, n, reporter->sensor()->type,
                                          reporter->client_id(), reporter->sampling_id(),
                                          msg != nullptr && msg->android_time(), buffer, size);
    if (err != kErrNone) break;
    VudSensor::UpdateSampleLatencyStat(&reporter->sensor()->latency_stat().send_channel_ns,
                                       samples[0].timestamp_ns);
    err = transport_->SendMsg(&tx);
  }
  VudFree(scratch);
  return err;
}

// --- local channel -----------------------------------------------------------

namespace {

constexpr VudStatFieldDesc kLocalChannelStatFields[] = {
    VUD_STAT_FIELD(VudLocalSampleEventChannel::Stat, client_name, "client_name", kVudStatTypeString,
                   kVudStatValue),
    VUD_STAT_FIELD(VudLocalSampleEventChannel::Stat, packet_count, "packet_count", kVudStatTypeU32,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudLocalSampleEventChannel::Stat, pause_count, "pause_count", kVudStatTypeU32,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudLocalSampleEventChannel::Stat, total_pause_time, "total_pause_time",
                   kVudStatTypeTicks, kVudStatCounter),
    VUD_STAT_FIELD(VudLocalSampleEventChannel::Stat, longest_pause_time, "longest_pause_time",
                   kVudStatTypeTicks, kVudStatCounter),
};
const VudStatRecDesc kLocalChannelStatDesc =
    VUD_STAT_REC_DESC(VudLocalSampleEventChannel::Stat, kLocalChannelStatFields);

// Null while no statistics are kept. A channel created in that time works as usual but has no row.
refcount::reffed_ptr<VudStatTable> g_local_channel_table;

}  // namespace

VudErr VudLocalSampleEventChannel::RegisterStats() {
  if (g_local_channel_table) return kErrNone;
  return VudStatMgr::AddTable("local_sample_event_channel_stat", &kLocalChannelStatDesc,
                              &g_local_channel_table);
}

void VudLocalSampleEventChannel::UnregisterStats() {
  if (g_local_channel_table) VudStatMgr::RemoveTable(g_local_channel_table.get());
  g_local_channel_table = nullptr;
}

// Holds bare pointers because the queue takes the struct as plain bytes. Each queued item stands
// for one reference on the channel, one on the reporter and ownership of the batch, all of which
// DeliveryWorkFunc takes over.
struct VudLocalSampleEventChannel::DeliveryWork {
  VudLocalSampleEventChannel* channel;
  VudSampleReporter* reporter;
  VudSampleEventBatchNew* batch;
};

VudErr VudLocalSampleEventChannel::InitLocal(VudTransport* transport, VudWorker* worker,
                                             const char* client_name, uint32_t pause_limit,
                                             uint32_t resume_level) {
  transport_.reset(transport);
  worker_.reset(worker);
  pause_limit_ = pause_limit;
  resume_level_ = resume_level;
  pause_mutex_.Init();
  const char* name = client_name != nullptr ? client_name : "UNKNOWN";
  size_t length = 0;
  while (length + 1 < sizeof(stat_.client_name) && name[length] != '\0') ++length;
  // The loop above stops one short of the array size, so a long name is cut and the terminator
  // still fits.
  std::memcpy(stat_.client_name, name, length);
  stat_.client_name[length] = '\0';
  VudErr err = VudConditionQueue::Create(kVudHeapMain, &ready_);
  if (err != kErrNone) return err;
  // A new channel is not paused, so its queue must begin as met or a sender waiting on it would
  // not be released.
  ready_->SetConditionMet(true);
  if (g_local_channel_table && !stat_row_) {
    err = g_local_channel_table->AddRow(&stat_, &VudLocalSampleEventChannel::LoadStat, this,
                                        &stat_row_);
    if (err == kErrNone) stat_row_->set_resetter(&VudLocalSampleEventChannel::ResetStat);
  }
  return err;
}

VudErr VudLocalSampleEventChannel::LoadStat(VudStatRow* row, void* ctx, void* out) {
  auto* self = static_cast<VudLocalSampleEventChannel*>(ctx);
  VudStatMgr::Lock();
  // Packets are not counted in the row itself but worked out on each load. If the total stood at
  // 100 at the last reset and is 120 now, the row shows 20.
  self->stat_.packet_count.store(self->packet_count() - self->packet_base_,
                                 std::memory_order_relaxed);
  VudStatMgr::Unlock();
  return VudStatRow::LoadAtomicData(row, nullptr, out);
}

void VudLocalSampleEventChannel::ResetStat(void* ctx) {
  auto* self = static_cast<VudLocalSampleEventChannel*>(ctx);
  // Senders may be counting at this moment, so the live counters are left alone and only the base
  // for later loads moves.
  self->packet_base_ = self->packet_count();
}

void VudLocalSampleEventChannel::Deinit() {
  // The row holds pointers to stat_ and to this channel, so it is removed before the rest is torn
  // down.
  if (stat_row_ && stat_row_->table() != nullptr) stat_row_->table()->RemoveRow(stat_row_.get());
  stat_row_ = nullptr;
  callback_ = nullptr;
  report_callback_ = nullptr;
  worker_ = nullptr;
  transport_ = nullptr;
}

VudErr VudLocalSampleEventChannel::SendSampleEvents(VudSampleReporter* reporter,
                                                    VudSampleEventBatchNew* batch) {
  // After the client has detached its callback, samples are dropped and the reporter sees success.
  if (callback_ == nullptr) return kErrNone;
  if (!worker_) {
    // Delivered before this returns, while the reporter's batch is still
    // valid: the callback is handed that batch, with the same accounting.
    CheckTimestamps(reporter, batch);
    VudInlineSampleSender* s = reporter->inline_sender();
    // A reporter's sender joins the channel on its first inline batch. The test is made without
    // the lock, and AddInlineSender repeats it under the lock.
    if (s->channel == nullptr) AddInlineSender(s);
    // While the channel is below its pause limit even with a batch in
    // flight from every inline sender, the batch is counted in the sender's
    // own words (no pause can follow from it): no read-modify-write on the
    // flow word every sender and the client share. A nested hand-over, a
    // paused channel or one near its limit takes the shared count.
    const auto flow = static_cast<uint32_t>(flow_.load(std::memory_order_relaxed));
    // With a limit of 4 and two inline senders, a flow count of 1 qualifies (1 + 2 = 3) but 2 does
    // not (2 + 2 = 4). A nonzero in_flight means this sender is already inside a delivery.
    if (s->channel == this && s->in_flight.load(std::memory_order_relaxed) == 0 &&
        !paused_.load(std::memory_order_relaxed) &&
        flow + inline_sender_count_.load(std::memory_order_relaxed) < pause_limit_) {
      s->in_flight.store(1, std::memory_order_relaxed);
      // A plain load and store is enough only while one thread at a time sends for a reporter; two
      // at once would lose a count.
      s->packets.store(s->packets.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      VudStatStoreMax(&stat_.max_outstanding, flow + 1);
      Deliver(reporter, batch);
      // Cleared before the pause check, because outstanding() would otherwise still include this
      // finished batch. A batch the client freed during the delivery may have failed to end the
      // pause for that very reason.
      s->in_flight.store(0, std::memory_order_relaxed);
      // A pause the delivery caused (the client buffering) may end now.
      if (paused_.load(std::memory_order_relaxed)) {
        VudLockGuard lock(pause_mutex_);
        ResumeIfLowLocked();
      }
      return kErrNone;
    }
    // One atomic add raises both halves of flow_. OnBufferedBatchFreed below lowers only the
    // outstanding half, so the packet stays counted.
    CountOutstanding(kOnePacket + kOneOutstanding);
    Deliver(reporter, batch);
    OnBufferedBatchFreed();
    return kErrNone;
  }
  // The worker delivers after this returns, when the reporter may already be reusing its batch, so
  // the samples are copied first.
  VudSampleEventBatchNew* copy = nullptr;
  VudErr err = VudSensorMgr::SampleEventBatchAlloc(static_cast<int32_t>(batch->count()),
                                                   batch->values_per_event(), &copy);
  if (err != kErrNone) return kErrNoMem;
  for (uint32_t i = 0; i < batch->count(); ++i) copy->CopyEvent(i, *batch->Get(i));
  copy->SetSampleEventCount(batch->count());
  return SendSampleBatch(reporter, copy);
}

void VudLocalSampleEventChannel::AddInlineSender(VudInlineSampleSender* sender) {
  VudLockGuard lock(pause_mutex_);
  if (sender->channel != nullptr) return;
  sender->channel = this;
  sender->next = inline_senders_;
  inline_senders_ = sender;
  // Writers hold pause_mutex_, so load and store cannot lose an update. It is atomic because the
  // send path and CountOutstanding read it without the lock.
  inline_sender_count_.store(inline_sender_count_.load(std::memory_order_relaxed) + 1,
                             std::memory_order_relaxed);
}

void VudLocalSampleEventChannel::RemoveInlineSender(VudInlineSampleSender* sender) {
  VudLockGuard lock(pause_mutex_);
  // A sender that never joined, or that belongs to another channel, is left untouched.
  if (sender->channel != this) return;
  // p walks the links themselves, so unlinking the head needs no special case.
  for (VudInlineSampleSender** p = &inline_senders_; *p != nullptr; p = &(*p)->next) {
    if (*p == sender) {
      *p = sender->next;
      break;
    }
  }
  sender->next = nullptr;
  sender->channel = nullptr;
  inline_sender_count_.store(inline_sender_count_.load(std::memory_order_relaxed) - 1,
                             std::memory_order_relaxed);
  // The leaving sender's packets move to a retired total; otherwise packet_count would fall when a
  // reporter goes away.
  inline_retired_packets_ += sender->packets.load(std::memory_order_relaxed);
  sender->packets.store(0, std::memory_order_relaxed);
  // Its batch in flight, if any, is gone with it.
  if (paused_.load()) ResumeIfLowLocked();
}

// The caller holds pause_mutex_, which keeps the list from changing. Each sender adds 0 or 1.
uint32_t VudLocalSampleEventChannel::InlineInFlightLocked() const {
  uint32_t n = 0;
  for (const VudInlineSampleSender* s = inline_senders_; s != nullptr; s = s->next) {
    n += s->in_flight.load(std::memory_order_relaxed);
  }
  return n;
}

// The full count: batches in the shared word plus those the inline senders track themselves.
uint32_t VudLocalSampleEventChannel::outstanding() {
  VudLockGuard lock(pause_mutex_);
  return static_cast<uint32_t>(flow_.load()) + InlineInFlightLocked();
}

uint32_t VudLocalSampleEventChannel::packet_count() {
  VudLockGuard lock(pause_mutex_);
  // Adds up three places: with 5 packets in the shared word, 3 from retired senders and 10 from
  // live ones, the result is 18.
  uint32_t n = static_cast<uint32_t>(flow_.load() >> 32) + inline_retired_packets_;
  for (const VudInlineSampleSender* s = inline_senders_; s != nullptr; s = s->next) {
    n += s->packets.load(std::memory_order_relaxed);
  }
  return n;
}

VudErr VudLocalSampleEventChannel::SendSampleEvent(VudSampleReporter* reporter, const float* values,
                                                   uint32_t count, uint64_t timestamp_ns,
                                                   uint8_t accuracy) {
  if (callback_ == nullptr) return kErrNone;
  VudSampleEventBatchNew* copy = nullptr;
  VudErr err = VudSensorMgr::SampleEventBatchAlloc(1, count, &copy);
  if (err != kErrNone) return kErrNoMem;
  copy->CopyEvent(0, values, count, timestamp_ns, accuracy);
  copy->SetSampleEventCount(1);
  return SendSampleBatch(reporter, copy);
}

VudErr VudLocalSampleEventChannel::SendSampleReport(VudSampleReporter* reporter,
                                                    const VudSensorSampleReport* report) {
  // A report is passed on by pointer, neither copied nor counted as outstanding, so the callback
  // has to use it before returning.
  if (report_callback_ == nullptr) return kErrUnavailable;
  return report_callback_(report_ctx_, reporter, report);
}

// Takes ownership of the batch: it is freed here after an inline delivery or a failed enqueue, and
// by DeliveryWorkFunc otherwise.
VudErr VudLocalSampleEventChannel::SendSampleBatch(VudSampleReporter* reporter,
                                                   VudSampleEventBatchNew* copy) {
  CheckTimestamps(reporter, copy);
  // Counted before it is queued. If the worker could free the batch first, that notice might find
  // a count of zero and be ignored, and the count would then stay one too high.
  CountOutstanding(kOnePacket + kOneOutstanding);
  if (worker_) {
    // These references keep the channel and the reporter alive until the work runs, even if the
    // channel is unregistered meanwhile.
    AddRef();
    reporter->AddRef();
    DeliveryWork work{this, reporter, copy};
    VudErr err = worker_->Enqueue(&VudLocalSampleEventChannel::DeliveryWorkFunc,
                                  static_cast<const void*>(&work), sizeof(work));
    if (err != kErrNone) {
      reporter->Unref();
      // Comes before the channel's Unref because it still uses the channel. It also takes back the
      // outstanding count, while the packet stays counted.
      FreeBatch(copy);
      Unref();
      return err;
    }
    return kErrNone;
  }
  Deliver(reporter, copy);
  FreeBatch(copy);
  return kErrNone;
}

[[gnu::always_inline]] inline void VudLocalSampleEventChannel::CheckTimestamps(
    VudSampleReporter* reporter, const VudSampleEventBatchNew* batch) {
  if (TimestampsRise(batch)) return;
  PW_LOG_WARN("Out of order timestamp from sensor %s", reporter->sensor()->name());
  for (uint32_t i = 0; i < batch->count(); ++i) {
    PW_LOG_WARN("TS: %llu", static_cast<unsigned long long>(batch->Get(i)->timestamp_ns));
  }
}

void VudLocalSampleEventChannel::DeliveryWorkFunc(void* data) {
  auto* work = static_cast<DeliveryWork*>(data);
  // Takes over the references added in SendSampleBatch, so they are dropped on return, after
  // FreeBatch has used the channel.
  refcount::reffed_ptr<VudLocalSampleEventChannel> ch = refcount::AdoptRef(work->channel);
  refcount::reffed_ptr<VudSampleReporter> r = refcount::AdoptRef(work->reporter);
  ch->Deliver(r.get(), work->batch);
  ch->FreeBatch(work->batch);
}

[[gnu::always_inline]] inline void VudLocalSampleEventChannel::Deliver(
    VudSampleReporter* reporter, VudSampleEventBatchNew* batch) {
  // The callback may have been cleared while the work was queued. The batch then goes undelivered,
  // and the caller of Deliver still does the freeing and counting.
  if (callback_ == nullptr || reporter == nullptr || reporter->sensor() == nullptr) return;
  // Built on the stack, so the client may use it only during the callback.
  CallbackData data{reporter->sensor()->handle(), reporter->sensor()->type, reporter->sampling_id(),
                    reporter->request_client_id(), batch};
  callback_(callback_ctx_, &data);
}

// Adds to the outstanding half only, because the batch was already counted as a packet when it was
// sent.
void VudLocalSampleEventChannel::OnBatchBufferedInLocalWork() { CountOutstanding(kOneOutstanding); }

void VudLocalSampleEventChannel::CountOutstanding(uint64_t add) {
  // fetch_add returns the old value, so add is applied again to get the new one, and the cast
  // keeps its outstanding half.
  const auto n = static_cast<uint32_t>(flow_.fetch_add(add) + add);
  VudStatStoreMax(&stat_.max_outstanding, n);
  // The inline senders' batches in flight count too: at most one each.
  if (n + inline_sender_count_.load(std::memory_order_relaxed) >= pause_limit_ && !paused_.load()) {
    VudLockGuard lock(pause_mutex_);
    // Decided on the count as it is now: frees may have come in between.
    if (!paused_.load() && outstanding() >= pause_limit_) {
      paused_ = true;
      pause_start_ticks_ = VudGetCurrentTimeTicks();
      stat_.pause_count.fetch_add(1);
      // Tells senders that wait on this queue to hold back. Batches sent regardless are still
      // accepted and counted.
      ready_->SetConditionMet(false);
    }
  }
}

// For batches this channel allocated. An inline batch belongs to its reporter, so that path calls
// only OnBufferedBatchFreed.
void VudLocalSampleEventChannel::FreeBatch(VudSampleEventBatchNew* batch) {
  VudSensorMgr::SampleEventBatchFree(batch);
  OnBufferedBatchFreed();
}

void VudLocalSampleEventChannel::OnBufferedBatchFreed() {
  // Never below zero: a freed notice without its buffered one is ignored.
  uint64_t old = flow_.load();
  do {
    // Subtracting from a zero low half would also borrow from the packet count in the high half.
    if (static_cast<uint32_t>(old) == 0) return;
  } while (!flow_.compare_exchange_weak(old, old - kOneOutstanding));
  const uint32_t n = static_cast<uint32_t>(old) - 1;
  // n leaves out the inline batches, so it can only be too low. If it is already above the resume
  // level, the full count is too, and the lock can be skipped.
  if (paused_.load() && n <= resume_level_) {
    VudLockGuard lock(pause_mutex_);
    ResumeIfLowLocked();
  }
}

void VudLocalSampleEventChannel::ResumeIfLowLocked() {
  // The caller holds pause_mutex_, and outstanding() locks it again, so the mutex must allow its
  // owner to nest. Two levels keep the channel from flickering: with limits of 4 and 2 it pauses
  // at 4, stays paused at 3 and resumes at 2.
  if (paused_.load() && outstanding() <= resume_level_) {
    paused_ = false;
    const uint64_t ticks = VudGetCurrentTimeTicks() - pause_start_ticks_;
    stat_.total_pause_time.fetch_add(ticks);
    VudStatStoreMax(&stat_.longest_pause_time, ticks);
    // Under the lock, so that a pause decided meanwhile is not undone.
    ready_->SetConditionMet(true);
  }
}

// --- manager -----------------------------------------------------------------

VudErr VudSampleEventChannelMgr::Init() {
  if (g_channels != nullptr) return kErrNone;
  g_channels = new (g_channels_storage) ChannelMgrState();
  g_channels->mutex.Init();
  // The state is set up before the server is added, because the manager's look-ups and
  // registrations fail without it.
  VudErr err = internal::AddSampleChannelServer();
  // The local channels' statistics, when the statistics manager runs.
  if (err == kErrNone) {
    err = VudLocalSampleEventChannel::RegisterStats();
    if (err == kErrInvalidState) err = kErrNone;
  }
  if (err != kErrNone) {
    Deinit();
    return err;
  }
  return kErrNone;
}

void VudSampleEventChannelMgr::Deinit() {
  if (g_channels == nullptr) return;
  // The server goes first, so that it adds no channels while the list is being emptied.
  internal::RemoveSampleChannelServer();
  while (!g_channels->channels.empty()) {
    // The head is read afresh each time because UnregisterChannel unlinks it. The mutex is not
    // held here, as that call takes it itself.
    auto* ch = static_cast<VudSampleEventChannel*>(g_channels->channels.head()->owner());
    UnregisterChannel(ch);
  }
  // Comes after the channels, whose Deinit removes their own rows from the table.
  VudLocalSampleEventChannel::UnregisterStats();
  g_channels->~ChannelMgrState();
  g_channels = nullptr;
}

VudErr VudSampleEventChannelMgr::AddChannelToRegisteredChannelList(VudSampleEventChannel* channel) {
  if (g_channels == nullptr) return kErrUnavailable;
  VudLockGuard lock(g_channels->mutex);
  // Adding a listed channel again succeeds without taking a second reference, so one removal is
  // always enough.
  if (channel->in_list_) return kErrNone;
  channel->AddRef();
  channel->in_list_ = true;
  g_channels->channels.Add(&channel->entry_);
  return kErrNone;
}

VudErr VudSampleEventChannelMgr::FindChannel(uint32_t handle,
                                             refcount::reffed_ptr<VudSampleEventChannel>* out) {
  if (g_channels == nullptr) return kErrUnavailable;
  VudLockGuard lock(g_channels->mutex);
  for (VudListEntry* e = g_channels->channels.head(); e != nullptr; e = e->next()) {
    auto* ch = static_cast<VudSampleEventChannel*>(e->owner());
    if (ch->handle() == handle) {
      // The reference is taken under the lock; otherwise another thread could unregister and
      // delete the channel before the caller holds it.
      out->reset(ch);
      return kErrNone;
    }
  }
  return kErrNotFound;
}

// A nonzero handle selects a registered channel, which must share the request's transport. A
// handle of 0 creates a message channel for this request, which is never listed and lives as long
// as the references taken from out.
VudErr VudSampleEventChannelMgr::GetChannel(VudServerReq* req,
                                            refcount::reffed_ptr<VudSampleEventChannel>* out) {
  const VudMsgStartSamplingReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) return err;
  if (msg->channel_handle() != 0) {
    err = FindChannel(msg->channel_handle(), out);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to find VUD sample event channel with handle %u.",
                   static_cast<unsigned>(msg->channel_handle()));
      return kErrNotFound;
    }
    // A registered channel only serves requests of its own transport.
    if ((*out)->transport() != req->transport()) {
      PW_LOG_ERROR("VUD sample event channel %u belongs to another transport.",
                   static_cast<unsigned>(msg->channel_handle()));
      *out = nullptr;
      return kErrPermission;
    }
    return kErrNone;
  }
  auto* ch = new (kVudHeapMain) VudMsgSampleEventChannel();
  if (ch == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD sample event channel.");
    return kErrNoMem;
  }
  refcount::reffed_ptr<VudSampleEventChannel> ref(ch, refcount::kAdoptRef);
  err = ch->Init(req);
  if (err != kErrNone) return err;
  *out = ref;
  return kErrNone;
}

VudErr VudSampleEventChannelMgr::CreateLocalChannel(
    VudTransport* transport, VudWorker* worker,
    refcount::reffed_ptr<VudLocalSampleEventChannel>* out, uint64_t client_id) {
  if (g_channels == nullptr) return kErrUnavailable;
  uint32_t pause = 4;
  uint32_t resume = 2;
  // Bits 16 to 19 of the client ID choose the limits. An ID of 0x40001 has kind 4, so its channel
  // pauses at 14 outstanding batches and resumes at 10; kind 2 uses 9 and 2, and the rest use 4
  // and 2.
  switch ((client_id >> 16) & 0xF) {
    case 2:
      pause = 9;
      resume = 2;
      break;
    case 4:
      pause = 14;
      resume = 10;
      break;
    default:
      break;
  }
  auto* ch = new (kVudHeapMain) VudLocalSampleEventChannel();
  if (ch == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD local sample event channel.");
    return kErrNoMem;
  }
  // Adopted at once, so the error returns below free the channel.
  refcount::reffed_ptr<VudLocalSampleEventChannel> ref(ch, refcount::kAdoptRef);
  {
    VudLockGuard lock(g_channels->mutex);
    ch->handle_ = NextHandleLocked(g_channels);
  }
  VudErr err = ch->InitLocal(transport, worker, VudSamplingClientName(client_id), pause, resume);
  // Listed only after InitLocal succeeded, so FindChannel cannot return a half-built channel.
  if (err == kErrNone) err = AddChannelToRegisteredChannelList(ch);
  if (err != kErrNone) return err;
  *out = ref;
  return kErrNone;
}

VudErr VudSampleEventChannelMgr::RegisterChannel(VudServerReq* req,
                                                 refcount::reffed_ptr<VudSampleEventChannel>* out) {
  if (g_channels == nullptr) return kErrUnavailable;
  auto* ch = new (kVudHeapMain) VudDirectSampleEventChannel();
  if (ch == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD sample event channel.");
    return kErrNoMem;
  }
  refcount::reffed_ptr<VudSampleEventChannel> ref(ch, refcount::kAdoptRef);
  {
    VudLockGuard lock(g_channels->mutex);
    // The lock covers just the handle. Init runs without it, and listing the channel takes it
    // again.
    ch->handle_ = NextHandleLocked(g_channels);
  }
  VudErr err = ch->Init(req);
  if (err == kErrNone) err = AddChannelToRegisteredChannelList(ch);
  if (err != kErrNone) return err;
  *out = ref;
  return kErrNone;
}

// Null brings back the default factory.
void VudSampleEventChannelMgr::SetDirectRegionFactory(VudDirectRegionFactory factory) {
  g_region_factory = factory;
}

// Without a factory of their own, direct channels use the emulated
// shared-memory map.
VudDirectRegionFactory VudSampleEventChannelMgr::direct_region_factory() {
  return g_region_factory != nullptr ? g_region_factory : &VudShMemDirectRegionFactory;
}

void VudSampleEventChannelMgr::UnregisterChannel(VudSampleEventChannel* channel) {
  // The list may hold the last reference, so this one keeps the channel alive until the function
  // returns.
  auto keep = RefOf<VudSampleEventChannel>(channel);
  bool listed = false;
  if (g_channels != nullptr) {
    VudLockGuard lock(g_channels->mutex);
    // Tested and cleared under the lock, so of two threads unregistering the same channel only one
    // drops the list's reference.
    if (channel->in_list_) {
      g_channels->channels.Remove(&channel->entry_);
      channel->in_list_ = false;
      listed = true;
    }
  }
  // Runs outside the manager's lock, and also for a channel that was never listed.
  channel->Deinit();
  if (listed) channel->Unref();
}

VudErr VudSampleEventChannelMgr::UnregisterChannel(uint32_t handle) {
  refcount::reffed_ptr<VudSampleEventChannel> ch;
  VudErr err = FindChannel(handle, &ch);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to find VUD sample event channel with handle %u.",
                 static_cast<unsigned>(handle));
    return err;
  }
  // ch holds the reference from FindChannel, so the pointer stays valid throughout the call.
  UnregisterChannel(ch.get());
  return kErrNone;
}

}  // namespace vud
