#pragma once

// Doubles for testing MCU data links in one thread: a transport that keeps
// what the links send and hands the test's datagrams to their listeners, a
// worker whose requests run when the test says, a scripted application-
// processor end built on the shared protocol core, and a recording client.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "pw_bytes/span.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "vek/data_link/mcu_pellak_data_link_worker.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/msgframework/service.h"
#include "vek/shared/data_link/data_link.h"
#include "vek/shared/data_link/datagram.h"
#include "vek/shared/data_link/pellak_data_link.h"
#include "vek/shared/data_link/testing/bytes.h"

namespace vek::shared::data_link::testing {

mf_services::ap::MessageService Service(uint8_t number);

class FakeTransport : public mf_services::ap::PellakTransport {
 public:
  pw::Status SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override;
  pw::Status AddMessageListener(mf_services::ap::MessageService service,
                                MessageListener* listener) override;
  void RemoveMessageListener(mf_services::ap::MessageService service,
                             MessageListener* listener) override;

  // Hands `datagram` to the listener of `service`, as the link's receive
  // thread does; false when no listener is registered.
  bool Deliver(mf_services::ap::MessageService service, uint8_t channel, const Bytes& datagram,
               pw::Status* result = nullptr);
  // The oldest datagram sent on `channel` that the test has not taken.
  std::optional<Bytes> Take(uint8_t channel);
  size_t pending(uint8_t channel) { return sent_[channel].size(); }
  bool has_listener(mf_services::ap::MessageService service) {
    return listeners_.count(static_cast<uint8_t>(service)) != 0;
  }
  // Refuse every send from now on (true) or take them again (false).
  void set_refuse_sends(bool refuse) { refuse_sends_ = refuse; }

 private:
  std::map<uint8_t, MessageListener*> listeners_;
  std::map<uint8_t, std::deque<Bytes>> sent_;
  bool refuse_sends_ = false;
};

// Requests run only in RunAll, in the order they were scheduled.
class ManualWorker : public McuPellakDataLinkWorker {
 public:
  explicit ManualWorker(pw::span<Client*> slots) : McuPellakDataLinkWorker(slots) {}
  // Runs requests until none are left; returns how many ran.
  size_t RunAll();
  size_t queued() const { return queue_.size(); }

 protected:
  void DoScheduleRead(uint8_t id) override { queue_.push_back({0, id}); }
  void DoScheduleWrite(uint8_t id) override { queue_.push_back({1, id}); }
  void DoScheduleClose(uint8_t id) override { queue_.push_back({2, id}); }

 private:
  std::deque<std::pair<int, uint8_t>> queue_;
};

// The application processor's end of one link, driven by the test: it
// answers the handshake, reassembles the MCU's packets with the shared
// protocol core and sends packets within the tokens the MCU granted.
class ScriptedPeer {
 public:
  ScriptedPeer(FakeTransport& transport, uint8_t service, uint8_t channel, uint16_t session_id,
               uint8_t window, uint16_t max_receive_size)
      : transport_(transport),
        service_(Service(service)),
        channel_(channel),
        session_id_(session_id),
        window_(window),
        max_receive_size_(max_receive_size),
        assembler_(max_receive_size),
        buffer_(max_receive_size) {}

  // Sends the peer's INIT (with a new session id when given).
  void SendInit(std::optional<uint16_t> new_session_id = std::nullopt);
  void SendInitAck(uint16_t session_id);
  void SendSync(uint8_t tokens);
  void SendRaw(const Bytes& datagram, pw::Status* result = nullptr);

  // Takes every datagram the MCU sent: answers its INITs, tracks its INIT
  // ACKs and SYNCs, and reassembles its packets. With `regrant`, tokens
  // are given back after each complete packet.
  void Pump(bool regrant = true);

  // Completes the handshake with an MCU link that has just opened: takes its
  // INIT, sends ours and takes the answers. True when connected.
  bool Handshake() {
    Pump();
    SendInit();
    Pump();
    return connected();
  }

  // Sends as many datagrams of `packet` as the MCU's tokens allow (from
  // `offset`, the datagram to start with); returns the next datagram index,
  // equal to the count when the packet is out.
  size_t SendPacket(const Bytes& packet, size_t first_datagram = 0);

  // The receive size announced by the next INIT.
  void set_max_receive_size(uint16_t size) { max_receive_size_ = size; }

  bool connected() const { return acked_ && mcu_session_.has_value(); }
  std::optional<uint16_t> mcu_session() const { return mcu_session_; }
  uint8_t mcu_window() const { return mcu_window_; }
  uint8_t tokens() const { return tokens_; }
  uint16_t session_id() const { return session_id_; }
  std::vector<Bytes>& packets() { return packets_; }
  std::vector<size_t>& datagram_sizes() { return datagram_sizes_; }
  size_t syncs_received() const { return syncs_received_; }

 private:
  FakeTransport& transport_;
  mf_services::ap::MessageService service_;
  uint8_t channel_;
  uint16_t session_id_;
  uint8_t window_;
  uint16_t max_receive_size_;
  PacketAssembler assembler_;
  Bytes buffer_;
  uint8_t held_by_mcu_ = 0;
  std::optional<uint16_t> mcu_session_;
  uint8_t mcu_window_ = 0;
  bool acked_ = false;
  uint8_t tokens_ = 0;
  size_t syncs_received_ = 0;
  std::vector<Bytes> packets_;
  std::vector<size_t> datagram_sizes_;
};

// Queues every post; Pump dispatches them in order on the calling thread,
// as the services' dispatchers would. Posting is thread-safe.
class QueueRouter : public msgframework::VirtualRouter {
 public:
  pw::Status DoPost(mf_services::ServiceId destination, mf_services::ServiceId source,
                    msgframework::Message* message) override;
  const char* GetServiceName(mf_services::ServiceId) const override { return "test"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }

  void Add(msgframework::Service& service);
  void Pump();
  // Dispatches only the messages to `service`, in order; the others stay
  // queued, as when that service's thread runs and the rest wait.
  void PumpOnly(mf_services::ServiceId service);
  // Messages posted and not yet dispatched.
  size_t queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Runs `work` on a thread of its own while this thread pumps, for work
  // that waits on messages (a service's tear-down waiting for its links to
  // close); returns when it is done and the queue is empty.
  void PumpWhile(const std::function<void()>& work);

 private:
  pw::sync::InterruptSpinLock lock_;
  std::mutex mutex_;
  std::deque<msgframework::Message> queue_;
  std::array<msgframework::Service*, mf_services::kServiceIdCount> services_{};
};

class RecordingClient : public DataLink::Client {
 public:
  void HandleConnectionStatus(bool connected) override { statuses.push_back(connected); }
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override {
    read_statuses.push_back(result.status());
    if (result.ok()) packets.push_back(ToBytes(*result));
  }
  void HandleWriteResult(pw::Status status) override { writes.push_back(status); }

  std::vector<bool> statuses;
  std::vector<pw::Status> read_statuses;
  std::vector<Bytes> packets;
  std::vector<pw::Status> writes;
};

}  // namespace vek::shared::data_link::testing
