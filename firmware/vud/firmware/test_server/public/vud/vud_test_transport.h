#pragma once

// The two ends of the transport bandwidth test: a producer that sends a
// counted series of test messages (message type 7, VudMsgTest) on a
// transport, and a consumer that receives them and counts what arrived out
// of order, twice, not at all, late in time, of the wrong size or damaged.

#include <atomic>
#include <cstdint>

#include "vud/vud_condition_queue.h"
#include "vud/vud_err.h"
#include "vud/vud_msg.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_transport.h"
#include "vud/vud_work.h"

namespace vud {

// The message type of test messages.
inline constexpr uint32_t kVudMsgTypeTest = static_cast<uint32_t>(VudMsgType::Test);
// How long a result request waits for the last message.
inline constexpr uint64_t kVudTestResultWaitNs = 10000000000ull;

// Fills byte i of `bytes` with i modulo 256.
void VudFillIncrementalPattern(uint8_t* bytes, uint32_t size);

// Builds a test message around `payload` and sends it as type 7.
VudErr VudSendTestMsg(VudTransport* transport, uint64_t timestamp, uint64_t seqnum,
                      const uint8_t* payload, uint32_t size);

class VudTestTransportConsumer : public VudRefCounted {
 public:
  struct Result {
    uint64_t transport_time_ns = 0;
    uint32_t seqnum_reordered = 0;
    uint32_t seqnum_duplicate = 0;
    uint32_t seqnum_gap = 0;
    uint32_t timestamp_decrement = 0;
    uint32_t buffer_size_mismatch = 0;
    uint32_t buffer_corruption = 0;
  };

  // Makes a consumer expecting repetition_count + 1 messages of
  // `packet_size` payload bytes and puts it in *out, replacing (and so
  // unregistering) the previous one.
  static VudErr Create(refcount::reffed_ptr<VudTestTransportConsumer>* out,
                       uint32_t repetition_count, uint32_t packet_size);
  // Zeroes the counters and registers as the handler of message type 7.
  VudErr Init();
  void Deinit() override;

  // One test message's `data` bytes (null when absent).
  void OnTestMsgBufferReceived(const uint8_t* bytes, uint32_t size);
  // Waits (once, up to 10 s) for the last expected message.
  VudErr WaitForResult(Result& result);
  static bool BufferIsIncrementalPattern(const uint8_t* bytes, uint32_t size);

  uint32_t received_count();
  // Whether every expected message arrived (a result is ready).
  bool complete();

 private:
  VudTestTransportConsumer() = default;
  static VudErr HandleTestMsg(VudTransport* transport, const VudMsg* msg, void* context);

  VudMutex mutex_;
  VudConditionVariable cv_;
  bool registered_ = false;
  uint32_t packet_size_ = 0;
  uint32_t repetition_count_ = 0;
  uint32_t received_ = 0;
  uint64_t first_arrival_ns_ = 0;
  uint64_t last_arrival_ns_ = 0;
  uint64_t last_seqnum_ = 0;
  uint32_t reordered_ = 0;
  uint32_t duplicate_ = 0;
  uint32_t gap_ = 0;
  uint64_t last_timestamp_ = 0;
  uint32_t timestamp_decrement_ = 0;
  uint32_t size_mismatch_ = 0;
  uint32_t corruption_ = 0;
};

class VudTestTransportProducer : public VudRefCounted {
 public:
  static VudErr Create(refcount::reffed_ptr<VudWorker> worker,
                       refcount::reffed_ptr<VudTestTransportProducer>* out,
                       refcount::reffed_ptr<VudTransport> transport, uint32_t repetition_count,
                       uint32_t packet_size);
  // Runs the producer on its worker.
  VudErr Start();
  // Sends the messages still to send. While the transports are loaded it
  // gives its worker back and continues once the load is nominal again, so
  // that the transport's retries, which may run on the same worker, can
  // drain its queue.
  void Run();
  // Makes a pending continuation do nothing.
  void Cancel() { cancelled_.store(true); }
  bool done() const { return done_.load(); }
  uint64_t sent_count() const { return next_; }
  VudTransport* transport() const { return transport_.get(); }

 private:
  VudTestTransportProducer() = default;
  void Deinit() override;
  static void RunWork(void* data);
  static void OnLoadNominal(VudConditionQueue::Waiter* waiter);
  // The condition the next message waits for; null when it may go now.
  VudConditionQueue* Throttle();
  void Finish();

  refcount::reffed_ptr<VudWorker> worker_;
  refcount::reffed_ptr<VudTransport> transport_;
  uint32_t repetition_count_ = 0;
  uint32_t packet_size_ = 0;
  uint8_t* payload_ = nullptr;
  uint64_t next_ = 0;  // messages sent so far
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> done_{false};
};

}  // namespace vud
