#pragma once

// The channel adapter: one streaming channel of the link layer per link
// channel (0-35), each carrying messages of 1 to 255 bytes framed as a
// length byte and the payload. Queued messages of a channel go out together
// in link-layer writes of at most 1024 bytes; a message is removed from its
// queue only once the write that carried it has completed, so messages
// queued while a channel is closed go out when it opens.
//
// The send queues are bounded (SendQueues: one pool for all channels, a cap
// per channel): a message that does not fit is refused with
// RESOURCE_EXHAUSTED and counted in the channel's "ap_tx_err".
//
// Received payloads of all channels share one 256-byte buffer: one payload
// read is in flight at a time and the others wait their turn in arrival
// order. A length byte of 0 is a protocol error: the channel is closed and
// opened again, which drops the rest of its stream.
//
// Threads: the link-layer callbacks (and so every listener's DoOnMessage)
// run on the link's callback thread; SendMessage and the listener calls on
// any thread but not in interrupt context.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "krm/llc/llc.h"
#include "krm/streaming/streaming_channel.h"
#include "pw_containers/inline_deque.h"
#include "pw_span/span.h"
#include "pw_sync/mutex.h"
#include "vek/hardware/ap/ap_power_monitor.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/mf_services/ap/link_stats.h"
#include "vek/mf_services/ap/message_service_channels.h"
#include "vek/mf_services/ap/send_queues.h"
#include "vek/shared/refusal_log.h"

namespace vek::mf_services::ap {

// The bytes of all channels' receive queues together.
inline constexpr size_t kReceiveStorageBytes = [] {
  size_t total = 0;
  for (const auto& service : kMessageServiceChannels) {
    total += size_t{service.receive_queue_bytes} * service.channel_count;
  }
  return total;
}();
static_assert(kReceiveStorageBytes == 117760);

// The most a channel's send queue holds, in 256-byte blocks of the shared
// pool. A data link sends as many datagrams at once as its peer grants, each
// up to 256 bytes on the wire: the channels of data links whose peers grant
// many (render 120, debug-log data link 64, Bluetooth 24, logs 16) may hold
// that many and a few control datagrams beside them. Every other channel
// holds 4 KiB: more than an RPC link's window and than a buffered sender's
// flush, and little enough that channels nobody reads do not use up the
// pool.
inline constexpr uint16_t kSendQueueCapBlocks = 16;
constexpr uint16_t SendQueueCapBlocks(MessageService service) {
  switch (service) {
    case MessageService::kRender:
      return 128 + 8;
    case MessageService::kDebugLogDataLink:
      return 64 + 8;
    case MessageService::kBtOffload:
      return 24 + 8;
    case MessageService::kLogs:
      return 16 + 8;
    default:
      return kSendQueueCapBlocks;
  }
}

class PellakAdapter final : public PellakTransport {
 public:
  static constexpr size_t kMaxMessageSize = 255;
  static constexpr size_t kMaxWriteBytes = 1024;
  static constexpr size_t kReadQueueCapacity = kNumberChannels - 1;

  enum class ReadState : uint8_t {
    kIdle = 0,
    kReadingHeader = 1,
    kReadingPayload = 2,
  };

  // `llc` is the link layer the channels register with; `monitor` (may be
  // null) feeds the AP wake-up attribution; each of `channel_stats` is
  // hooked into the channel it names (channels of 36 or above are skipped);
  // the send counters are kept in children of `stats_group`.
  PellakAdapter(krm_llc_Llc_Interface llc, hardware::ap::ApPowerMonitor* monitor,
                pw::span<KorrimaChannelStats> channel_stats,
                pw::metric::Group& stats_group = GetPellakMetricGroup());
  PellakAdapter(const PellakAdapter&) = delete;
  PellakAdapter& operator=(const PellakAdapter&) = delete;

  // Opens all channels. Called once, after the link layer runs.
  void Init();

  pw::Status SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override;
  pw::Status AddMessageListener(MessageService service, MessageListener* listener) override;
  void RemoveMessageListener(MessageService service, MessageListener* listener) override;
  void ResumeMessages(uint8_t channel) override;

  const PellakChannelStats& channel_stats(uint8_t channel) const { return stats_[channel]; }
  // Bytes waiting in the channel's send queue (with the write in flight).
  size_t send_queue_bytes(uint8_t channel);
  uint16_t send_pool_free_blocks();
  PellakChannelStatsTracker& stats_tracker() { return tracker_; }
  ReadState read_state(uint8_t channel) const { return read_state_[channel]; }

 private:
  struct ClientContext {
    PellakAdapter* adapter;
    uint8_t channel;
  };

  struct QueuedRead {
    uint8_t channel;
    uint8_t length;
  };

  static const krm_StreamingChannel_ClientFunctions kClientFunctions;

  static void OnConnectionStatus(void* handle, bool open);
  static void OnReadResult(void* handle, bool success, uint8_t* buffer, uint32_t size);
  static void OnWriteResult(void* handle, bool success, const uint8_t* data, uint32_t size);

  void HandleOpened(uint8_t channel);
  void HandleReadResult(uint8_t channel, bool success, uint8_t* buffer, uint32_t size);
  void HandleWriteResult(uint8_t channel, bool success);

  void OpenChannel(uint8_t channel);
  void StartHeaderRead(uint8_t channel);
  // Starts the payload read of `channel` on the shared buffer; false when
  // the channel refused it.
  bool StartPayloadRead(uint8_t channel, uint8_t length);
  // Hands the shared buffer to the next waiting payload read, or frees it.
  void StartNextQueuedPayloadRead();
  // False when the listener holds the channel back (UNAVAILABLE).
  bool DeliverPayload(uint8_t channel, const uint8_t* payload, uint32_t size);
  // Transmit mutex held.
  void WriteQueue(uint8_t channel);

  MessageListener* FindMessageListener(uint8_t channel) const;

  std::array<PellakChannelStats, kNumberChannels> stats_;
  PellakChannelStatsTracker tracker_;

  std::array<pw::sync::Mutex, kNumberChannels> channel_mutexes_;
  std::array<krm_StreamingChannel_Config, kNumberChannels> configs_{};
  std::array<krm_StreamingChannel, kNumberChannels> channels_{};
  std::array<ClientContext, kNumberChannels> contexts_{};

  // Receive side (callback thread only).
  std::array<ReadState, kNumberChannels> read_state_{};
  std::array<uint8_t, kNumberChannels> header_{};
  uint8_t rx_buffer_[kMaxMessageSize + 1] = {};
  bool rx_buffer_busy_ = false;
  uint8_t rx_buffer_channel_ = 0;  // whose payload read holds the buffer
  uint8_t pending_length_ = 0;
  pw::InlineDeque<QueuedRead, kReadQueueCapacity> queued_reads_;
  // Channels whose header read waits: set on the callback thread while a
  // message is with its listener, cleared (and the read started) by whichever
  // of the delivery's end, `ResumeMessages` and the channel's reopening
  // comes first.
  std::array<std::atomic<bool>, kNumberChannels> held_{};

  // Transmit side (transmit mutex).
  pw::sync::Mutex tx_mutex_;
  SendQueues tx_queues_;
  std::array<uint16_t, kNumberChannels> in_flight_{};        // messages of the write in flight
  std::array<uint16_t, kNumberChannels> in_flight_bytes_{};  // and their bytes
  std::array<uint32_t, kNumberChannels> refused_run_{};      // refused since the last accepted
  std::array<std::array<uint8_t, kMaxWriteBytes>, kNumberChannels> tx_buffers_{};

  std::array<std::atomic<MessageListener*>, static_cast<size_t>(MessageService::kNumServices)>
      listeners_{};
  // Per service: the lines of its listener's changes. A peer that makes a
  // link close and open again and again would otherwise log two lines a
  // time; they are logged the first time and then once a minute.
  std::array<vek::shared::RefusalLog, static_cast<size_t>(MessageService::kNumServices)>
      listener_change_log_{};

  // The channels' receive queues, back to back.
  std::array<uint8_t, kReceiveStorageBytes> rx_storage_{};
};

}  // namespace vek::mf_services::ap
