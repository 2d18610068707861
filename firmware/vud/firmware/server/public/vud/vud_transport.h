#pragma once

// Transports: one client and the servers, both directions. Every transport
// shares the receive path (verify, dispatch by type, reassemble fragments,
// unpack batches) and the send path (queue, fragment above the link's
// maximum size, drain through the concrete link, retry with growing delays,
// give up after ten seconds of refusals).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vud/vud_condition_queue.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_mem.h"
#include "vud/vud_mem_pool.h"
#include "vud/vud_msg.h"
#include "vud/vud_msg_frag.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_req.h"
#include "vud/vud_time.h"
#include "vud/vud_tx_msg.h"

namespace vud {

enum VudTransportKind : uint8_t {
  kVudTransportKindLoopback = 0,
  kVudTransportKindAp = 2,  // a transport to the application processor
};

// One outgoing message.
struct MsgDesc {
  uint32_t size;
  const uint8_t* bytes;
  bool non_wake_up;
};

// The transmit queue. Its depth is the number of link messages still to
// send: a message above the link's maximum size is one entry that leaves
// as fragments cut while the link drains, and counts the fragments it has
// left. The high and low marks on the depth drive the ready-to-send
// condition that producers throttle on. The queue holds at most
// kMaxEntries messages of kMaxBytes bytes together, and all queues together
// at most kMaxTotalBytes; a push beyond any of these is refused with
// kErrNoSpace, counted and logged, so that links that keep refusing cannot
// exhaust memory.
class VudTransportQueue {
 public:
  static constexpr uint32_t kLowMark = 4;
  static constexpr uint32_t kHighMark = 8;
  static constexpr uint32_t kMaxEntries = 64;
  static constexpr uint32_t kMaxBytes = 64 * 1024;
  static constexpr uint32_t kMaxTotalBytes = 2 * kMaxBytes;
  // Entries up to this size (record and bytes) are blocks of the transport
  // manager's "Transport message buffer" pool (low-power heap), larger ones
  // come from the main heap.
  static constexpr uint32_t kSmallEntrySize = 256;

  struct Entry {
    Entry* next;
    uint32_t size;
    uint8_t* bytes;
    uint8_t non_wake_up;
    uint8_t from_pool;
    // Non-zero for a message that leaves as fragments of at most this many
    // bytes; `frag_offset` of its bytes have left so far.
    uint32_t frag_limit;
    uint32_t frag_offset;
  };

  VudTransportQueue() = default;
  VudTransportQueue(const VudTransportQueue&) = delete;
  VudTransportQueue& operator=(const VudTransportQueue&) = delete;
  ~VudTransportQueue();

  VudErr Init();
  // Queues a copy of the message, to leave whole or, when `frag_limit` is
  // non-zero, as fragments of at most that many bytes.
  VudErr PushBack(const MsgDesc* desc, uint32_t frag_limit = 0);
  void PushEntryToFront(Entry* entry);
  Entry* PopFront();
  // The head entry, left in place: only the one thread that drains the
  // queue takes entries off it.
  Entry* Front();
  // `sent` more bytes of the head entry have left as a fragment; true when
  // it has left completely.
  bool AdvanceFront(uint32_t sent);
  static void FreeEntry(Entry* entry);

  bool empty();
  uint32_t count();
  uint32_t depth();
  uint32_t bytes();
  uint64_t drop_count() const { return drop_count_.load(std::memory_order_relaxed); }
  VudConditionQueue* ready_to_send() const { return ready_.get(); }
  // Bytes queued on all transports.
  static uint32_t total_bytes();

 private:
  // Takes `size` bytes of the budget of all queues; false when they do not fit.
  static bool ReserveTotal(uint32_t size);
  static void ReleaseTotal(uint32_t size);
  static uint32_t LinkMsgCount(const Entry* entry);
  void UpdateConditionLocked();
  void CountDropLocked(uint32_t size);

  VudMutex mutex_;
  Entry* head_ = nullptr;
  Entry* tail_ = nullptr;
  uint32_t count_ = 0;
  uint32_t depth_ = 0;
  uint32_t bytes_ = 0;
  std::atomic<uint64_t> drop_count_{0};
  refcount::reffed_ptr<VudConditionQueue> ready_;
};

class VudTransport;

using VudMsgHandler = VudErr (*)(VudTransport* transport, const VudMsg* msg, void* context);

// Raised for each received event or raw message; owns a copy of the payload.
class VudTransportMsgEvent : public VudEvent {
 public:
  ~VudTransportMsgEvent() override;
  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  const VudMsgEvent* msg_event() const { return msg_event_; }
  bool wake_up() const { return wake_up_; }
  VudMsgType msg_type() const { return msg_type_; }

 private:
  friend class VudTransport;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  const VudMsgEvent* msg_event_ = nullptr;
  bool wake_up_ = false;
  VudMsgType msg_type_ = VudMsgType::None;
};

class VudTransportConnectionEvent : public VudEvent {
 public:
  explicit VudTransportConnectionEvent(bool connected) : connected_(connected) {}
  bool connected() const { return connected_; }

 private:
  bool connected_;
};

// Transports to the application processor reassemble within one budget
// that they share (VudTransportMgr::link_reassembly_budget); transports
// inside the firmware have none.
class VudTransport : public VudRefCounted, protected VudMsgReceiver {
 public:
  explicit VudTransport(VudTransportKind kind);
  ~VudTransport() override;

  virtual VudErr Init();
  void Deinit() override;
  virtual void Poll() {}
  virtual void SetIsConnected(bool connected);

  // Finishes `msg` and sends its bytes.
  virtual VudErr SendMsg(VudTxMsg* msg);
  VudErr SendMsg(const MsgDesc* desc);
  // The receive entry point of every link.
  VudErr ProcessMsg(const void* bytes, size_t size, bool wake_up) {
    return VudMsgReceiver::ProcessMsg(bytes, size, wake_up);
  }

  VudTransportKind kind() const { return kind_; }
  bool is_connected() const { return connected_.load(); }
  uint32_t max_msg_size() const { return max_msg_size_.load(); }
  void set_max_msg_size(uint32_t size) { max_msg_size_.store(size); }
  VudEventType* connection_event_type() const { return connection_type_.get(); }
  VudEventType* msg_received_event_type() const { return msg_received_type_.get(); }
  void SetFallbackMsgHandler(VudMsgHandler handler, void* context) {
    fallback_handler_ = handler;
    fallback_context_ = context;
  }
  VudTransportQueue& tx_queue() { return queue_; }

  // Requests received from the application processor that are not finished
  // yet; beyond kMaxReqsInProgress a new one is refused.
  static constexpr uint32_t kMaxReqsInProgress = 32;
  bool TryBeginReq() {
    uint32_t n = reqs_in_progress_.load();
    do {
      if (n >= kMaxReqsInProgress) return false;
    } while (!reqs_in_progress_.compare_exchange_weak(n, n + 1));
    return true;
  }
  void EndReq() { reqs_in_progress_.fetch_sub(1); }
  uint32_t reqs_in_progress() const { return reqs_in_progress_.load(); }
  using VudMsgReceiver::reassembly_in_progress;
  using VudMsgReceiver::rx_stat;

 protected:
  virtual VudErr ProcessReqMsg(const VudMsg* msg);
  virtual VudErr ProcessRespMsg(const VudMsg* msg);
  virtual VudErr ProcessEventMsg(const VudMsg* msg, bool wake_up);
  virtual VudErr ProcessRawMsg(const VudMsg* msg, bool wake_up);
  virtual VudErr FlushTxMsgQueue() = 0;

  VudErr SendFragmentedMsg(const MsgDesc* desc);
  VudErr DispatchMsg(const VudMsg* msg, bool wake_up) override;

  VudTransportQueue queue_;

 private:
  VudErr RaiseMsgEvent(const VudMsg* msg, bool wake_up, bool is_event);

  VudTransportKind kind_;
  std::atomic<uint32_t> max_msg_size_{0};
  std::atomic<bool> connected_{false};
  refcount::reffed_ptr<VudEventType> connection_type_;
  refcount::reffed_ptr<VudEventType> msg_received_type_;
  VudMsgHandler fallback_handler_ = nullptr;
  void* fallback_context_ = nullptr;
  std::atomic<uint32_t> reqs_in_progress_{0};
};

// The server end: requests go to the server manager.
class VudTransportServer : public VudTransport {
 public:
  explicit VudTransportServer(VudTransportKind kind) : VudTransport(kind) {}
  VudErr Init() override;

 protected:
  VudErr ProcessReqMsg(const VudMsg* msg) override;
};

// The client end: responses are matched to pending requests.
class VudTransportClient : public VudTransport {
 public:
  explicit VudTransportClient(VudTransportKind kind) : VudTransport(kind) {}
  VudErr Init() override;
  void Deinit() override;
  void SetIsConnected(bool connected) override;

  virtual VudErr WaitUntilReady(uint64_t timeout_ns);
  virtual VudErr Connect() = 0;
  virtual void Disconnect() = 0;

  // Sends `req` (finishing it first) and keeps it pending until its
  // response arrives or it is cancelled; `callback` then runs once. A send
  // error unlinks it again and is returned (the callback does not run).
  VudErr SendRequest(VudReq* req, VudReqCallback callback, void* context);
  VudErr SendRequest(VudReq* req, VudReqCallback callback, VudReqSyncCallback* sync);
  // Sends `req` and waits for its response (at most `timeout_ns`, 0 for
  // ever). Returns the response's error, or copies the response into `resp`
  // (when given).
  VudErr SendSyncRequest(VudReq* req, VudResp* resp, uint64_t timeout_ns);
  // Unlinks `req`; false when it was not pending.
  bool CancelRequest(VudReq* req);

 protected:
  VudErr ProcessRespMsg(const VudMsg* msg) override;
  // Once no response can arrive any more: unlinks every pending request and
  // runs its callback with an empty response carrying `err`, so that a
  // request that owns itself until answered is released.
  void CancelPendingRequests(VudErr err);

 private:
  VudMutex pending_mutex_;
  VudReq* pending_ = nullptr;
  refcount::reffed_ptr<VudPrecondition> ready_;
};

// Statistics of the shared message table "msg_stat".
struct VudTransportMsgStat {
  std::atomic<uint64_t> rx_wu_count;
  std::atomic<uint64_t> rx_nwu_count;
  std::atomic<uint64_t> tx_wu_count;
  std::atomic<uint64_t> tx_nwu_count;
  std::atomic<uint64_t> rx_wu_errs;
  std::atomic<uint64_t> rx_nwu_errs;
  std::atomic<uint64_t> tx_wu_errs;
  std::atomic<uint64_t> tx_nwu_errs;
  std::atomic<uint32_t> max_tx_retries;
  std::atomic<uint64_t> max_tx_retry;
  std::atomic<uint32_t> msg_allocs;
  std::atomic<uint32_t> max_msg_allocs;
  std::atomic<uint32_t> msg_high_water_count;
  std::atomic<uint64_t> tx_ap_suspend_count;
  // Messages refused because the transmit queue was full.
  std::atomic<uint64_t> tx_drop_count;
  // Requests refused because too many of their transport were in progress,
  // and fragmented messages refused because the link transports'
  // reassembly budget was spent.
  std::atomic<uint64_t> rx_req_drop_count;
};

class VudTransportMgr {
 public:
  static constexpr uint64_t kInitTxMsgRetryDelay = 1000000;
  static constexpr uint64_t kMaxTxMsgRetryDelay = 10000000;
  static constexpr uint64_t kMaxTxMsgRetryFail = 10000000000ull;
  static constexpr uint32_t kMinTxMsgRetries = 10;
  static constexpr uint32_t kNumMsgTypes = 11;
  static constexpr uint32_t kMaxMsgAllocs = 20;
  // Bytes that the unfinished reassemblies of all transports to the
  // application processor may hold together: two messages of the largest
  // size, the same figure as the transmit queues' overall cap
  // (VudTransportQueue::kMaxTotalBytes). Without it each of the up to 15
  // link channels could hold a reassembly of the largest size.
  static constexpr uint32_t kMaxLinkReassemblyBytes = 2 * kVudMsgMaxReassemblySize;

  static VudErr Init();
  static void Deinit();

  static VudErr SetMsgHandler(uint32_t type, VudMsgHandler handler, void* context);
  static bool HaveMsgHandler(uint32_t type);
  static VudErr InvokeMsgHandler(VudTransport* transport, uint32_t type, const VudMsg* msg);

  static void* AllocMsgData(uint32_t size, VudHeapEnum heap);
  static void FreeMsgData(void* ptr);
  static VudConditionQueue* nominal_load();
  // The pool of short transmit-queue entries; null before Init.
  static VudMemPool* msg_buffer_pool();

  static VudTransportMsgStat& msg_stat();
  // The budget of kMaxLinkReassemblyBytes; its refusals count in
  // "rx_req_drop_count" of "msg_stat".
  static VudMsgReassemblyBudget& link_reassembly_budget();
  static size_t frag_msg_overhead();
  static size_t batch_entry_overhead();
  static size_t batch_msg_overhead();
};

// A transport whose queue is pushed to its link by SendLimitedMsg, retried
// on the framework default worker while the link refuses.
template <typename Base>
class VudPushedTransport : public Base {
 public:
  explicit VudPushedTransport(VudTransportKind kind) : Base(kind) { retry_mutex_.Init(); }

  void Deinit() override {
    StopRetryTimer();
    Base::Deinit();
  }
  void SetIsConnected(bool connected) override {
    if (!connected) StopRetryTimer();
    Base::SetIsConnected(connected);
  }

  uint32_t retry_count() const { return retry_count_; }
  uint64_t retry_delay_ns() const { return retry_delay_ns_; }

 protected:
  virtual VudErr SendLimitedMsg(const MsgDesc* desc) = 0;
  VudErr FlushTxMsgQueue() override;

 private:
  static constexpr uint64_t kNoTime = ~uint64_t{0};

  bool SendMessageFromTxQueueOrRetry();
  // Hands the head entry, or its next fragment, to the link; `sent` gets
  // the bytes of the entry that left.
  VudErr SendMessage(VudTransportQueue::Entry* entry, uint32_t* sent);
  void RetryTxMsg(VudErr err);
  void ScheduleTxRetry();
  static void TxRetryTimerCallback(void* ctx);
  void StopRetryTimer();

  VudMutex retry_mutex_;
  refcount::reffed_ptr<VudTimer> retry_timer_;
  std::atomic<uint64_t> retry_fire_ns_{kNoTime};
  uint64_t retry_delay_ns_ = VudTransportMgr::kInitTxMsgRetryDelay;
  uint64_t first_fail_ns_ = kNoTime;
  uint32_t retry_count_ = 0;
  std::atomic<uint8_t> flushing_{0};
};

// Both ends of an in-memory link; the receiving end runs in the sender's
// thread.
class VudLoopbackTransportServer;

class VudLoopbackTransportClient : public VudPushedTransport<VudTransportClient> {
 public:
  static VudErr Create(refcount::reffed_ptr<VudLoopbackTransportClient>* out,
                       VudHeapEnum heap = kVudHeapMain);
  VudErr Init() override;
  void Deinit() override;
  VudErr Connect() override;
  void Disconnect() override;
  VudLoopbackTransportServer* server() const { return server_.get(); }

 protected:
  VudLoopbackTransportClient() : VudPushedTransport(kVudTransportKindLoopback) {}
  VudErr SendLimitedMsg(const MsgDesc* desc) override;

 private:
  refcount::reffed_ptr<VudLoopbackTransportServer> server_;
};

class VudLoopbackTransportServer : public VudPushedTransport<VudTransportServer> {
 public:
  explicit VudLoopbackTransportServer(VudLoopbackTransportClient* client)
      : VudPushedTransport(kVudTransportKindLoopback), client_(client) {}
  void Deinit() override;

 protected:
  VudErr SendLimitedMsg(const MsgDesc* desc) override;

 private:
  friend class VudLoopbackTransportClient;
  VudLoopbackTransportClient* client_;  // the client owns this end
};

// Sends through the peer's receive path (shared by both loopback ends).
VudErr VudLoopbackDeliver(VudTransport* peer, const MsgDesc* desc);

}  // namespace vud
