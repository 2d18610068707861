#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_test_transport.h"

#include "pw_log/log.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_time.h"
#include "vud/vud_tx_msg.h"

namespace vud {
namespace {

// The consumer that receives test messages. The handler of type 7 reads it
// under this lock, and a consumer leaves it under the same lock before it
// is destroyed, so a message arriving on another thread never reaches a
// consumer that is going away.
VudMutex g_consumer_mutex;
VudTestTransportConsumer* g_consumer = nullptr;

class ProducerWorkData : public VudWorkDataImpl<ProducerWorkData> {
 public:
  explicit ProducerWorkData(VudTestTransportProducer* producer)
      : producer(producer, refcount::kAddRef) {}
  refcount::reffed_ptr<VudTestTransportProducer> producer;
};

}  // namespace

void VudFillIncrementalPattern(uint8_t* bytes, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
}

VudErr VudSendTestMsg(VudTransport* transport, uint64_t timestamp, uint64_t seqnum,
                      const uint8_t* payload, uint32_t size) {
  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  auto data = fbb.CreateVector(payload, size);
  fbb.Finish(CreateVudMsgTest(fbb, timestamp, seqnum, data));
  VudTxMsg msg;
  msg.SetMsgType(VudMsgType::Test);
  msg.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return transport->SendMsg(&msg);
}

// --- Consumer ---

VudErr VudTestTransportConsumer::Create(refcount::reffed_ptr<VudTestTransportConsumer>* out,
                                        uint32_t repetition_count, uint32_t packet_size) {
  refcount::reffed_ptr<VudTestTransportConsumer> consumer(
      new (kVudHeapMain) VudTestTransportConsumer(), refcount::kAdoptRef);
  if (!consumer) {
    PW_LOG_ERROR("Failed to create VUD test transport consumer.");
    return kErrNoMem;
  }
  // The previous consumer stops receiving before the new one starts.
  *out = nullptr;
  const VudErr err = consumer->Init();
  if (err != kErrNone) return err;
  {
    VudLockGuard lock(consumer->mutex_);
    consumer->repetition_count_ = repetition_count;
    consumer->packet_size_ = packet_size;
  }
  *out = std::move(consumer);
  return kErrNone;
}

VudErr VudTestTransportConsumer::Init() {
  mutex_.Init();
  g_consumer_mutex.Init();
  {
    VudLockGuard lock(mutex_);
    received_ = 0;
    first_arrival_ns_ = last_arrival_ns_ = 0;
    last_seqnum_ = last_timestamp_ = 0;
    reordered_ = duplicate_ = gap_ = 0;
    timestamp_decrement_ = size_mismatch_ = corruption_ = 0;
  }
  VudLockGuard lock(g_consumer_mutex);
  const VudErr err = VudTransportMgr::SetMsgHandler(kVudMsgTypeTest, &HandleTestMsg, nullptr);
  if (err != kErrNone) return err;
  g_consumer = this;
  registered_ = true;
  return kErrNone;
}

void VudTestTransportConsumer::Deinit() {
  if (!registered_) return;
  VudLockGuard lock(g_consumer_mutex);
  if (g_consumer == this) {
    g_consumer = nullptr;
    (void)VudTransportMgr::SetMsgHandler(kVudMsgTypeTest, nullptr, nullptr);
  }
  registered_ = false;
}

VudErr VudTestTransportConsumer::HandleTestMsg(VudTransport* transport, const VudMsg* msg,
                                               void* context) {
  (void)transport;
  (void)context;
  const auto* data = msg->data();
  VudLockGuard lock(g_consumer_mutex);
  if (g_consumer != nullptr) {
    g_consumer->OnTestMsgBufferReceived(data != nullptr ? data->data() : nullptr,
                                        data != nullptr ? data->size() : 0);
  }
  return kErrNone;
}

bool VudTestTransportConsumer::BufferIsIncrementalPattern(const uint8_t* bytes, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<uint8_t>(i)) return false;
  }
  return true;
}

void VudTestTransportConsumer::OnTestMsgBufferReceived(const uint8_t* bytes, uint32_t size) {
  const uint64_t now = VudGetCurrentTimeNs();
  const VudMsgTest* test = nullptr;
  const VudErr err = bytes != nullptr ? VudMsgGet(bytes, size, &test) : kErrInvalidMsg;
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to decode test message, err = %d.", err);
    return;
  }
  const uint64_t seqnum = test->seqnum();
  const uint64_t timestamp = test->timestamp();
  const auto* payload = test->data();
  const uint32_t length = payload != nullptr ? payload->size() : 0;

  VudLockGuard lock(mutex_);
  const unsigned n = ++received_;
  if (seqnum != last_seqnum_ + 1) {
    if (seqnum < last_seqnum_) {
      PW_LOG_WARN("[msg %u] Sequence number reordered: last = %llu, current = %llu.", n,
                  static_cast<unsigned long long>(last_seqnum_),
                  static_cast<unsigned long long>(seqnum));
      ++reordered_;
    } else if (seqnum == last_seqnum_) {
      PW_LOG_WARN("[msg %u] Sequence number duplicate: current = last = %llu.", n,
                  static_cast<unsigned long long>(seqnum));
      ++duplicate_;
    } else {
      PW_LOG_WARN("[msg %u] Sequence number gap: last = %llu, current = %llu.", n,
                  static_cast<unsigned long long>(last_seqnum_),
                  static_cast<unsigned long long>(seqnum));
      gap_ += static_cast<uint32_t>(seqnum - last_seqnum_ - 1);
    }
  } else if (timestamp < last_timestamp_) {
    PW_LOG_WARN("[msg %u] Timestamp decremented: last = %llu, current = %llu.", n,
                static_cast<unsigned long long>(last_timestamp_),
                static_cast<unsigned long long>(timestamp));
    ++timestamp_decrement_;
  }
  if (length != packet_size_) {
    PW_LOG_WARN("[msg %u] Payload size mismatch: expected = %u, actual = %u.", n,
                static_cast<unsigned>(packet_size_), static_cast<unsigned>(length));
    ++size_mismatch_;
  }
  if (!BufferIsIncrementalPattern(payload != nullptr ? payload->data() : nullptr, length)) {
    PW_LOG_WARN("[msg %u] Payload corrupted.", n);
    ++corruption_;
  }
  last_timestamp_ = timestamp;
  last_seqnum_ = seqnum;
  if (received_ == 1) {
    first_arrival_ns_ = now;
  } else if (uint64_t{received_} == uint64_t{repetition_count_} + 1) {
    last_arrival_ns_ = now;
    cv_.Signal();
  }
}

VudErr VudTestTransportConsumer::WaitForResult(Result& result) {
  VudLockGuard lock(mutex_);
  const uint64_t expected = uint64_t{repetition_count_} + 1;
  if (received_ != expected) {
    (void)cv_.wait_for(mutex_, kVudTestResultWaitNs);
    if (received_ != expected) return kErrTimeout;
  }
  result.transport_time_ns = last_arrival_ns_ - first_arrival_ns_;
  result.seqnum_reordered = reordered_;
  result.seqnum_duplicate = duplicate_;
  result.seqnum_gap = gap_;
  result.timestamp_decrement = timestamp_decrement_;
  result.buffer_size_mismatch = size_mismatch_;
  result.buffer_corruption = corruption_;
  return kErrNone;
}

bool VudTestTransportConsumer::complete() {
  VudLockGuard lock(mutex_);
  return uint64_t{received_} == uint64_t{repetition_count_} + 1;
}

uint32_t VudTestTransportConsumer::received_count() {
  VudLockGuard lock(mutex_);
  return received_;
}

// --- Producer ---

VudErr VudTestTransportProducer::Create(refcount::reffed_ptr<VudWorker> worker,
                                        refcount::reffed_ptr<VudTestTransportProducer>* out,
                                        refcount::reffed_ptr<VudTransport> transport,
                                        uint32_t repetition_count, uint32_t packet_size) {
  refcount::reffed_ptr<VudTestTransportProducer> producer(
      new (kVudHeapMain) VudTestTransportProducer(), refcount::kAdoptRef);
  if (!producer) {
    PW_LOG_ERROR("Failed to create VUD test transport producer.");
    return kErrNoMem;
  }
  producer->worker_ = std::move(worker);
  producer->transport_ = std::move(transport);
  producer->repetition_count_ = repetition_count;
  producer->packet_size_ = packet_size;
  *out = std::move(producer);
  return kErrNone;
}

void VudTestTransportProducer::Deinit() {
  VudFree(payload_);
  payload_ = nullptr;
}

VudErr VudTestTransportProducer::Start() {
  if (!worker_ || !transport_) return kErrInvalidState;
  const ProducerWorkData data(this);
  return worker_->Enqueue(&RunWork, &data, sizeof(data));
}

void VudTestTransportProducer::RunWork(void* data) {
  static_cast<ProducerWorkData*>(data)->producer->Run();
}

void VudTestTransportProducer::OnLoadNominal(VudConditionQueue::Waiter* waiter) {
  static_cast<VudTestTransportProducer*>(waiter->owner())->Run();
}

VudConditionQueue* VudTestTransportProducer::Throttle() {
  VudConditionQueue* load = VudTransportMgr::nominal_load();
  if (load != nullptr && !load->condition_met()) return load;
  // The transport's own queue refuses what does not fit: wait for room too.
  VudConditionQueue* room = transport_->tx_queue().ready_to_send();
  if (room != nullptr && !room->condition_met()) return room;
  return nullptr;
}

void VudTestTransportProducer::Finish() {
  VudFree(payload_);
  payload_ = nullptr;
  done_.store(true);
}

void VudTestTransportProducer::Run() {
  if (cancelled_.load() || done_.load()) return;
  if (payload_ == nullptr) {
    payload_ = static_cast<uint8_t*>(VudAlloc(kVudHeapMain, packet_size_ > 0 ? packet_size_ : 1));
    if (payload_ == nullptr) {
      PW_LOG_ERROR("Failed to allocate buffer of size %u to build test message.",
                   static_cast<unsigned>(packet_size_));
      done_.store(true);
      return;
    }
    VudFillIncrementalPattern(payload_, packet_size_);
  }
  const uint64_t total = uint64_t{repetition_count_} + 1;
  while (next_ < total) {
    if (cancelled_.load()) return;
    if (VudConditionQueue* wait = Throttle(); wait != nullptr) {
      auto waiter = refcount::AdoptRef(
          new (kVudHeapMain) VudConditionQueue::Waiter(&OnLoadNominal, this, worker_.get()));
      if (waiter) {
        wait->Enqueue(waiter.get());
        return;
      }
      VudSleepNs(0);
      continue;
    }
    const uint64_t seqnum = next_ + 1;
    const VudErr err =
        VudSendTestMsg(transport_.get(), VudGetCurrentTimeNs(), seqnum, payload_, packet_size_);
    if (err != kErrNone) PW_LOG_ERROR("transport_->SendMsg() failed with %d.", err);
    ++next_;
  }
  Finish();
}

}  // namespace vud
