// Data injection: a client replaces a sensor's real samples with recorded
// ones, delivered at once, on their own timeline or in a loop.

#include <cinttypes>
#include <cstring>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud/vud_compact_sample_batch.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_msg.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_transform.h"
#include "vud/vud_server.h"

namespace vud {
namespace {

constexpr int32_t kModeArrival = 0;
constexpr int32_t kModeRelativeToFirst = 1;
constexpr int32_t kModeReference = 2;
constexpr int32_t kModeFixedOffset = 3;
constexpr int32_t kModeUnsupported = 4;
constexpr int32_t kModeLoop = 5;
constexpr int32_t kModeOwnTime = 6;
constexpr uint64_t kDefaultLoopGapNs = 10000000;

bool Queued(int32_t mode) {
  return mode == kModeRelativeToFirst || mode == kModeReference || mode == kModeFixedOffset;
}

}  // namespace

// --- VudSampleEventQueue -----------------------------------------------------

VudErr VudSampleEventQueue::Init(VudHeapEnum heap, uint32_t capacity, uint32_t values) {
  Deinit();
  // Sizes come from a peer: refuse what is larger than the firmware's whole
  // heap. Such a queue can never be had on the watch, and a host heap would
  // hand out gigabytes for it.
  const uint64_t bytes =
      VudSampleEventBatchNew::HeaderSize() +
      uint64_t{capacity != 0 ? capacity : 1} * VudSampleEventBatchNew::StrideFor(values);
  if (bytes > kVudSampleEventQueueMaxBytes || capacity > INT32_MAX) return kErrNoMem;
  buffer_ = VudAlloc(heap, static_cast<uint32_t>(bytes));
  if (buffer_ == nullptr) return kErrNoMem;
  batch_ = VudSampleEventBatchNew::CreateIn(buffer_, static_cast<size_t>(bytes), values,
                                            static_cast<int32_t>(capacity));
  if (batch_ == nullptr) {
    Deinit();
    return kErrNoMem;
  }
  read_ = 0;
  write_ = 0;
  return kErrNone;
}

void VudSampleEventQueue::Deinit() {
  VudFree(buffer_);
  buffer_ = nullptr;
  batch_ = nullptr;
  read_ = 0;
  write_ = 0;
}

VudErr VudSampleEventQueue::Push(const VudSampleEventNew& event) {
  if (batch_ == nullptr || batch_->count() >= batch_->capacity()) return kErrTooMany;
  if (event.count > batch_->values_per_event()) return kErrNoSpace;
  batch_->CopyEvent(write_, event);
  write_ = (write_ + 1) % batch_->capacity();
  batch_->SetSampleEventCount(batch_->count() + 1);
  return kErrNone;
}

void VudSampleEventQueue::Pop() {
  if (batch_ == nullptr || batch_->count() == 0) return;
  read_ = (read_ + 1) % batch_->capacity();
  batch_->SetSampleEventCount(batch_->count() - 1);
}

VudErr VudSampleEventQueue::ElementAt(uint32_t i, const VudSampleEventNew** out) const {
  if (batch_ == nullptr || i >= batch_->count()) return kErrNotFound;
  *out = batch_->Get((read_ + i) % batch_->capacity());
  return kErrNone;
}

// --- sensor ------------------------------------------------------------------

uint32_t VudSensor::GetCDDMinSampleFifoEventCap(VudSensorType sensor_type) {
  switch (sensor_type) {
    case 1:
      return 3000;
    case 2:
    case 6:
      return 600;
    case 4:
    case 20:
      return 300;
    case 29:
      return 100;
    default:
      return 0;
  }
}

VudErr VudSensor::StartDataInjection(bool power_down_sensor) {
  return power_down_sensor ? kErrNotSupported : kErrNone;
}

void VudSensor::SetReportersInjecting(bool injecting) {
  for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
    VudSampleReporter::FromEntry(e)->SetInjecting(injecting);
  }
}

VudErr VudSensor::ProcessStartDataInjectionReq(VudServerReq* req) {
  if (injection_active) {
    PW_LOG_ERROR("Data injection already active for this sensor.");
    return kErrAlreadyExists;
  }
  const VudMsgStartSampleInjectionReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get start data injection request.");
    return err;
  }
  const int32_t mode = msg->mode();
  if (mode == kModeUnsupported) return kErrNotSupported;
  if (mode < 0 || mode > kModeOwnTime) return kErrInvalidArg;
  uint64_t capacity = msg->buffer_size();
  if (capacity == 0) capacity = GetCDDMinSampleFifoEventCap(type);
  if (capacity > UINT32_MAX) capacity = UINT32_MAX;
  err = inj_.queue.Init(msg->use_low_power_mem() ? kVudHeapLowPower : kVudHeapMain,
                        static_cast<uint32_t>(capacity), GetMaxDataVectorSize());
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create the injection queue of %s, err = %d", name(),
                 static_cast<int>(err));
    return err;
  }
  const uint64_t now = VudGetCurrentTimeNs();
  const uint64_t ref = msg->vud_time_ref() != 0 ? static_cast<uint64_t>(msg->vud_time_ref()) : now;
  uint64_t time_data = 0;
  inj_.ResetTimeline();
  inj_.mode = mode;
  switch (mode) {
    case kModeReference:
      // The reference itself is fixed at the first sample.
      inj_.time_offset_ns = msg->time_ref();
      inj_.ref_time_ns = static_cast<uint64_t>(msg->vud_time_ref());
      time_data = now;
      break;
    case kModeFixedOffset:
      // The peer's times are taken modulo 2^64, like every injection time.
      inj_.time_offset_ns = static_cast<int64_t>(ref - static_cast<uint64_t>(msg->time_ref()));
      time_data = now;
      break;
    case kModeLoop:
      inj_.loop_gap_ns = msg->time_ref() > 0 ? static_cast<uint64_t>(msg->time_ref()) : 0;
      inj_.ref_time_ns = static_cast<uint64_t>(msg->vud_time_ref());
      break;
    default:
      break;
  }
  err = StartDataInjection(msg->power_down_sensor());
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to start data injection for %s, err = %d", name(), static_cast<int>(err));
    inj_.queue.Deinit();
    return err;
  }
  injection_active = true;
  injection_mode = mode;
  SetReportersInjecting(true);
  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  fbb.Finish(CreateVudMsgStartSampleInjectionResp(fbb, time_data));
  VudServerResp resp;
  resp.SetRespType(kVudReqStartDataInjection);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

VudErr VudSensor::ProcessStopDataInjectionReq(VudServerReq* req) {
  if (inj_.timer) inj_.timer->Cancel();
  inj_.timer = nullptr;
  VudErr err = StopDataInjection();
  PW_LOG_INFO("Stopping injection for %s. Dropped=%zu Delivered=%zu", name(), inj_.dropped,
              inj_.delivered);
  SetReportersInjecting(false);
  injection_active = false;
  injection_mode = 0;
  inj_.ResetTimeline();
  inj_.queue.Deinit();
  return SendResultResp(req, kVudReqStopDataInjection, err);
}

VudErr VudSensor::ProcessDataInjectionStatusReq(VudServerReq* req) {
  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  const uint64_t remaining = injection_active ? inj_.queue.capacity() - inj_.queue.size() : 0;
  fbb.Finish(CreateVudMsgSampleInjectionStatusResp(fbb, injection_active, remaining));
  VudServerResp resp;
  resp.SetRespType(kVudReqDataInjectionStatus);
  resp.SetErr(kErrNone);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

VudErr VudSensor::ArmInjectionTimer(uint64_t delay_ns) {
  VudErr err = VudTimer::AddTimer(delay_ns, VudTimer::kOneShot, worker(),
                                  &VudSensor::InjectedSampleTimerCallback, this, &inj_.timer);
  if (err != kErrNone) PW_LOG_ERROR("Failed to start inject sample timer.");
  return err;
}

VudErr VudSensor::ProcessDataInjectionReq(VudServerReq* req) {
  if (!injection_active) return SendResultResp(req, kVudReqDataInjection, kErrInvalidArg);
  const VudMsgSampleInjectionReq* msg = nullptr;
  if (req->GetMsgReq(&msg) != kErrNone) {
    PW_LOG_ERROR("Failed to get data injection request.");
    return SendResultResp(req, kVudReqDataInjection, kErrInvalidMsg);
  }
  if (msg->compact_sample_batch() == nullptr) {
    PW_LOG_ERROR("Injected data was null.");
    return SendResultResp(req, kVudReqDataInjection, kErrInvalidValue);
  }
  const uint8_t* bytes = msg->compact_sample_batch()->data();
  const size_t size = msg->compact_sample_batch()->size();
  if (VudRawMsgType(bytes, size) != kVudRawMsgCompactSampleBatch) {
    PW_LOG_ERROR("Injected samples must be a compact sample batch.");
    return SendResultResp(req, kVudReqDataInjection, kErrNotSupported);
  }
  VudCompactSampleBatchMsg batch(bytes, size);
  const uint32_t d = batch.GetDataCount();
  if (!batch.valid() || d > GetMaxDataVectorSize()) {
    PW_LOG_ERROR("Invalid injected sample batch.");
    return SendResultResp(req, kVudReqDataInjection, kErrInvalidValue);
  }
  const uint32_t n = batch.GetSampleCount();
  const int32_t mode = inj_.mode;
  if ((Queued(mode) || mode == kModeLoop) && inj_.queue.capacity() - inj_.queue.size() < n) {
    PW_LOG_ERROR("Not enough space for provided samples.");
    return SendResultResp(req, kVudReqDataInjection, kErrNoSpace);
  }
  float values[VudCompactSampleBatchHeader::kMaxValues];
  VudErr result = kErrNone;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t t = 0;
    uint8_t accuracy = 0;
    if (batch.GetSample(static_cast<int>(i), &t, &accuracy, values) != kErrNone) {
      result = kErrInvalidValue;
      inj_.dropped += n - i;
      break;
    }
    const uint64_t now = VudGetCurrentTimeNs();
    if (inj_.first_sample) {
      inj_.first_time_ns = t;
      if (mode == kModeRelativeToFirst) inj_.time_offset_ns = static_cast<int64_t>(now - t);
      if (mode == kModeReference) {
        const uint64_t base = inj_.ref_time_ns != 0 ? inj_.ref_time_ns : now;
        inj_.ref_time_ns = base + static_cast<uint64_t>(inj_.time_offset_ns);
      }
      inj_.first_sample = false;
    }
    uint64_t ts = t;
    switch (mode) {
      case kModeArrival:
        ts = now;
        break;
      case kModeRelativeToFirst:
      case kModeFixedOffset:
        ts = t + static_cast<uint64_t>(inj_.time_offset_ns);
        break;
      case kModeReference:
        ts = inj_.ref_time_ns + (t - inj_.first_time_ns);
        break;
      default:
        break;
    }
    if (mode != kModeLoop && timestamp_check) {
      const bool have_last = inj_.last_accepted_valid || last_ts_valid_;
      const uint64_t last = inj_.last_accepted_valid ? inj_.last_accepted_ns : last_ts_;
      if (have_last && ts <= last) {
        ++inj_.dropped;
        PW_LOG_WARN("S %d dropped injected sample ts %llu ns. Last valid ts = %llu ns.",
                    static_cast<int>(type), static_cast<unsigned long long>(ts),
                    static_cast<unsigned long long>(last));
        continue;
      }
    }
    inj_.last_accepted_ns = ts;
    inj_.last_accepted_valid = true;
    VudSampleEventNew event;
    event.values = values;
    event.count = d;
    event.capacity = d;
    event.timestamp_ns = ts;
    event.accuracy = accuracy;
    bool push = mode == kModeLoop;
    if (Queued(mode)) push = ts > now || !inj_.queue.empty();
    if (push) {
      VudErr err = inj_.queue.Push(event);
      if (err == kErrNone && Queued(mode) && inj_.queue.size() == 1) {
        err = ArmInjectionTimer(ts > now ? ts - now : 1);
      }
      if (err != kErrNone) {
        PW_LOG_ERROR("Failed to push injected event.");
        inj_.dropped += n - i;
        result = err;
        break;
      }
    } else {
      VudErr err =
          ProcessSampleEvent(values, d, ts, static_cast<VudSampleAccuracy>(accuracy), true);
      if (err != kErrNone) {
        PW_LOG_ERROR("Failed to process injected event.");
        inj_.dropped += n - i;
        result = err;
        break;
      }
    }
  }
  return SendResultResp(req, kVudReqDataInjection, result);
}

VudErr VudSensor::ProcessDataInjectionRepeatedReq(VudServerReq* req) {
  if (!injection_active || inj_.mode != kModeLoop || inj_.loop_started || inj_.cursor != 0 ||
      inj_.queue.empty()) {
    return SendResultResp(req, kVudReqDataInjectionRepeated, kErrInvalidArg);
  }
  const VudSampleEventNew* first = nullptr;
  const VudSampleEventNew* last = nullptr;
  const uint32_t count = inj_.queue.size();
  (void)inj_.queue.ElementAt(0, &first);
  (void)inj_.queue.ElementAt(count - 1, &last);
  const uint64_t ref = inj_.ref_time_ns != 0 ? inj_.ref_time_ns : VudGetCurrentTimeNs();
  inj_.time_offset_ns = static_cast<int64_t>(ref - first->timestamp_ns);
  if (inj_.loop_gap_ns == 0) {
    if (count > 1 && last->timestamp_ns > first->timestamp_ns) {
      inj_.loop_gap_ns = (last->timestamp_ns - first->timestamp_ns) / (count - 1);
    }
    // A zero gap would replay the loop endlessly within one instant.
    if (inj_.loop_gap_ns == 0) inj_.loop_gap_ns = kDefaultLoopGapNs;
  }
  inj_.loop_started = true;
  VudErr err = ArmInjectionTimer(1);
  return SendResultResp(req, kVudReqDataInjectionRepeated, err);
}

void VudSensor::InjectedSampleTimerCallback(void* ctx) {
  static_cast<VudSensor*>(ctx)->InjectedSampleTimerWork();
}

void VudSensor::InjectedSampleTimerWork() {
  if (!injection_active) {
    PW_LOG_WARN("Injection callback while inactive");
    return;
  }
  const bool loop = inj_.mode == kModeLoop;
  while (!inj_.queue.empty()) {
    const VudSampleEventNew* e = nullptr;
    const uint32_t count = inj_.queue.size();
    (void)inj_.queue.ElementAt(loop ? inj_.cursor % count : 0, &e);
    const uint64_t t =
        loop ? e->timestamp_ns + static_cast<uint64_t>(inj_.time_offset_ns) : e->timestamp_ns;
    const uint64_t now = VudGetCurrentTimeNs();
    if (t > now) {
      (void)ArmInjectionTimer(t - now);
      return;
    }
    if (ProcessSampleEvent(e->values, e->count, t, static_cast<VudSampleAccuracy>(e->accuracy),
                           true) != kErrNone) {
      PW_LOG_ERROR("Failed to report injected sample.");
    }
    if (!loop) {
      inj_.queue.Pop();
      continue;
    }
    inj_.last_emitted_ns = t;
    inj_.cursor = (inj_.cursor + 1) % count;
    if (inj_.cursor == 0) {
      const VudSampleEventNew* first = nullptr;
      (void)inj_.queue.ElementAt(0, &first);
      // The next round starts one gap after the last sample. When that is
      // already due (the samples run back in time, or the loop started far
      // in the past) it starts one gap from now instead: one callback plays
      // at most one round and never holds the worker catching up.
      uint64_t start = inj_.last_emitted_ns + inj_.loop_gap_ns;
      if (start <= now) start = now + inj_.loop_gap_ns;
      inj_.time_offset_ns = static_cast<int64_t>(start - first->timestamp_ns);
    }
  }
}

}  // namespace vud
