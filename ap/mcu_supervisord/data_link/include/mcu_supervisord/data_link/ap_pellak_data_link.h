#pragma once

// The application processor's end of a data link over one channel node of
// the MCU link driver: the session handshake, token flow control both ways,
// segmentation of packets into datagrams and their reassembly, bounded write
// retries and the rules for closing. Every callback of the link's client runs
// on the transport's thread with no link mutex held, so a client may call
// back into the link from its callbacks.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mcu_supervisord/data_link/transport.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"
#include "pw_multibuf/multibuf.h"
#include "vek/shared/data_link/pellak_data_link.h"
#include "vek/shared/refusal_log.h"

namespace vek::shared::data_link {

// What the data links of this process refused since it started, by link
// name, in the order the names first came; a link's counts stay after it
// is gone (the supervisor makes an RPC link for each loan). At most
// kMostTalliedLinks names are kept apart, later ones count as
// "(other links)".
struct LinkRefusals {
  std::string link;
  uint32_t datagrams = 0;           // refused datagrams of the MCU
  uint32_t sessions = 0;            // ... of them INITs and INIT_ACKs
  uint32_t inits_awaiting_ack = 0;  // INITs answered while awaiting an ack
};
inline constexpr size_t kMostTalliedLinks = 16;
std::vector<LinkRefusals> ProcessLinkRefusals();
// One line per link for a dump, "  <link> link: N datagrams (M of them
// handshakes), K INITs awaiting an ack\n", or "  no data link made\n".
std::string ProcessLinkRefusalsText();

namespace internal {
struct LinkTally;
}  // namespace internal

class ApPellakDataLink : public PellakDataLink, public PellakTransport::Client {
 public:
  struct Config {
    PellakTransport& transport;
    pw::ByteSpan write_buffer;
    size_t local_max_transmit_packet_size_bytes;
    size_t max_receive_packet_size_bytes;
    uint8_t max_receive_datagrams;
    uint8_t send_sync_on_every_datagram_count_freed;
  };
  struct ReadOnlyConfig {
    PellakTransport& transport;
    size_t max_receive_packet_size_bytes;
    uint8_t max_receive_datagrams;
    uint8_t send_sync_on_every_datagram_count_freed;
  };
  struct WriteOnlyConfig {
    PellakTransport& transport;
    pw::ByteSpan write_buffer;
    size_t local_max_transmit_packet_size_bytes;
  };

  // Control datagrams whose write keeps failing with ETIME or EPERM are
  // retried this long, every kControlRetryPause; a data datagram as long,
  // on every write turn.
  static constexpr pw::chrono::SystemClock::duration kWriteStallLimit = std::chrono::seconds(2);
  static constexpr pw::chrono::SystemClock::duration kControlRetryPause =
      std::chrono::milliseconds(5);

  explicit ApPellakDataLink(const Config& config);
  explicit ApPellakDataLink(const ReadOnlyConfig& config);
  explicit ApPellakDataLink(const WriteOnlyConfig& config);
  ~ApPellakDataLink() override;
  ApPellakDataLink(const ApPellakDataLink&) = delete;
  ApPellakDataLink& operator=(const ApPellakDataLink&) = delete;

  // DataLink
  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override;
  void Open(DataLink::Client& client) override;
  void Close() override;
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override;
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override;
  pw::Status Read(pw::ByteSpan buffer) override;
  // The peer handles a session's datagrams in order and answers a repeat of
  // the session's INIT with an INIT_ACK alone: that answer comes once it has
  // taken every datagram written before it.
  bool WaitUntilDelivered(std::chrono::milliseconds limit) override;

  // PellakTransport::Client (called on the transport's thread)
  bool HandleReceivedDatagram(Datagram&& datagram) override;
  bool HandleRequestReadEnqueuedData() override;
  bool HandleRequestWriteEnqueuedData() override;
  bool HandleOpen() override;
  void HandleClose() override;

  // The next session id of this process (one counter for every link).
  static uint16_t GetNewSessionId();

  LinkState link_state() const;
  const char* name() const { return transport_.logging_name(); }

  // Datagrams of the MCU refused (malformed or out of place) since the link
  // was made, and among them the INITs and INIT_ACKs refused. Their lines
  // are logged the first time and then at most once a minute.
  uint32_t datagrams_refused() const { return datagrams_refused_.load(); }
  uint32_t sessions_refused() const { return sessions_refused_.load(); }
  // INITs answered while this end awaited the peer's acknowledgement (each
  // earns an INIT_ACK and this end's INIT again); their line is logged the
  // first time and then at most once a minute.
  uint32_t inits_awaiting_ack() const { return awaiting_ack_log_.total(); }

 private:
  enum class WriteState : uint8_t { kIdle, kWriting };
  // What the receive path decided, acted on after its mutex is released.
  struct ReceiveResult {
    bool error = false;
    std::optional<pw::ByteSpan> packet;
    std::optional<uint8_t> sync;
  };

  ApPellakDataLink(const Config& config, bool checked);

  // The transport's thread: counts the datagram being handled as refused
  // (once) and tells whether its lines are due; the first line of a
  // minute that reports more than one refusal logs their count.
  bool RefuseDatagram();

  bool HandleControlDatagram(const Datagram& datagram);
  bool HandleInit(const Datagram& datagram);
  bool HandleInitAck(const Datagram& datagram);
  bool HandleSync(const Datagram& datagram);
  // Records the peer of an INIT (state mutex held); returns the send tokens
  // to set, when this link transmits.
  std::optional<uint8_t> ParseInitPacket(const InitPacket& init);
  void SetSendTokens(uint8_t tokens);

  // Under read_mutex_.
  bool ConsumeEnqueuedDataPacketDatagrams(std::optional<pw::ByteSpan>& packet);
  std::optional<uint8_t> GetMoreTokensToGrant();

  void AssertFitsStorage(size_t size) const;
  void DeliverPacket(pw::ByteSpan packet);
  DataLink::Client* client();

  ssize_t WriteWithRetries(pw::span<const std::byte> datagram);
  // Logs "Error sending <what> packet (channel %s): %s" for a failed send.
  void LogSendError(const char* what, ssize_t result, int error);
  bool SendSync(uint8_t tokens, const char* closing_reason);

  PellakTransport& transport_;
  internal::LinkTally& tally_;
  const uint8_t max_receive_datagrams_;
  const uint8_t send_sync_on_every_datagram_count_freed_;
  std::atomic<bool> close_requested_{false};
  std::atomic<uint32_t> datagrams_refused_{0};
  std::atomic<uint32_t> sessions_refused_{0};
  vek::shared::RefusalLog refusal_log_;
  vek::shared::RefusalLog awaiting_ack_log_;
  bool datagram_refused_ = false;   // the datagram being handled
  bool refusal_lines_due_ = false;  // ... and its lines are logged

  mutable std::mutex state_mutex_;
  LinkState link_state_ = LinkState::kClosed;
  DataLink::Client* client_ = nullptr;
  std::optional<uint16_t> local_session_id_;
  std::optional<uint16_t> remote_session_id_;
  // WaitUntilDelivered: the repeated INIT is out and its INIT_ACK awaited;
  // the INIT_ACK came.
  bool delivery_awaited_ = false;
  bool delivery_confirmed_ = false;
  pw::chrono::stl::ConditionVariable delivery_changed_;

  std::mutex write_mutex_;
  pw::multibuf::SingleChunkRegionTracker region_;
  WriteState write_state_ = WriteState::kIdle;
  pw::multibuf::MultiBuf tx_packet_;
  size_t tx_packet_size_ = 0;
  uint8_t tx_datagrams_sent_ = 0;
  uint8_t send_tokens_ = 0;
  std::optional<pw::chrono::SystemClock::time_point> first_attempt_;
  uint16_t tx_packets_ = 0;

  std::mutex read_mutex_;
  std::deque<Datagram> rx_queue_;
  uint8_t granted_tokens_ = 0;
  pw::ByteSpan client_payload_buffer_;
  PacketAssembler assembler_;
  uint16_t rx_packets_ = 0;
};

}  // namespace vek::shared::data_link
