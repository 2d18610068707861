#pragma once

// Typed sensor clients: code inside the firmware consumes a sensor through
// a client that finds it by name and priority, opens a local sample channel
// to it over its own loopback transport client, starts and stops sampling
// with asynchronous requests, and hands each batch to a callback as an
// iterator over typed sample records.
//
// A client expects Start, Stop, Deinit and its completions to run on one
// worker (or to be serialised by its owner); it takes no lock. Batches
// arrive on the worker given to Init. A request handed to the transport owns
// itself and is freed after its completion runs. A missing sensor shows only
// when the first request is sent (kErrNotFound).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "pw_function/function.h"
#include "vud/vud_client.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_mutex.h"
#include "vud/vud_req.h"
#include "vud/vud_sample_event.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_transform.h"
#include "vud/vud_transport.h"

namespace vek::sensors {

namespace client_internal {
// "err %d: send async request failed".
void LogSendAsyncFailure(vud::VudErr err);
}  // namespace client_internal

// The argument of Start.
struct ClientDefaultConfig {
  int64_t sampling_period_ns = 0;
  int64_t max_latency_ns = 0;
  bool passive = false;
  bool unused = false;  // not transmitted
  bool android_time = false;
  bool src = false;  // sent only with reporting mode 1
  uint8_t reporting_mode = 0;
  uint8_t transform_level = 0;
};

// Zeroes the record of `record_size` bytes, then copies the event's
// timestamp and at most `values` of its values into it, never more than the
// record holds after the timestamp (client_base.cc).
void CopyEventToRecord(const vud::VudSampleEventNew& event, uint32_t values, void* record,
                       size_t record_size);

// Iterators over one batch; records and iterator live only during the
// sample callback. GetNext returns null after the last event.
template <typename Sample>
class SampleEventsIteratorImpl {
 public:
  explicit SampleEventsIteratorImpl(const vud::VudSampleEventBatchNew& batch)
      : batch_(batch), count_(batch.count()), values_(batch.values_per_event()) {}
  virtual ~SampleEventsIteratorImpl() = default;

  // Copies the next event's timestamp and values into the one record.
  virtual const Sample* GetNext() {
    if (position_ >= count_) return nullptr;
    event_ = batch_.Get(position_++);
    CopyEventToRecord(*event_, values_, &record_, sizeof(record_));
    return &record_;
  }
  virtual void Reset() { position_ = 0; }

 protected:
  const vud::VudSampleEventNew* event() const { return event_; }
  Sample& record() { return record_; }

 private:
  const vud::VudSampleEventBatchNew& batch_;
  uint32_t count_;
  uint32_t values_;
  uint32_t position_ = 0;
  Sample record_{};
  const vud::VudSampleEventNew* event_ = nullptr;
};

// The framework's events themselves.
template <>
class SampleEventsIteratorImpl<vud::VudSampleEventNew> {
 public:
  explicit SampleEventsIteratorImpl(const vud::VudSampleEventBatchNew& batch) : batch_(batch) {}
  virtual ~SampleEventsIteratorImpl() = default;
  virtual const vud::VudSampleEventNew* GetNext() {
    return position_ < batch_.count() ? batch_.Get(position_++) : nullptr;
  }
  virtual void Reset() { position_ = 0; }

 private:
  const vud::VudSampleEventBatchNew& batch_;
  uint32_t position_ = 0;
};

// Records that end with an `accuracy` field get the event's accuracy.
template <typename Sample>
class SampleEventsWithAccuracyIteratorImpl : public SampleEventsIteratorImpl<Sample> {
 public:
  using SampleEventsIteratorImpl<Sample>::SampleEventsIteratorImpl;
  const Sample* GetNext() override {
    const Sample* sample = SampleEventsIteratorImpl<Sample>::GetNext();
    if (sample != nullptr) this->record().accuracy = this->event()->accuracy;
    return sample;
  }
};

template <typename SampleT, typename IteratorT = SampleEventsIteratorImpl<SampleT>>
struct DefaultClientTraits {
  using Sample = SampleT;
  using Iterator = IteratorT;
};

// A framework request (VudReq or one of its kinds) with a completion.
template <typename Req>
class ClientRequest : public Req {
 public:
  using Completion = pw::Function<void(const vud::VudResp&)>;

  explicit ClientRequest(Completion completion = nullptr) : completion_(std::move(completion)) {}

  // On success the request owns itself until its completion has run; on
  // failure it still belongs to the sender.
  vud::VudErr SendAsync(vud::VudTransportClient& transport);
  static void RequestCallback(vud::VudReq* req, const vud::VudResp* resp, void* context);
  void RunCallback(const vud::VudResp* resp) {
    if (completion_ && resp != nullptr) completion_(*resp);
  }

 private:
  Completion completion_;
};

// Releases the sender's reference of a request.
struct ClientRequestRelease {
  void operator()(vud::VudReq* req) const {
    if (req != nullptr) req->Unref();
  }
};
template <typename Req>
using ClientRequestPtr = std::unique_ptr<ClientRequest<Req>, ClientRequestRelease>;

// What every client instance shares: everything but the iterator.
class ClientCore {
 public:
  ClientCore(const char* sensor_name, uint32_t priority)
      : sensor_name_(sensor_name), priority_(priority) {}
  virtual ~ClientCore() = default;
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;

  virtual vud::VudErr Init(vud::VudWorker* worker);
  virtual void Deinit();
  virtual vud::VudErr Start(const ClientDefaultConfig& config);
  virtual vud::VudErr Stop();
  virtual void HandleSampleBatch(const vud::VudSampleEventBatchNew& batch) = 0;

  // Looks the sensor up once, then sends; on failure the request is freed
  // with the pointer.
  template <typename Req>
  vud::VudErr SendRequest(ClientRequestPtr<Req> req);
  vud::VudErr SendStopRequest(uint32_t sampling_id);
  void OnStartSamplingResponse(const vud::VudResp& resp);

  const char* sensor_name() const { return sensor_name_; }
  uint32_t priority() const { return priority_; }
  uint32_t server_handle() const { return server_handle_; }
  uint32_t sampling_id() const { return sampling_id_; }
  bool started() const { return started_; }
  vud::VudLocalSampleEventChannel* channel() const { return channel_.get(); }
  vud::VudTransportClient* transport() const { return transport_.get(); }

 protected:
  virtual bool has_sample_callback() const = 0;

 private:
  vud::VudErr LookUpServer();
  static void SampleEventCallback(void* ctx,
                                  const vud::VudLocalSampleEventChannel::CallbackData* data);

  const char* sensor_name_;
  vud::VudWorker* worker_ = nullptr;
  refcount::reffed_ptr<vud::VudLocalSampleEventChannel> channel_;
  uint32_t priority_;
  refcount::reffed_ptr<vud::VudLoopbackTransportClient> transport_;
  vud::VudEventListener* connection_listener_ = nullptr;
  uint32_t server_handle_ = 0;
  uint32_t sampling_id_ = 0;
  bool started_ = false;
};

template <typename Traits>
class ClientBase : public ClientCore {
 public:
  using Sample = typename Traits::Sample;
  using Iterator = typename Traits::Iterator;
  using SampleCallback = pw::Function<void(Iterator*)>;

  ClientBase(const char* sensor_name, SampleCallback callback, uint32_t priority)
      : ClientCore(sensor_name, priority), callback_(std::move(callback)) {}

  void HandleSampleBatch(const vud::VudSampleEventBatchNew& batch) override {
    Iterator iterator(batch);
    if (callback_) callback_(&iterator);
  }

 protected:
  bool has_sample_callback() const override { return static_cast<bool>(callback_); }

 private:
  SampleCallback callback_;
};

// A client of a temperature channel (priority 0).
template <typename Sample>
class TempClientBase : public ClientBase<DefaultClientTraits<Sample>> {
 public:
  TempClientBase(const char* sensor_name,
                 typename ClientBase<DefaultClientTraits<Sample>>::SampleCallback callback)
      : ClientBase<DefaultClientTraits<Sample>>(sensor_name, std::move(callback), 0) {}
};

// Tells services when the framework can be used by sensor clients: at
// once if it already can, else once the "VUD Ready" stage is met.
class ClientReadyListenerImpl {
 public:
  ClientReadyListenerImpl() { mutex_.Init(); }
  virtual ~ClientReadyListenerImpl();
  virtual void SetOnClientReadyCallback(pw::Function<void()> callback);

 private:
  static void OnReady(void* ctx, vud::VudEvent* event);

  vud::VudMutex mutex_;
  pw::Function<void()> callback_;
  vud::VudEventListener* listener_ = nullptr;
};

// Hands the transform-configuration events of one sensor (priority 0) to a
// callback, in the dispatching thread.
class TransformConfigClient {
 public:
  using Callback = pw::Function<void(const vud::VudSensorTransformConfigEvent&)>;
  TransformConfigClient(const char* sensor_name, Callback callback)
      : sensor_name_(sensor_name), callback_(std::move(callback)) {}
  ~TransformConfigClient();

  vud::VudErr Init();
  vud::VudErr AddTransformConfigListener();

 private:
  static void ConfigEventHandler(void* ctx, vud::VudEvent* event);

  const char* sensor_name_;
  Callback callback_;
  vud::VudEventListener* listener_ = nullptr;
  refcount::reffed_ptr<vud::VudEventType> event_type_;
};

namespace Util {
// The first sensor with exactly this name and priority; kErrNotFound.
vud::VudErr GetSensorByName(const char* name, unsigned int priority,
                            refcount::reffed_ptr<vud::VudSensor>& out);
// Its server handle (0 on failure).
vud::VudErr GetSensorHandleByName(const char* name, unsigned int priority, unsigned int& handle);
}  // namespace Util

// --- Templates ---

template <typename Req>
vud::VudErr ClientRequest<Req>::SendAsync(vud::VudTransportClient& transport) {
  const vud::VudErr err = transport.SendRequest(this, &ClientRequest::RequestCallback, this);
  if (err != vud::kErrNone) client_internal::LogSendAsyncFailure(err);
  return err;
}

template <typename Req>
void ClientRequest<Req>::RequestCallback(vud::VudReq* req, const vud::VudResp* resp,
                                         void* context) {
  (void)req;
  auto* self = static_cast<ClientRequest*>(context);
  self->RunCallback(resp);
  self->Unref();  // the reference the sender handed over
}

template <typename Req>
vud::VudErr ClientCore::SendRequest(ClientRequestPtr<Req> req) {
  const vud::VudErr err = LookUpServer();
  if (err != vud::kErrNone) return err;
  if (req == nullptr) return vud::kErrInvalidArg;
  if (!transport_) return vud::kErrInvalidState;
  req->SetServerHandle(server_handle_);
  const vud::VudErr sent = req->SendAsync(*transport_);
  if (sent == vud::kErrNone) (void)req.release();
  return sent;
}

}  // namespace vek::sensors
