/*
 * Connects CHRE's sensor code to the sensor framework: it opens subscriptions, decodes sample
 * reports into CHRE events, and passes on flush results, sampling status, bias and AP power
 * changes. Samples come in through the local client or as compact batches over the transport, and
 * both paths meet in processSensorSampleReport. Listener trampolines turn a context pointer back
 * into the helper and call the matching process function. init must come first, since it creates
 * the worker on which listeners and flush completions run. Only the bias cache has a lock of its
 * own; the listener lists have none.
 */
#include "vud/chre/vud_helper.h"

#include <cinttypes>
#include <cstring>
#include <mutex>

#include "chre/platform/assert.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"
#include "chre/target_platform/platform_sensor_type_helpers_base.h"
#include "vud/vud_compact_sample_batch.h"
#include "vud/vud_critical_section.h"
#include "vud/vud_mem.h"
#include "vud/vud_msg.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_req.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_sensor_transform.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_time.h"

namespace chre {
namespace {

// Runs of samples end where the gap to the previous sample does not fit
// the 32-bit delta of a reading.
constexpr int64_t kMaxDeltaNs = int64_t{1} << 32;
// Matches the "PPG Controller" row of the vendor type table. Its samples may share a timestamp,
// which the order check in sendSensorEvent allows for.
constexpr uint8_t kPpgControllerType = 202;
// Transform updates of other levels are ignored by processBiasUpdate and never reach the bias
// cache.
constexpr int8_t kRuntimeCalibrationLevel = 2;

// The completion record a flush hands the framework.
struct FlushRecord {
  // Allocated by flushAsync and freed once on whichever path ends the flush: a failed send, a
  // failed enqueue in flushAsyncCallback, or flushCompleteWork.
  VudHelper* helper;
  void* cookie;
};
// The work item that carries a completion to the helper's worker.
struct FlushCompletion {
  FlushRecord* record;
  uint32_t requestId;
  uint8_t error;
};
// With 64-bit pointers the struct is 8 + 4 + 1 bytes, padded to exactly 16, so another 32-bit
// field would break this limit.
static_assert(sizeof(FlushCompletion) <= 16);

// A compact sample batch received on the transport, read in place as a
// sample report.
template <typename Msg>
class CompactSampleReport final : public vud::VudSensorSampleReport {
 public:
  // The message bytes must outlive the report. processCompactBatch meets this by finishing the
  // report before it returns.
  CompactSampleReport(const uint8_t* data, size_t size) : mMsg(data, size) {}
  bool valid() const { return mMsg.valid(); }
  uint32_t GetClientId() const override { return mMsg.GetClientId(); }
  uint32_t GetSamplingId() const override { return mMsg.GetSamplingId(); }
  uint32_t GetSensorType() const override { return mMsg.GetSensorType(); }
  uint32_t GetSampleCount() const override { return mMsg.GetSampleCount(); }
  uint32_t GetDataCount() const override { return mMsg.GetDataCount(); }
  vud::VudErr GetSampleTime(uint32_t i, uint64_t* out) const override {
    return mMsg.GetSampleTime(static_cast<int>(i), out);
  }
  vud::VudErr GetSample(uint32_t i, vud::VudSampleEventNew* event) const override {
    // Checked before decoding, because GetSample writes to values without being told the capacity.
    // The caller sees an error for this sample and leaves it out.
    if (mMsg.GetDataCount() > event->capacity) return vud::kErrNoSpace;
    const vud::VudErr err =
        mMsg.GetSample(static_cast<int>(i), &event->timestamp_ns, &event->accuracy, event->values);
    if (err == vud::kErrNone) event->count = mMsg.GetDataCount();
    return err;
  }

 private:
  Msg mMsg;
};

template <typename Msg>
void processCompactBatch(VudHelper* helper, const uint8_t* data, size_t size) {
  const CompactSampleReport<Msg> report(data, size);
  // A batch that fails validation is dropped without a log line.
  if (report.valid()) helper->processSensorSampleReport(&report);
}

// Null means there is no start-up manager or no such stage, and callers then go on without
// waiting.
vud::VudPrecondition* startupStage(vud::VudStartupStage stage) {
  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  return startup != nullptr ? startup->GetPrecondition(stage) : nullptr;
}

}  // namespace

VudHelper::~VudHelper() {
  // The two lists run in parallel: entry i of mListenerTypes is the event type that mListeners[i]
  // was added to. The transport's message listener is among them, so this loop must run before the
  // transport is released below.
  for (size_t i = 0; i < mListeners.size(); ++i) {
    mListenerTypes[i]->RemoveListener(mListeners[i]);
  }
  for (size_t i = 0; i < mBiasListeners.size(); ++i) {
    mBiasListeners[i].sensor->transform_config_event_type()->RemoveListener(
        mBiasListeners[i].listener);
  }
  if (mTransport) {
    mTransport->Deinit();
    mTransport = nullptr;
  }
  if (mLocalClient != nullptr) {
    delete mLocalClient;
    mLocalClient = nullptr;
  }
  mWorker = nullptr;
}

// init carries on after a call to this without a return, so it depends on the fatal error ending
// execution.
void VudHelper::initFailed(vud::VudErr error, int line) {
  LOGE("VUD failure %hhu: line %d", static_cast<uint8_t>(error), line);
  mInitError = error;
  FATAL_ERROR("Failed to initialize VudHelper: %hhu", static_cast<uint8_t>(error));
}

// The order matters: the worker comes first because the local client and the transport listener
// are both given it, and the callback is stored last. The function is meant to run once per
// helper; nothing here releases what an earlier call created.
void VudHelper::init(VudHelperCallbackInterface* callback, vud::VudWorker* worker,
                     vud::VudThreadAttributes* attributes, uint32_t clientParam) {
  // Creating the worker, the clients and the listeners allocates.
  vud::VudAutoHighPowerMemoryVote vote;
  CHRE_ASSERT(callback != nullptr);
  // Without a start-up manager (framework tests) there is nothing to wait
  // for.
  vud::VudErr err = vud::kErrNone;
  if (vud::VudPrecondition* servicesReady = startupStage(vud::kVudStageServicesReady)) {
    err = servicesReady->Wait(0);
    if (err != vud::kErrNone) initFailed(err, __LINE__);
  }

  if (worker != nullptr) {
    mWorker.reset(worker);
  } else {
    err =
        vud::VudWorkMgr::CreateWorker("ChreVudHelper", &mWorker, vud::kVudHeapLowPower, attributes);
    if (err != vud::kErrNone) initFailed(err, __LINE__);
  }
  mClientParam = clientParam;
  const vud::LocalSensorClient::EventHandler handler{this, &VudHelper::onSensorSample};
  mLocalClient = vud::LocalSensorClient::Create(/*low_power_memory=*/false, clientParam, handler,
                                                mWorker.get());
  if (mLocalClient == nullptr) initFailed(vud::kErrNoMem, __LINE__);
  err = mLocalClient->Connect();
  if (err != vud::kErrNone) initFailed(err, __LINE__);

  err = vud::VudLoopbackTransportClient::Create(&mTransport, vud::kVudHeapLowPower);
  if (err == vud::kErrNone) err = mTransport->Connect();
  if (err != vud::kErrNone) initFailed(err, __LINE__);
  vud::VudEventListener* listener = nullptr;
  err = mTransport->msg_received_event_type()->AddListener(
      mWorker.get(), &VudHelper::onTransportEvent, this, &listener);
  if (err != vud::kErrNone) initFailed(err, __LINE__);
  // The destructor needs both the listener and its event type to remove it, so the pair is
  // recorded together.
  if (!mListeners.push_back(listener) ||
      !mListenerTypes.push_back(mTransport->msg_received_event_type())) {
    initFailed(vud::kErrNoMem, __LINE__);
  }
  // Until this assignment, sendSensorEvent finds no callback and drops the report, so no events
  // are delivered from a half-built helper.
  mCallback = callback;
}

bool VudHelper::registerForApPowerStateUpdates() {
  vud::VudPowerMgrInst* power = vud::VudPowerMgr::Instance();
  vud::VudEventListener* listener = nullptr;
  // A null placeholder is pushed before the listener is added, so running out of memory here
  // leaves nothing to unregister. The order of the conditions is what guarantees this.
  if (power == nullptr || !mListeners.push_back(nullptr) ||
      power->ap_power_event_type()->AddListener(mWorker.get(), &VudHelper::onApPowerEvent, this,
                                                &listener) != vud::kErrNone) {
    // A null last entry shows that the placeholder was pushed. If the power manager was missing or
    // the push itself failed, there is none to take back.
    if (!mListeners.empty() && mListeners.back() == nullptr) mListeners.pop_back();
    LOGE("Failed to register for AP power state updates.");
    return false;
  }
  mListeners.back() = listener;
  if (!mListenerTypes.push_back(power->ap_power_event_type())) {
    // Undoes both earlier steps, which keeps the two lists the same length for the destructor.
    power->ap_power_event_type()->RemoveListener(listener);
    mListeners.pop_back();
    LOGE("Failed to register for AP power state updates.");
    return false;
  }
  return true;
}

vud::VudErr VudHelper::getSensorList(vud::VudVector<refcount::reffed_ptr<vud::VudSensor>>* out) {
  // Listing waits for this later stage, while init waits only for the framework's services.
  vud::VudPrecondition* ready = startupStage(vud::kVudStageVirtualDevicesReady);
  if (ready != nullptr) {
    const vud::VudErr err = ready->Wait(0);
    if (err != vud::kErrNone) return err;
  }
  return vud::VudSensorMgr::GetSensorList(out);
}

// Counts same-type sensors with a lower handle. With handles 5, 9 and 12 of one type, the sensor
// with handle 9 gets index 1. The index is not stored, so registering a sensor with a lower handle
// shifts it. A failed listing also gives 0, the same as the first sensor.
uint8_t VudHelper::getSensorIndex(const vud::VudSensor& sensor) {
  vud::VudVector<refcount::reffed_ptr<vud::VudSensor>> sensors;
  if (vud::VudSensorMgr::GetSensorList(&sensors) != vud::kErrNone) return 0;
  unsigned index = 0;
  for (uint32_t i = 0; i < sensors.size(); ++i) {
    const vud::VudSensor* other = sensors[i].get();
    if (other != &sensor && other->type == sensor.type && other->handle() < sensor.handle()) {
      ++index;
    }
  }
  // Saturates at 255 so that a large rank does not wrap round to a small one.
  return static_cast<uint8_t>(index > UINT8_MAX ? UINT8_MAX : index);
}

// --- Subscriptions ---

bool VudHelper::startSampling(uint32_t serverHandle, const StartSamplingParams& params,
                              uint32_t* samplingId) {
  // Writes samplingId only on success, so callers must check the result before using it.
  if (mLocalClient == nullptr) return false;
  vud::VudAutoHighPowerMemoryVote vote;
  refcount::reffed_ptr<vud::LocalSensorClient::Subscription> sub =
      mLocalClient->AddSubscription(serverHandle, params.reportingMode);
  if (!sub) return false;
  // The settings are plain fields of the subscription and are filled in before Start is called.
  sub->period_ns = static_cast<int64_t>(params.periodNs);
  sub->latency_ns = static_cast<int64_t>(params.maxLatencyNs);
  sub->passive = params.passive;
  sub->enable_src = params.enableSrc;
  sub->client_id = params.clientId;
  sub->OverwriteUseLowPowerMemory(params.useLowPowerMemory);
  if (sub->Start() != vud::kErrNone) {
    // AddSubscription already registered the subscription with the client, so a failed start has
    // to remove it again.
    mLocalClient->RemoveSubscription(sub.get());
    return false;
  }
  *samplingId = sub->sampling_id();
  return true;
}

vud::VudErr VudHelper::reconfigureSampling(uint32_t serverHandle, uint32_t samplingId,
                                           const ReconfigSamplingParams& params) {
  if (mLocalClient == nullptr) return vud::kErrInvalidState;
  // Looks up the running subscription by the id startSampling returned. Period, latency and the
  // passive flag change; reporting mode, memory choice and client id stay as they were. The new
  // values remain in the subscription even if Start returns an error.
  refcount::reffed_ptr<vud::LocalSensorClient::Subscription> sub =
      mLocalClient->FindActiveSubscription(serverHandle, samplingId);
  if (!sub) return vud::kErrNotFound;
  sub->period_ns = static_cast<int64_t>(params.periodNs);
  sub->latency_ns = static_cast<int64_t>(params.maxLatencyNs);
  sub->passive = params.passive;
  return sub->Start();
}

bool VudHelper::stopSampling(uint32_t serverHandle, uint32_t samplingId) {
  // Stopping is idempotent: a missing client or an unknown subscription counts as already stopped.
  // The result of Stop is ignored and the subscription is removed either way.
  if (mLocalClient == nullptr) return true;
  refcount::reffed_ptr<vud::LocalSensorClient::Subscription> sub =
      mLocalClient->FindActiveSubscription(serverHandle, samplingId);
  if (sub) {
    (void)sub->Stop();
    mLocalClient->RemoveSubscription(sub.get());
  }
  return true;
}

void VudHelper::UpdatePendingSampleProcessWorkState(int status) {
  if (mLocalClient != nullptr) mLocalClient->UpdatePendingSampleProcessWorkState(status);
}

// --- Flushes ---

bool VudHelper::flushAsync(uint32_t serverHandle, void* cookie, uint32_t* requestId) {
  vud::VudAutoHighPowerMemoryVote vote;
  vud::VudLoopbackTransportClient* transport = vud::VudSharedLoopbackTransportClient::Get();
  refcount::reffed_ptr<vud::VudReq> req(new (vud::kVudHeapMain) vud::VudReq(), refcount::kAdoptRef);
  auto* record = static_cast<FlushRecord*>(vud::VudAlloc(vud::kVudHeapMain, sizeof(FlushRecord)));
  // The allocations and the transport are checked together, so a missing transport is also logged
  // as out of memory.
  if (!req || record == nullptr || transport == nullptr) {
    LOG_OOM();
    vud::VudFree(record);
    return false;
  }
  *record = FlushRecord{this, cookie};
  flatbuffers::FlatBufferBuilder& fbb = req->GetBuilder();
  // The low 32 bits of the cookie serve as the handle part: cookie 0x5 with client parameter
  // 0x40000 gives 0x40005. The full cookie travels in the record, so the caller gets it back
  // uncut.
  const uint32_t clientId =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cookie)) | mClientParam;
  fbb.Finish(vud::CreateVudMsgFlushReq(fbb, clientId));
  req->SetReqType(vud::kVudReqFlush);
  req->SetServerHandle(serverHandle);
  req->Finish();
  *requestId = static_cast<uint32_t>(req->req_id());
  // The reference the callback drops: the transport does not keep the
  // request alive by itself. A failed send takes the request back without
  // running the callback, so the record and that reference are ours again.
  req->AddRef();
  // The request id has been stored for the caller by now, so it is in place even if the completion
  // runs before this call returns.
  const vud::VudErr err = transport->SendRequest(req.get(), &VudHelper::flushAsyncCallback, record);
  if (err != vud::kErrNone) {
    LOGE("VUD failure %hhu: line %d", static_cast<uint8_t>(err), __LINE__);
    vud::VudFree(record);
    req->Unref();
    return false;
  }
  return true;
}

// Moves the result to the helper's worker, so onFlushComplete is called there and not in the
// transport's context. The record goes along by pointer, and its ownership passes with the work
// item.
void VudHelper::flushAsyncCallback(vud::VudReq* req, const vud::VudResp* resp, void* context) {
  auto* record = static_cast<FlushRecord*>(context);
  if (record == nullptr || record->helper == nullptr) {
    LOGE("Flush async callback returned invalid vud helper");
    vud::VudFree(record);
  } else {
    // A missing response is reported as a general failure. The request id is copied because the
    // request may be gone once its reference is dropped below.
    const FlushCompletion completion{
        record, static_cast<uint32_t>(req->req_id()),
        static_cast<uint8_t>(resp != nullptr ? resp->err() : vud::kErrFailure)};
    if (record->helper->mWorker->Enqueue(&VudHelper::flushCompleteWork, &completion,
                                         sizeof(completion)) != vud::kErrNone) {
      // No work item will run to free the record, so it is freed here, and onFlushComplete is not
      // called for this flush.
      vud::VudFree(record);
    }
  }
  // Drops the reference flushAsync added before sending; it must happen on both branches.
  req->Unref();
}

void VudHelper::flushCompleteWork(void* data) {
  FlushCompletion completion;
  // Copied out of the work item's raw bytes, which avoids relying on their alignment.
  std::memcpy(&completion, data, sizeof(completion));
  VudHelper* helper = completion.record->helper;
  void* cookie = completion.record->cookie;
  // Helper and cookie are read beforehand, because the record is gone before the callback runs.
  vud::VudFree(completion.record);
  if (helper->mCallback != nullptr) {
    helper->mCallback->onFlushComplete(static_cast<vud::VudErr>(completion.error),
                                       completion.requestId, cookie);
  }
}

// Framework errors without a CHRE counterpart in this switch collapse into the general CHRE_ERROR.
uint8_t VudHelper::vudErrorToChreError(vud::VudErr error) {
  switch (static_cast<int>(error)) {
    case 0:
      return CHRE_ERROR_NONE;
    case 6:
      return CHRE_ERROR_NO_MEMORY;
    case 8:
      return CHRE_ERROR_NOT_SUPPORTED;
    case 11:
      return CHRE_ERROR_BUSY;
    case 16:
      return CHRE_ERROR_TIMEOUT;
    default:
      return CHRE_ERROR;
  }
}

// --- Sample reports ---

void VudHelper::onSensorSample(void* ctx, const vud::VudSensorSampleReport* report) {
  static_cast<VudHelper*>(ctx)->processSensorSampleReport(report);
}

void VudHelper::processSensorSampleReport(const vud::VudSensorSampleReport* report) {
  // Stops a report without samples before the sensor type is looked up.
  if (report == nullptr || report->GetSampleCount() == 0) {
    LOGW("Received empty sample batch");
    return;
  }
  sendSensorEvent(report);
}

void VudHelper::onTransportEvent(void* ctx, vud::VudEvent* event) {
  if (ctx == nullptr || event == nullptr) return;
  // The downcast holds because this trampoline is registered solely on the transport's message
  // event type.
  static_cast<VudHelper*>(ctx)->processTransportMsgEvent(
      static_cast<const vud::VudTransportMsgEvent*>(event));
}

void VudHelper::processTransportMsgEvent(const vud::VudTransportMsgEvent* event) {
  if (event->msg_type() != vud::VudMsgType::CompactSampleBatch) return;
  // Both batch formats carry the same message type, so the raw data decides which layout is read.
  // The template gives them one shared path from here on.
  switch (vud::VudRawMsgType(event->data(), event->size())) {
    case vud::kVudRawMsgCompactSampleBatch:
      processCompactBatch<vud::VudCompactSampleBatchMsg>(this, event->data(), event->size());
      break;
    case vud::kVudRawMsgCompactLargeSampleBatch:
      processCompactBatch<vud::VudCompactLargeSampleBatchMsg>(this, event->data(), event->size());
      break;
    default:
      break;
  }
}

// Splits the report into runs and sends one event per run. Readings are packed without holes, and
// their times are deltas from the reading before.
void VudHelper::sendSensorEvent(const vud::VudSensorSampleReport* report) {
  // Clearing the client parameter recovers the caller's handle: 0x40005 with parameter 0x40000
  // becomes 5.
  const uint32_t handle = report->GetClientId() & ~mClientParam;
  uint8_t sensorType = 0;
  // A handle the callback does not know drops the whole report.
  if (mCallback == nullptr || !mCallback->getSensorType(handle, &sensorType)) return;

  const SensorSampleType kind =
      PlatformSensorTypeHelpersBase::getSensorSampleTypeFromSensorType(sensorType);
  const uint32_t count = report->GetSampleCount();
  // Three sizes with separate uses: readingSize spaces the readings, reservedSize sets the
  // allocation, and vendorDataSize limits the bytes copied into a vendor reading.
  const size_t readingSize = PlatformSensorTypeHelpersBase::getReadingSize(sensorType);
  const size_t reservedSize = PlatformSensorTypeHelpersBase::getReservedReadingSize(sensorType);
  const size_t vendorDataSize = PlatformSensorTypeHelpersBase::getVendorDataSize(sensorType);

  // One buffer serves all samples and is not cleared between them, so values at or beyond
  // sample.count may be left over from an earlier sample and must not be used.
  float values[vud::kVudMaxFifoDataCount];
  vud::VudSampleEventNew sample;
  sample.values = values;
  sample.capacity = vud::kVudMaxFifoDataCount;

  uint32_t first = 0;
  while (first < count) {
    // One run: samples whose gaps fit a reading's 32-bit delta.
    uint32_t end = first + 1;
    uint64_t prev = 0;
    vud::VudErr err = report->GetSampleTime(first, &prev);
    if (err != vud::kErrNone) {
      LOGE("VUD failure %hhu: line %d", static_cast<uint8_t>(err), __LINE__);
      // Without a start time no run can begin, so just this sample is skipped and the next one is
      // tried.
      ++first;
      continue;
    }
    for (; end < count; ++end) {
      uint64_t t = 0;
      err = report->GetSampleTime(end, &t);
      if (err != vud::kErrNone) {
        LOGE("VUD failure %hhu: line %d", static_cast<uint8_t>(err), __LINE__);
        // Ends the run before the unreadable sample. The outer loop then tries that sample as the
        // start of a run and skips it if it fails again.
        break;
      }
      // A gap of 4294967295 ns still fits, while 4294967296 ns starts a new event with its own
      // base timestamp. The signed comparison lets a time that goes backwards through to the
      // assertions below rather than splitting the run.
      if (static_cast<int64_t>(t - prev) >= kMaxDeltaNs) break;
      if (sensorType == kPpgControllerType) {
        const uint64_t prevSampleTimeNs = prev;
        const uint64_t sampleEventTimeNs = t;
        CHRE_ASSERT_LOG(prevSampleTimeNs <= sampleEventTimeNs,
                        "PPG controller new sample time %llu < prev sample time %llu",
                        static_cast<unsigned long long>(sampleEventTimeNs),
                        static_cast<unsigned long long>(prevSampleTimeNs));
      } else {
        const uint64_t prevSampleTimeNs = prev;
        const uint64_t sampleEventTimeNs = t;
        // Unlike for the PPG controller, equal timestamps are not accepted here.
        CHRE_ASSERT_LOG(prevSampleTimeNs < sampleEventTimeNs,
                        "VUD sensor type %d new sample time %llu <= prev sample time %llu",
                        static_cast<int>(sensorType),
                        static_cast<unsigned long long>(sampleEventTimeNs),
                        static_cast<unsigned long long>(prevSampleTimeNs));
      }
      prev = t;
    }
    const uint32_t runLength = end - first;

    if (kind == SensorSampleType::Unknown || readingSize == 0) {
      LOGE("Unhandled SensorSampleType for SensorType %hhu", sensorType);
      // Moving on to the end of the run is needed for progress; without it the loop would repeat
      // this run forever.
      first = end;
      continue;
    }
    // Three readings of type 202 reserve 3 * 64 = 192 bytes after the header, of which 3 * 44 =
    // 132 are used.
    const size_t eventSize = kSensorDataHeaderSize + runLength * reservedSize;
    auto* event = static_cast<uint8_t*>(memoryAlloc(eventSize));
    if (event == nullptr) {
      LOG_OOM();
      first = end;
      continue;
    }
    // Later steps rely on the zeros: padding, values missing from short samples, and header fields
    // that are not set explicitly.
    std::memset(event, 0, eventSize);
    auto* header = reinterpret_cast<chreSensorDataHeader*>(event);
    header->sensorHandle = handle;
    // Counts stored readings, not samples looked at, so a sample that fails to decode leaves no
    // gap in the event.
    uint16_t written = 0;
    uint64_t prevTime = 0;
    for (uint32_t i = first; i < end; ++i) {
      sample.count = 0;
      err = report->GetSample(i, &sample);
      if (err != vud::kErrNone) {
        LOGE("VUD failure %hhu: line %d", static_cast<uint8_t>(err), __LINE__);
        continue;
      }
      uint8_t* reading = event + kSensorDataHeaderSize + written * readingSize;
      uint32_t delta = 0;
      // The first decoded sample gives the base timestamp, so its delta stays 0. Its accuracy
      // stands for the whole event.
      if (written == 0) {
        header->baseTimestamp = sample.timestamp_ns;
        header->accuracy =
            PlatformSensorTypeHelpersBase::convertVudToChreSampleAccuracy(sample.accuracy);
      } else {
        // Unsigned 32-bit subtraction stays right when the low half wraps: from 0xFFFFFFFF to
        // 0x100000009 it computes 9 - 0xFFFFFFFF, which is 10 modulo 2^32.
        delta = static_cast<uint32_t>(sample.timestamp_ns) - static_cast<uint32_t>(prevTime);
      }
      prevTime = sample.timestamp_ns;
      std::memcpy(reading, &delta, sizeof(delta));
      const float first_value = sample.count > 0 ? values[0] : 0.0f;
      switch (kind) {
        case SensorSampleType::Byte:
          // The value is turned into a flag: 0.0 gives 1 and 5.0 gives 0. A sample without values
          // counts as 0.0 and so also gives 1.
          reading[4] = first_value < 0.5f ? 1 : 0;
          break;
        case SensorSampleType::Float:
          std::memcpy(reading + 4, &first_value, sizeof(float));
          break;
        case SensorSampleType::Uint64:
          // The 64-bit value arrives as raw bits spread over two float slots, so it is copied and
          // not converted. It starts at offset 8 to keep it aligned, and a sample with fewer slots
          // leaves the remaining bytes zero.
          std::memcpy(reading + 8, values, sample.count >= 2 ? 8 : 4 * sample.count);
          break;
        case SensorSampleType::Occurrence:
          // The delta written above is the whole reading.
          break;
        case SensorSampleType::ThreeAxis:
          // Copies at most three values, so extra ones cannot spill into the next reading.
          std::memcpy(reading + 4, values, 4 * (sample.count < 3 ? sample.count : 3));
          break;
        case SensorSampleType::Vendor: {
          // The smaller of what the sample has and what the type holds. For type 202 with 40 data
          // bytes, 6 values copy 24 bytes and leave 16 to be cleared, while 12 values are cut to
          // 40.
          const size_t copy =
              4 * size_t{sample.count} < vendorDataSize ? 4 * size_t{sample.count} : vendorDataSize;
          std::memcpy(reading + 4, values, copy);
          std::memset(reading + 4 + copy, 0, vendorDataSize - copy);
          break;
        }
        case SensorSampleType::Unknown:
          break;
      }
      ++written;
    }
    header->readingCount = written;
    // The event's memory goes to the callback with this call; it is not freed here. The call is
    // made even if no sample of the run could be decoded, with a reading count of 0.
    mCallback->onSensorDataEvent(sensorType, handle, event);
    first = end;
  }
}

// --- Sampling status, bias and AP power ---

bool VudHelper::registerForStatusUpdates(vud::VudSensor* sensor) {
  vud::VudEventListener* listener = nullptr;
  // As in registerForApPowerStateUpdates, the slot is reserved before the listener is added, and
  // each later failure undoes the steps before it.
  if (!mListeners.push_back(nullptr)) return false;
  if (sensor->sampling_event_type() == nullptr ||
      sensor->sampling_event_type()->AddListener(mWorker.get(), &VudHelper::onStatusEvent, this,
                                                 &listener) != vud::kErrNone) {
    mListeners.pop_back();
    return false;
  }
  mListeners.back() = listener;
  if (!mListenerTypes.push_back(sensor->sampling_event_type())) {
    sensor->sampling_event_type()->RemoveListener(listener);
    mListeners.pop_back();
    return false;
  }
  return true;
}

void VudHelper::onStatusEvent(void* ctx, vud::VudEvent* event) {
  if (ctx == nullptr || event == nullptr) return;
  static_cast<VudHelper*>(ctx)->processStatusUpdate(
      static_cast<const vud::VudSensorSamplingEvent*>(event));
}

void VudHelper::processStatusUpdate(const vud::VudSensorSamplingEvent* event) {
  vud::VudSensor* sensor = event->sensor();
  if (sensor == nullptr || mCallback == nullptr) return;
  DynamicVector<uint8_t> types;
  if (!PlatformSensorTypeHelpersBase::convertVudToChreSensorType(sensor->type, &types)) return;
  const uint8_t index = getSensorIndex(*sensor);
  // One framework sensor may stand for several CHRE types, so an accelerometer update is reported
  // twice, for the calibrated and the uncalibrated type, with the same index.
  for (size_t i = 0; i < types.size(); ++i) {
    mCallback->onSamplingStatusUpdate(types[i], index, event);
  }
}

// Uses framework type numbers, not CHRE ones. The results must stay below kBiasCacheEntries, since
// they index the cache directly.
int VudHelper::biasCacheIndex(vud::VudSensorType vudType) {
  switch (vudType) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 6:
      return 2;
    default:
      return -1;
  }
}

void VudHelper::storeBias(vud::VudSensorType vudType, uint64_t timestampNs, const float* bias,
                          uint8_t chreAccuracy, bool valid) {
  const int index = biasCacheIndex(vudType);
  if (index < 0) return;
  std::lock_guard lock(mBiasCacheMutex);
  BiasCacheEntry& entry = mBiasCache[index];
  entry.timestampNs = timestampNs;
  // A null bias keeps the old numbers in the entry, but valid is then false and getThreeAxisBias
  // does not return them.
  if (bias != nullptr) std::memcpy(entry.bias, bias, sizeof(entry.bias));
  entry.accuracy = chreAccuracy;
  entry.valid = valid;
}

bool VudHelper::biasUpdatesRegistered(const vud::VudSensor* sensor) const {
  for (size_t i = 0; i < mBiasListeners.size(); ++i) {
    if (mBiasListeners[i].sensor == sensor) return true;
  }
  return false;
}

bool VudHelper::registerForBiasUpdates(vud::VudSensor* sensor) {
  // A repeated call succeeds without adding a second listener, which would deliver updates twice.
  if (biasUpdatesRegistered(sensor)) return true;
  // The cache starts from the runtime calibration the sensor has now;
  // without one the bias is unknown until the first update.
  float bias[3] = {};
  uint8_t accuracy = 0;
  const bool present = sensor->GetRuntimeCalibrationBias(bias, 3, &accuracy);
  // The cache is filled before the listener is added, so this starting value cannot overwrite a
  // newer update from the worker.
  storeBias(sensor->type, vud::VudGetCurrentTimeNs(), present ? bias : nullptr,
            present ? PlatformSensorTypeHelpersBase::convertVudToChreSampleAccuracy(accuracy)
                    : CHRE_SENSOR_ACCURACY_UNKNOWN,
            present);
  // Pushed before the listener exists, so an allocation failure needs no unregistering; the
  // listener pointer is filled in at the end.
  if (!mBiasListeners.push_back(BiasListener{sensor, nullptr})) {
    LOG_OOM();
    return false;
  }
  vud::VudEventListener* listener = nullptr;
  const vud::VudErr err = sensor->transform_config_event_type()->AddListener(
      mWorker.get(), &VudHelper::onBiasEvent, this, &listener);
  if (err != vud::kErrNone) {
    LOGE("VUD failure %hhu: line %d", static_cast<uint8_t>(err), __LINE__);
    mBiasListeners.pop_back();
    return false;
  }
  mBiasListeners.back().listener = listener;
  return true;
}

void VudHelper::unregisterForBiasUpdates(vud::VudSensor* sensor) {
  for (size_t i = 0; i < mBiasListeners.size(); ++i) {
    if (mBiasListeners[i].sensor == sensor) {
      sensor->transform_config_event_type()->RemoveListener(mBiasListeners[i].listener);
      // Returning right after the erase is enough, as a sensor has at most one entry. The cached
      // bias is kept and can still be read.
      mBiasListeners.erase(i);
      return;
    }
  }
}

void VudHelper::onBiasEvent(void* ctx, vud::VudEvent* event) {
  if (ctx == nullptr || event == nullptr) return;
  static_cast<VudHelper*>(ctx)->processBiasUpdate(
      static_cast<const vud::VudSensorTransformConfigEvent*>(event));
}

void VudHelper::processBiasUpdate(const vud::VudSensorTransformConfigEvent* event) {
  if (event->level() != kRuntimeCalibrationLevel) return;
  vud::VudSensor* sensor = event->sensor();
  if (sensor == nullptr) return;
  const int cacheIndex = biasCacheIndex(sensor->type);
  if (cacheIndex < 0) return;
  // The cache is updated before the callback is checked, so getThreeAxisBias stays current without
  // one. An update without an offset marks the bias as unknown.
  storeBias(sensor->type, event->time_ns(), event->offset(),
            PlatformSensorTypeHelpersBase::convertVudToChreSampleAccuracy(event->accuracy()),
            event->offset() != nullptr);
  DynamicVector<uint8_t> types;
  if (mCallback == nullptr ||
      !PlatformSensorTypeHelpersBase::convertVudToChreSensorType(sensor->type, &types)) {
    return;
  }
  const uint8_t index = getSensorIndex(*sensor);
  for (size_t i = 0; i < types.size(); ++i) {
    // Each CHRE type gets a block of its own, which is handed to the callback and not freed here.
    // If one allocation fails, that type is skipped and the others are still reported.
    auto* bias = memoryAlloc<chreSensorThreeAxisData>();
    if (bias == nullptr) {
      LOG_OOM();
      continue;
    }
    (void)getThreeAxisBias(sensor->type, bias);
    mCallback->onBiasUpdate(types[i], index, bias);
  }
}

bool VudHelper::getThreeAxisBias(vud::VudSensorType vudType, chreSensorThreeAxisData* bias) const {
  const int index = biasCacheIndex(vudType);
  // On false the record is not touched. On true it is fully written, so the caller need not clear
  // it first.
  if (index < 0 || bias == nullptr) return false;
  // Held while the entry is copied, so a reader cannot mix the values of one update with the
  // timestamp of another.
  std::lock_guard lock(mBiasCacheMutex);
  const BiasCacheEntry& entry = mBiasCache[index];
  std::memset(bias, 0, sizeof(*bias));
  bias->header.readingCount = 1;
  if (entry.valid) {
    bias->header.baseTimestamp = entry.timestampNs;
    bias->header.accuracy = entry.accuracy;
    std::memcpy(bias->readings[0].values, entry.bias, sizeof(entry.bias));
  }
  return true;
}

void VudHelper::onApPowerEvent(void* ctx, vud::VudEvent* event) {
  if (ctx == nullptr || event == nullptr) return;
  static_cast<VudHelper*>(ctx)->processApPowerStateUpdate(
      static_cast<uint8_t>(static_cast<vud::VudApPowerStateEvent*>(event)->state()));
}

void VudHelper::processApPowerStateUpdate(uint8_t state) {
  if (state == 0) {
    LOGW("Invalid AP power state received.");
    return;
  }
  // State 1 is passed on as true; other non-zero states are passed on as false.
  if (mCallback != nullptr) mCallback->onHostWakeSuspendEvent(state == 1);
}

}  // namespace chre
