#pragma once

// The MCU's end of a data link, on the first channel of one message service
// of the link to the application processor. Datagrams arrive on the
// transport's receive thread (DoOnMessage); reads, writes and closes run on
// the data-link worker's thread; every client callback is made with the
// link's mutex released.
//
// Received packets go straight into the user's posted buffer when the
// receive queue is empty, else they wait in the queue (each behind its
// 3-byte header) until the user reads.
//
// An INIT or INIT_ACK that the transport refuses (its queue full of what
// the peer has not read) is dropped and counted, as if lost on the wire.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "krm/streaming/queue.h"
#include "pw_bytes/span.h"
#include "pw_multibuf/multibuf.h"
#include "pw_sync/mutex.h"
#include "vek/data_link/ap_waker.h"
#include "vek/data_link/mcu_pellak_data_link_worker.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/shared/data_link/pellak_data_link.h"
#include "vek/shared/refusal_log.h"

namespace vek::shared::data_link {

class McuPellakDataLink : public PellakDataLink,
                          public mf_services::ap::PellakTransport::MessageListener,
                          public McuPellakDataLinkWorker::Client {
 public:
  using SessionIdGenerator = uint16_t (*)();

  // `channel` is the first channel of `service`. `tx_buffer` holds the
  // largest packet plus its 3-byte header (empty for a link that only
  // receives); `rx_byte_queue_storage` the largest packet plus its header at
  // least (empty for a link that only sends). With an `ap_waker`, a write
  // that runs out of tokens while the application processor sleeps sends
  // the INIT again to wake it. Every configuration fault is fatal.
  McuPellakDataLink(McuPellakDataLinkWorker& worker, mf_services::ap::PellakTransport& transport,
                    mf_services::ap::MessageService service, uint8_t channel,
                    pw::ByteSpan tx_buffer, pw::ByteSpan rx_byte_queue_storage,
                    size_t local_max_transmit_packet_size_bytes,
                    size_t max_receive_packet_size_bytes,
                    uint8_t send_sync_on_every_datagram_count_freed,
                    SessionIdGenerator session_id_generator, ApWaker* ap_waker = nullptr);
  ~McuPellakDataLink() override;

  // DataLink
  void Open(DataLink::Client& client) override;
  void Close() override;
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override;
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override;
  pw::Status Read(pw::ByteSpan buffer) override;

  // PellakTransport::MessageListener
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) override;

  uint8_t channel() const { return channel_; }
  uint8_t max_receive_datagrams() const { return max_receive_datagrams_; }
  LinkState link_state();
  std::optional<uint16_t> session_id();
  // INITs and INIT_ACKs the transport refused, since start-up.
  uint32_t control_datagrams_dropped();
  // Datagrams of the peer refused (malformed, out of place, or arriving
  // while the link is closed) since start-up, and among them the INITs and
  // INIT_ACKs refused. Their log lines are limited to the first and one a
  // minute after it. Every MCU link adds to the statistics variables
  // "dl::refused" and "dl::refused_ses" as well.
  uint32_t datagrams_refused() const { return datagrams_refused_.load(); }
  uint32_t sessions_refused() const { return sessions_refused_.load(); }
  // INITs answered while awaiting the peer's acknowledgement; their line is
  // logged the first time and then at most once a minute.
  uint32_t inits_awaiting_ack() const { return awaiting_ack_log_.total(); }

 protected:
  // McuPellakDataLinkWorker::Client
  void DoRead() override;
  void DoWrite() override;
  void DoClose() override;

 private:
  enum class WriteState : uint8_t { kIdle, kWriting };

  // What to do once the mutex is released.
  struct Deferred {
    DataLink::Client* client = nullptr;  // the client when it was decided
    bool connected = false;
    std::optional<pw::Result<pw::ByteSpan>> read_result;
    std::optional<pw::Status> write_result;
    std::optional<uint8_t> sync;
  };

  static uint8_t MaxReceiveDatagramsFor(size_t storage_size);

  // All under mutex_.
  bool HandleControlDatagram(pw::ConstByteSpan datagram, Deferred& deferred);
  bool HandleInit(pw::ConstByteSpan datagram, Deferred& deferred);
  bool HandleInitAck(pw::ConstByteSpan datagram, Deferred& deferred);
  bool HandleSync(pw::ConstByteSpan datagram);
  // False when the datagram breaks the protocol (the link then closes).
  bool HandleDataDatagram(pw::ConstByteSpan datagram, Deferred& deferred);
  bool RecordPeer(const InitPacket& init);
  void Connect(Deferred& deferred);
  void SendControl(pw::ConstByteSpan datagram);
  void SendInit();  // the own INIT of the current session
  std::optional<uint8_t> TokensToRegrant();
  void CompleteRead(size_t size, Deferred& deferred);
  // False when the queued packet is broken (the link then closes).
  bool PopQueuedPacket(Deferred& deferred);
  void MovePartialPacketToUserBuffer();
  // `quiet`: the close and the next open are not logged (see
  // QuietAfterRefusal).
  void CloseForError(bool quiet = false);
  // Receive thread: whether the datagram being handled was refused without
  // its lines being due.
  bool QuietAfterRefusal() const;
  void LogStatus();
  void OptionallyWakeUpApToTryToGetMoreTokens();
  // Receive thread: counts the datagram being handled as refused (once per
  // datagram) and tells whether its log lines are due; on the first line of
  // a minute that reports more than one refusal, logs their count.
  bool RefuseDatagram();
  void RefuseSession();

  void RunDeferred(Deferred& deferred);

  mf_services::ap::PellakTransport& transport_;
  const mf_services::ap::MessageService service_;
  const uint8_t channel_;
  const uint8_t max_receive_datagrams_;
  const uint8_t send_sync_on_every_datagram_count_freed_;
  const SessionIdGenerator session_id_generator_;
  ApWaker* const ap_waker_;

  pw::sync::Mutex mutex_;
  LinkState link_state_ = LinkState::kClosed;
  bool listening_ = false;
  DataLink::Client* client_ = nullptr;
  std::optional<uint16_t> session_id_;
  std::optional<uint16_t> remote_session_id_;
  uint8_t tokens_granted_to_peer_ = 0;
  uint8_t send_tokens_ = 0;
  uint32_t control_datagrams_dropped_ = 0;
  std::atomic<uint32_t> datagrams_refused_{0};
  std::atomic<uint32_t> sessions_refused_{0};
  vek::shared::RefusalLog refusal_log_;
  // INITs answered while awaiting the peer's acknowledgement (their line).
  vek::shared::RefusalLog awaiting_ack_log_;
  bool datagram_refused_ = false;   // the datagram being handled
  bool refusal_lines_due_ = false;  // ... and its lines are logged
  bool quiet_close_ = false;        // under mutex_
  bool quiet_open_ = false;         // under mutex_

  // Receiving.
  krm_Queue rx_queue_{};
  size_t rx_queued_packets_ = 0;  // complete packets in the queue
  bool rx_in_progress_ = false;   // a packet is being received
  bool rx_straight_ = false;      // ... straight into the user buffer
  size_t rx_total_ = 0;           // its size
  size_t rx_received_ = 0;        // and the bytes of it so far
  pw::ByteSpan user_buffer_;      // the posted read, empty when none
  bool read_pending_ = false;
  int rx_packets_ = 0;

  // Sending.
  pw::multibuf::SingleChunkRegionTracker tx_region_;
  WriteState write_state_ = WriteState::kIdle;
  pw::multibuf::MultiBuf tx_packet_;
  size_t tx_packet_size_ = 0;
  uint8_t tx_datagrams_sent_ = 0;
  uint8_t tx_datagrams_total_ = 0;
  int tx_packets_ = 0;
};

namespace internal {

// The buffers of a link that owns its storage, held in a base class so that
// they exist (and are zeroed) before the link is built on them.
template <size_t kTxSize, size_t kRxSize>
struct McuPellakDataLinkBuffers {
  std::array<std::byte, kTxSize == 0 ? 1 : kTxSize> tx_storage_{};
  std::array<std::byte, kRxSize == 0 ? 1 : kRxSize> rx_storage_{};
};

constexpr size_t LinkTxBufferSize(size_t tx) { return tx == 0 ? 0 : tx + sizeof(DataPacketHeader); }
constexpr size_t LinkRxStorageSize(size_t rx, size_t slots) {
  return slots * (rx == 0 ? 0 : rx + sizeof(DataPacketHeader));
}

}  // namespace internal

// A link that owns its storage: packets of up to TX bytes sent and RX bytes
// received, SLOTS received packets queued; tokens are granted again once 90 %
// of the receive window is free.
template <size_t TX, size_t RX, size_t SLOTS>
class McuPellakDataLinkWithStorage
    : private internal::McuPellakDataLinkBuffers<internal::LinkTxBufferSize(TX),
                                                 internal::LinkRxStorageSize(RX, SLOTS)>,
      public McuPellakDataLink {
 public:
  static constexpr size_t kTxBufferSize = internal::LinkTxBufferSize(TX);
  static constexpr size_t kRxStorageSize = internal::LinkRxStorageSize(RX, SLOTS);
  static constexpr uint8_t kMaxReceiveDatagrams =
      kRxStorageSize == 0
          ? 0
          : (kRxStorageSize < 255 ? 1 : (kRxStorageSize / 255 > 255 ? 255 : kRxStorageSize / 255));
  static constexpr uint8_t kRegrantThreshold = static_cast<uint8_t>(kMaxReceiveDatagrams * 9 / 10);

  McuPellakDataLinkWithStorage(McuPellakDataLinkWorker& worker,
                               mf_services::ap::PellakTransport& transport,
                               mf_services::ap::MessageService service, uint8_t channel,
                               SessionIdGenerator session_id_generator)
      : McuPellakDataLink(worker, transport, service, channel,
                          pw::ByteSpan(Buffers::tx_storage_.data(), kTxBufferSize),
                          pw::ByteSpan(Buffers::rx_storage_.data(), kRxStorageSize), TX, RX,
                          kRegrantThreshold, session_id_generator) {}

 private:
  using Buffers = internal::McuPellakDataLinkBuffers<kTxBufferSize, kRxStorageSize>;
};

}  // namespace vek::shared::data_link
