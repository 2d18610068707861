/*
 * Lets code inside the firmware subscribe to sensors over a loopback transport and receive batches
 * through a callback. Connect takes the shared transport and opens a local channel,
 * AddSubscription records what is wanted, and Start sends a request naming that channel and stores
 * the sampling ID from the response. Arriving batches are matched to subscriptions by sensor
 * handle and sampling ID, and streams that match nothing are stopped. The shared loopback client
 * must be initialised first, or Connect returns kErrUnavailable. The subscription list and its IDs
 * are guarded by mutex_, with marked_ as a lock-free shortcut in front of it.
 */
#include "vud/vud_local_sensor_client.h"

#include <new>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud/vud_client.h"
#include "vud/vud_sensor.h"
#include "vud_ref.h"

namespace vud {
namespace {

// Null, or pointing into g_shared_storage. Static storage with placement new means that no static
// constructor or destructor runs for the reference.
refcount::reffed_ptr<VudLoopbackTransportClient>* g_shared = nullptr;
alignas(refcount::reffed_ptr<VudLoopbackTransportClient>) uint8_t
    g_shared_storage[sizeof(refcount::reffed_ptr<VudLoopbackTransportClient>)];

// Equal neighbours pass and only a drop fails: 5, 5, 7 is accepted and 5, 7, 6 is not. Batches of
// zero or one sample pass because the loop never runs.
bool BatchTimestampsRise(const VudSampleEventBatchNew* batch) {
  for (uint32_t i = 1; i < batch->count(); ++i) {
    if (batch->Get(i)->timestamp_ns < batch->Get(i - 1)->timestamp_ns) return false;
  }
  return true;
}

}  // namespace

// --- shared loopback ---------------------------------------------------------

VudErr VudSharedLoopbackTransportClient::Init() {
  // Calls are not counted: a second Init succeeds without effect, and a single Deinit undoes them
  // all.
  if (g_shared != nullptr) return kErrNone;
  refcount::reffed_ptr<VudLoopbackTransportClient> client;
  VudErr err = VudLoopbackTransportClient::Create(&client);
  if (err == kErrNone) err = client->Connect();
  if (err != kErrNone) return err;
  // Published only once connected, so Get never hands out a client whose Connect failed.
  g_shared = new (g_shared_storage) refcount::reffed_ptr<VudLoopbackTransportClient>(client);
  return kErrNone;
}

void VudSharedLoopbackTransportClient::Deinit() {
  if (g_shared == nullptr) return;
  // This extra reference keeps the client alive past the destructor call below. g_shared is
  // cleared before the client shuts down, so Get already returns null by then.
  refcount::reffed_ptr<VudLoopbackTransportClient> client = *g_shared;
  g_shared->~reffed_ptr();
  g_shared = nullptr;
  if (client) client->Deinit();
}

VudLoopbackTransportClient* VudSharedLoopbackTransportClient::Get() {
  return g_shared != nullptr ? g_shared->get() : nullptr;
}

// --- client ------------------------------------------------------------------

LocalSensorClient* LocalSensorClient::Create(bool low_power_memory, uint32_t client_id,
                                             const EventHandler& handler, VudWorker* worker) {
  const VudHeapEnum heap = low_power_memory ? kVudHeapLowPower : kVudHeapMain;
  auto* c = new (heap) LocalSensorClient();
  if (c == nullptr) return nullptr;
  // Remembered because AddSubscription picks the same heap for subscriptions and passes the
  // setting on to the server.
  c->low_power_memory_ = low_power_memory;
  c->client_id_ = client_id;
  c->handler_ = handler;
  c->worker_.reset(worker);
  c->mutex_.Init();
  return c;
}

LocalSensorClient::~LocalSensorClient() {
  // The channel's callback has this object as its context, so it is detached before the
  // subscriptions go.
  Disconnect();
  VudLockGuard lock(mutex_);
  ForgetMarkedLocked();
  subscriptions_.clear();
}

VudErr LocalSensorClient::Connect() {
  // channel_ marks a live connection. Connecting twice returns kErrAlreadyExists and changes
  // nothing.
  if (channel_) return kErrAlreadyExists;
  VudLoopbackTransportClient* shared = VudSharedLoopbackTransportClient::Get();
  if (shared == nullptr || shared->server() == nullptr) return kErrUnavailable;
  transport_.reset(shared);
  refcount::reffed_ptr<VudLocalSampleEventChannel> ch;
  VudErr err = VudSampleEventChannelMgr::CreateLocalChannel(shared->server(), worker_.get(), &ch,
                                                            client_id_);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create local channel, err = %d", static_cast<int>(err));
    // Drops the transport reference taken above, so a failed Connect leaves nothing behind.
    Disconnect();
    return err;
  }
  // Installed before channel_ is set. AddSubscription reads the handle from channel_, so no
  // subscription of this client can name the channel before it can deliver.
  ch->SetCallback(&LocalSensorClient::HandleSampleEvent, this);
  channel_ = ch;
  return kErrNone;
}

// Status 0 says the client keeps a batch after its handler returned, and 1 says it let one go;
// other values do nothing. Each 0 needs a later 1, or the channel's outstanding count stays raised
// and can hold the channel paused.
void LocalSensorClient::UpdatePendingSampleProcessWorkState(int status) {
  if (!channel_) return;
  if (status == 0) {
    channel_->OnBatchBufferedInLocalWork();
  } else if (status == 1) {
    channel_->OnBufferedBatchFreed();
  }
}

void LocalSensorClient::Disconnect() {
  if (channel_) {
    channel_->SetCallback(nullptr, nullptr);
    VudSampleEventChannelMgr::UnregisterChannel(channel_.get());
    channel_ = nullptr;
  }
  transport_ = nullptr;
}

// Connects on first use. A failure to connect, to allocate or to store the entry comes back as
// null.
refcount::reffed_ptr<LocalSensorClient::Subscription> LocalSensorClient::AddSubscription(
    uint32_t sensor_handle, uint8_t mode) {
  if (!channel_ && Connect() != kErrNone) return nullptr;
  const VudHeapEnum heap = low_power_memory_ ? kVudHeapLowPower : kVudHeapMain;
  auto* sub = new (heap) Subscription();
  if (sub == nullptr) {
    PW_LOG_ERROR("Failed to create local sensor subscription.");
    return nullptr;
  }
  refcount::reffed_ptr<Subscription> ref(sub, refcount::kAdoptRef);
  sub->client_ = this;
  sub->sensor_handle = sensor_handle;
  sub->reporting_mode = mode;
  sub->client_id = client_id_;
  sub->low_power_memory = low_power_memory_;
  // Read once, so a subscription belongs to the channel that was connected when it was added.
  sub->channel_handle_ = channel_->handle();
  VudLockGuard lock(mutex_);
  if (subscriptions_.push_back(ref) != kErrNone) return nullptr;
  return ref;
}

void LocalSensorClient::RemoveSubscription(Subscription* sub) {
  VudLockGuard lock(mutex_);
  for (uint32_t i = 0; i < subscriptions_.size(); ++i) {
    if (subscriptions_[i].get() == sub) {
      // Without this, MarkActiveSubscription could still answer true from a cached slot after the
      // subscription has left the list.
      ForgetMarkedLocked();
      (void)subscriptions_.erase(i);
      return;
    }
  }
}

// Returns a new reference taken under the lock, so the subscription outlives a removal by another
// thread.
refcount::reffed_ptr<LocalSensorClient::Subscription> LocalSensorClient::FindActiveSubscription(
    uint32_t sensor_handle, uint32_t sampling_id) {
  VudLockGuard lock(mutex_);
  for (auto& s : subscriptions_) {
    if (s->sensor_handle == sensor_handle && s->sampling_id_ == sampling_id) return s;
  }
  return nullptr;
}

// Zero is the empty slot. The caller holds mutex_, under which the slots are also filled.
void LocalSensorClient::ForgetMarkedLocked() {
  for (auto& slot : marked_) slot.store(0);
}

// Runs for each batch, so a repeat is answered from one atomic load without the lock. IDs that
// differ by a multiple of kMarkedSlots share a slot and push each other out; as the whole key is
// compared, that costs a locked search but never gives a false match. ID 0 bypasses the cache
// because empty slots hold 0.
bool LocalSensorClient::MarkActiveSubscription(uint32_t sensor_handle, uint32_t sampling_id) {
  const uint64_t key = MarkedKey(sensor_handle, sampling_id);
  std::atomic<uint64_t>& slot = marked_[sampling_id % kMarkedSlots];
  // Found and already marked: marking again changes nothing.
  if (sampling_id != 0 && slot.load(std::memory_order_acquire) == key) return true;
  VudLockGuard lock(mutex_);
  for (auto& s : subscriptions_) {
    if (s->sensor_handle == sensor_handle && s->sampling_id_ == sampling_id) {
      // Stop reads this flag to see whether a one-shot sensor has already delivered.
      s->received_data_ = true;
      if (sampling_id != 0) slot.store(key);
      return true;
    }
  }
  return false;
}

void LocalSensorClient::SetSamplingId(Subscription* sub, uint32_t sampling_id,
                                      bool clear_received) {
  VudLockGuard lock(mutex_);
  // Any change of ID empties the cache. The old ID then stops matching, and the first batch of a
  // new run takes the locked path and sets received_data_ again.
  ForgetMarkedLocked();
  sub->sampling_id_ = sampling_id;
  if (clear_received) sub->received_data_ = false;
}

void LocalSensorClient::OnSamplingIdIssued(uint32_t id) {
  uint32_t cur = highest_sampling_id_.load();
  // Raises the mark and never lowers it. A failed exchange reloads cur, so the loop also ends when
  // another thread has stored a higher ID: with 7 stored, 5 returns without writing.
  while (id > cur && !highest_sampling_id_.compare_exchange_weak(cur, id)) {
  }
}

[[gnu::flatten]] void LocalSensorClient::HandleSampleEvent(
    void* ctx, const VudLocalSampleEventChannel::CallbackData* data) {
  auto* self = static_cast<LocalSensorClient*>(ctx);
  // Bad order is only logged; the batch still goes on to the handler.
  if (!BatchTimestampsRise(data->batch)) {
    PW_LOG_WARN("Out of order timestamp from sensor %d", static_cast<int>(data->sensor_type));
    for (uint32_t i = 0; i < data->batch->count(); ++i) {
      PW_LOG_WARN("TS: %llu", static_cast<unsigned long long>(data->batch->Get(i)->timestamp_ns));
    }
  }
  // An unmatched ID above the highest one issued may belong to a Start whose response is still
  // being handled, so its batch is delivered. With 7 as the highest, an unmatched 6 is stopped and
  // an 8 passes.
  if (!self->MarkActiveSubscription(data->sensor_handle, data->sampling_id) &&
      data->sampling_id <= self->highest_sampling_id_.load()) {
    PW_LOG_INFO("Stopping stale sample stream with sampling ID: %u",
                static_cast<unsigned>(data->sampling_id));
    ++self->stale_stops_;
    if (self->transport_) {
      (void)StopSensorSamplingAsyncIgnoreResponse(self->transport_.get(), data->sensor_handle,
                                                  data->sampling_id);
    }
    return;
  }
  if (self->handler_.on_samples == nullptr) return;
  // The report lives on this stack frame and refers to the channel's batch, so a handler that
  // needs the samples later must copy them.
  VudSampleEventBatchReport report(data->batch, static_cast<uint32_t>(data->client_id),
                                   data->sampling_id, data->sensor_type);
  self->handler_.on_samples(self->handler_.context, &report);
}

// --- subscriptions -----------------------------------------------------------

void LocalSensorClient::Subscription::CompileStartSamplingReq(VudStartSamplingReq* req) const {
  req->SetReqType(kVudReqStartSampling);
  req->SetServerHandle(sensor_handle);
  req->reporting_mode = reporting_mode;
  req->period_ns = period_ns;
  req->max_latency_ns = latency_ns;
  req->enable_src = enable_src;
  req->passive = passive;
  req->non_wake_up = non_wake_up;
  req->low_power_memory = low_power_memory;
  req->include_runtime_bias = include_runtime_bias;
  req->client_id = client_id;
  req->channel_handle = channel_handle_;
  // After ForgetSamplingId this is 0, while a Start on a running subscription carries its current
  // ID.
  req->sampling_id = sampling_id_;
}

VudErr LocalSensorClient::Subscription::OnStartSamplingResp(const VudResp* resp) {
  if (resp->err() != kErrNone) return resp->err();
  const VudMsgStartSamplingResp* msg = nullptr;
  VudErr err = resp->GetMsgResp(&msg);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to decode start sampling response, err = %d", static_cast<int>(err));
    return err;
  }
  // The ID is stored before the highest mark is raised. In the other order, a batch arriving in
  // between would find no match, count as already issued and have its new stream stopped as stale.
  client_->SetSamplingId(this, msg->sampling_id(), true);
  client_->OnSamplingIdIssued(sampling_id_);
  return kErrNone;
}

VudErr LocalSensorClient::Subscription::Start() {
  if (client_ == nullptr || !client_->transport_) return kErrUnavailable;
  refcount::reffed_ptr<VudStartSamplingReq> req(new (kVudHeapMain) VudStartSamplingReq(),
                                                refcount::kAdoptRef);
  if (!req) return kErrNoMem;
  CompileStartSamplingReq(req.get());
  VudResp resp;
  // Waits for the response or the timeout. err tells only how the exchange went; the server's own
  // verdict is in resp and is read by OnStartSamplingResp.
  VudErr err = client_->transport_->SendSyncRequest(req.get(), &resp, kVudLocalClientReqTimeoutNs);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to send start sampling sync request, err = %d", static_cast<int>(err));
    return err;
  }
  return OnStartSamplingResp(&resp);
}

void LocalSensorClient::Subscription::ForgetSamplingId() {
  if (client_ != nullptr) {
    // Leaves received_data_ as it is; the next successful start response clears it.
    client_->SetSamplingId(this, 0, false);
  } else {
    sampling_id_ = 0;
  }
}

VudErr LocalSensorClient::Subscription::Stop() {
  // A one-shot sensor that has delivered needs no stop request, so only the ID is dropped.
  if (reporting_mode == kVudReportingModeOneShot && received_data_) {
    ForgetSamplingId();
    return kErrNone;
  }
  if (client_ == nullptr || !client_->transport_) {
    ForgetSamplingId();
    return kErrUnavailable;
  }
  refcount::reffed_ptr<VudStopSamplingReq> req(new (kVudHeapMain) VudStopSamplingReq(),
                                               refcount::kAdoptRef);
  if (!req) return kErrNoMem;
  req->SetReqType(kVudReqStopSampling);
  req->SetServerHandle(sensor_handle);
  req->sampling_id = sampling_id_;
  VudResp resp;
  VudErr err = client_->transport_->SendSyncRequest(req.get(), &resp, kVudLocalClientReqTimeoutNs);
  if (err == kErrNone) err = resp.err();
  // The sensor can fire between the check above and this request, after which the server no longer
  // knows the sampling. That is logged as information, yet the error is still returned.
  if (err == kErrNotFound && reporting_mode == kVudReportingModeOneShot) {
    PW_LOG_INFO("Received kErrNotFound when disabling one shot sensor.");
  } else if (err != kErrNone) {
    PW_LOG_ERROR("Failed to stop sampling, err = %d", static_cast<int>(err));
  }
  // Forgotten even when the request failed. Batches still arriving under the old ID then match
  // nothing, and HandleSampleEvent asks for their stream to be stopped again.
  ForgetSamplingId();
  return err;
}

// Keeps the subscription and the request alive while an asynchronous start is under way. It is
// deleted by SendAsyncRequest if sending fails, and otherwise by AsyncNotifyWork after the
// callback.
struct LocalSensorClient::Subscription::AsyncState : public VudBase {
  refcount::reffed_ptr<Subscription> sub;
  refcount::reffed_ptr<VudStartSamplingReq> req;
  AsyncCallback callback = nullptr;
  void* ctx = nullptr;
  refcount::reffed_ptr<VudWorker> worker;
  VudErr err = kErrNone;
};

// With a null worker, on_started runs on the thread that handles the response. Here the return
// value covers only the sending; the outcome of the start goes to on_started.
VudErr LocalSensorClient::Subscription::SendAsyncRequest(AsyncCallback on_started, void* ctx,
                                                         VudWorker* worker) {
  if (client_ == nullptr || !client_->transport_) return kErrUnavailable;
  auto* state = new (kVudHeapMain) AsyncState();
  if (state == nullptr) return kErrNoMem;
  state->sub.reset(this);
  state->req.reset(new (kVudHeapMain) VudStartSamplingReq(), refcount::kAdoptRef);
  if (!state->req) {
    delete state;
    return kErrNoMem;
  }
  state->callback = on_started;
  state->ctx = ctx;
  state->worker.reset(worker);
  CompileStartSamplingReq(state->req.get());
  VudErr err = client_->transport_->SendRequest(state->req.get(), &AsyncRespCallback,
                                                static_cast<void*>(state));
  if (err != kErrNone) delete state;
  return err;
}

void LocalSensorClient::Subscription::AsyncRespCallback(VudReq* req, const VudResp* resp,
                                                        void* ctx) {
  (void)req;
  auto* state = static_cast<AsyncState*>(ctx);
  state->err = resp->err() != kErrNone ? resp->err() : state->sub->OnStartSamplingResp(resp);
  if (state->err != kErrNone) {
    PW_LOG_ERROR("Failed to start sampling, err = %d", static_cast<int>(state->err));
  }
  if (state->worker) {
    // The queue is given the pointer's own bytes, not the state, so AsyncNotifyWork receives the
    // address of a pointer and dereferences it once.
    AsyncState* p = state;
    if (state->worker->Enqueue(&AsyncNotifyWork, static_cast<const void*>(&p), sizeof(p)) ==
        kErrNone) {
      return;
    }
  }
  // Reached without a worker or when its queue refuses the work, so the callback still runs and
  // the state is still freed.
  AsyncNotifyWork(&state);
}

void LocalSensorClient::Subscription::AsyncNotifyWork(void* data) {
  AsyncState* state = *static_cast<AsyncState**>(data);
  if (state->callback != nullptr) state->callback(state->ctx, state->sub.get(), state->err);
  delete state;
}

}  // namespace vud
