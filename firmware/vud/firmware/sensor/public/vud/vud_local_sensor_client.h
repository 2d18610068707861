#pragma once

// The in-firmware sensor client: subscriptions to sensors whose samples
// arrive through a local sample event channel as callbacks.

#include <atomic>
#include <cstdint>

#include "vud/vud_client.h"
#include "vud/vud_err.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_sample_event.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_transport.h"
#include "vud/vud_vector.h"
#include "vud/vud_work.h"

namespace vud {

// The loopback transport that every in-firmware client shares.
class VudSharedLoopbackTransportClient {
 public:
  static VudErr Init();
  static void Deinit();
  // Null when it does not exist.
  static VudLoopbackTransportClient* Get();
};

inline constexpr uint64_t kVudLocalClientReqTimeoutNs = 5000000000ull;

class LocalSensorClient : public VudBase {
 public:
  using SampleCallback = void (*)(void* ctx, const VudSensorSampleReport* report);
  struct EventHandler {
    void* context = nullptr;
    SampleCallback on_samples = nullptr;
  };

  class Subscription : public VudRefCounted {
   public:
    using AsyncCallback = void (*)(void* ctx, Subscription* sub, VudErr err);

    VudErr Start();
    VudErr Stop();
    VudErr OnStartSamplingResp(const VudResp* resp);
    void CompileStartSamplingReq(VudStartSamplingReq* req) const;
    void OverwriteUseLowPowerMemory(bool flag) { low_power_memory = flag; }
    // Sends the start request without waiting; `on_started` runs with the
    // result on `worker` (at once when null).
    VudErr SendAsyncRequest(AsyncCallback on_started, void* ctx, VudWorker* worker);

    uint32_t sensor_handle = 0;
    uint8_t reporting_mode = 1;
    uint64_t client_id = 0;
    int64_t period_ns = 0;
    int64_t latency_ns = 0;
    bool low_power_memory = false;
    bool non_wake_up = false;
    bool passive = false;
    bool include_runtime_bias = false;
    bool enable_src = false;

    uint32_t sampling_id() const { return sampling_id_; }
    bool received_data() const { return received_data_; }

   private:
    friend class LocalSensorClient;
    struct AsyncState;
    static void AsyncRespCallback(VudReq* req, const VudResp* resp, void* ctx);
    static void AsyncNotifyWork(void* data);
    void ForgetSamplingId();

    LocalSensorClient* client_ = nullptr;
    uint32_t channel_handle_ = 0;
    uint32_t sampling_id_ = 0;
    bool received_data_ = false;
  };

  static LocalSensorClient* Create(bool low_power_memory, uint32_t client_id,
                                   const EventHandler& handler, VudWorker* worker = nullptr);
  ~LocalSensorClient();

  VudErr Connect();
  void Disconnect();
  refcount::reffed_ptr<Subscription> AddSubscription(uint32_t sensor_handle, uint8_t mode);
  void RemoveSubscription(Subscription* sub);
  refcount::reffed_ptr<Subscription> FindActiveSubscription(uint32_t sensor_handle,
                                                            uint32_t sampling_id);

  // The client's own processing of samples: status 0 when it buffered a
  // batch in its work, 1 when it freed one; other values do nothing.
  void UpdatePendingSampleProcessWorkState(int status);

  bool connected() const { return channel_ != nullptr; }
  VudLocalSampleEventChannel* channel() const { return channel_.get(); }
  uint32_t highest_sampling_id() const { return highest_sampling_id_; }
  uint32_t client_id() const { return client_id_; }
  uint64_t stale_stops() const { return stale_stops_; }

 private:
  // FindActiveSubscription's look-up that marks the subscription as having
  // received data, under the same mutex, without taking a reference. A
  // subscription already marked is remembered in `marked_`, which the
  // delivery path reads first without the mutex.
  bool MarkActiveSubscription(uint32_t sensor_handle, uint32_t sampling_id);
  // Forgets every remembered subscription (mutex held): called before the
  // list, a sampling id or a received-data flag changes.
  void ForgetMarkedLocked();
  // Sets a subscription's sampling id (and clears its received-data flag)
  // under the mutex.
  void SetSamplingId(Subscription* sub, uint32_t sampling_id, bool clear_received);
  static uint64_t MarkedKey(uint32_t sensor_handle, uint32_t sampling_id) {
    return (uint64_t{sensor_handle} << 32) | sampling_id;
  }
  LocalSensorClient() = default;
  static void HandleSampleEvent(void* ctx, const VudLocalSampleEventChannel::CallbackData* data);
  void OnSamplingIdIssued(uint32_t id);

  bool low_power_memory_ = false;
  uint32_t client_id_ = 0;
  refcount::reffed_ptr<VudWorker> worker_;
  EventHandler handler_;
  refcount::reffed_ptr<VudTransportClient> transport_;
  refcount::reffed_ptr<VudLocalSampleEventChannel> channel_;
  VudVector<refcount::reffed_ptr<Subscription>> subscriptions_;
  VudMutex mutex_;
  std::atomic<uint32_t> highest_sampling_id_{0};
  uint64_t stale_stops_ = 0;
  // Subscriptions listed, started and marked as having received data, by
  // sensor handle and sampling id (a non-zero id; 0 = empty slot). A slot
  // is written only under the mutex; it is emptied before anything that
  // would make its answer wrong, so a value read at any moment is the answer
  // the look-up under the mutex gives at that moment.
  static constexpr uint32_t kMarkedSlots = 4;
  std::atomic<uint64_t> marked_[kMarkedSlots] = {};
};

}  // namespace vud
